"""Timed games around broadcasts sent alone, strategy replays, forced moves and observations, for
scripts/differential.py.

Every session sets its options with a setOptions request first (one --generate-strategy value and one
--strategy-store), loads one game and asks its queries; four kinds of game take turns:

- receivers: P of a template T broadcasts on c from some edges (either player's); R receives c in M0,
  whose invariant bounds a clock by K, under the guard k == K or K - 1 <= k <= K (either player's), and
  Q in some games receives c unguarded. Asked: control objectives of every kind, time-optimal reach,
  cooperative forms, and two observed forms.
- replays: P of a template T with guards of every comparison (strict lower bounds too), resets and an
  integer i counted up to 2, beside K, which resets its own clock z at its bound, in some games. Asked:
  reach, safety, time-optimal and cooperative strategies by name, each replayed with E<>, A<>, A[] and
  sups under it, the liveness forms E[] and --> under the reach, safety and time-optimal ones, and a sup
  beside a search past it.
- forced: P of a template T whose L0 is bounded by y <= K, with the environment resetting x there (at
  any time, from some y, or at the bound) and the controller's moves out of L0 testing x. Asked: safety,
  weak until, reach and until, fully observed and under observations.
- observations: one location never reached, asked under 25 to 35 observations of x.
"""
import random

from xml_text import edge_labels, location

OPTIONS = ["--generate-strategy -1", "--generate-strategy 0", "--generate-strategy 1", "--generate-strategy 2"]
STORES = ["--strategy-store 0", "--strategy-store 1"]


def edge(source, target, controllable, action, guard="", sync="", update=""):
    text = '<transition%s%s><source ref="%s"/><target ref="%s"/>' % (
        ' action="%s"' % action if action else "", "" if controllable else ' controllable="false"', source,
        target)
    return text + edge_labels(guard, sync, update) + "</transition>"


def template(name, prefix, locations, edges):
    locs = "".join(location(prefix + n, n, inv) for n, inv in locations)
    return "<template><name>%s</name>%s<init ref=\"%s\"/>%s</template>" % (
        name, locs, prefix + locations[0][0], "".join(edges))


def model(declarations, templates, instances):
    text = '<?xml version="1.0" encoding="utf-8"?><nta><declaration>%s</declaration>' % declarations
    text += "".join(templates)
    text += "<system>%ssystem %s;</system></nta>" % ("".join("%s = %s(); " % i for i in instances),
                                                   ", ".join(i[0] for i in instances))
    return text


def receivers(rnd):
    clocks = ["x", "y"] if rnd.random() < 0.5 else ["x"]
    clock = lambda: rnd.choice(clocks)
    locations = [(n, "%s <= %d" % (clock(), 1 + rnd.randrange(3)) if rnd.random() < 0.33 else "")
                 for n in ("L0", "L1")] + [("L2", ""), ("L3", "")]
    edges = []
    for k in range(3 + rnd.randrange(4)):
        source = "L1" if rnd.random() < 0.33 else "L0"
        target = rnd.choice(["L1", "L2", "L3"])
        guard = "" if rnd.random() < 0.5 else "%s %s %d" % (clock(), rnd.choice([">=", "<=", "=="]), rnd.randrange(4))
        update = "%s = 0" % clock() if rnd.random() < 0.33 else ""
        controllable = rnd.random() < 0.5
        sync = "c!" if k == 0 or rnd.random() < 0.5 else ""
        edges.append(edge("T_" + source, "T_" + target, controllable,
                          rnd.choice(["a", "b", "d"]) if controllable else "", guard, sync, update))
    k = clock()
    bound = 1 + rnd.randrange(3)
    guard = ("%s >= %d && %s <= %d" % (k, bound - 1, k, bound) if rnd.random() < 0.5
             else "%s == %d" % (k, bound))
    receiving = edge("R_M0", "R_M1" if rnd.random() < 0.5 else "R_M0", rnd.random() < 0.5, "r", guard, "c?")
    templates = [template("T", "T_", locations, edges),
                 template("TR", "R_", [("M0", "%s <= %d" % (k, bound)), ("M1", "")], [receiving])]
    instances = [("P", "T"), ("R", "TR")]
    if rnd.random() < 0.33:
        templates.append(template("TQ", "Q_", [("N0", "")], [edge("Q_N0", "Q_N0", rnd.random() < 0.5, "q", "", "c?")]))
        instances.append(("Q", "TQ"))
    text = model("clock %s; broadcast chan c;" % ", ".join(clocks), templates, instances)
    queries = ["E<> P.L3", "control: A<> P.L3", "control: A[] !P.L2", "control: A[ !P.L2 U P.L3 ]",
               "control: A[ !P.L2 W P.L3 ]", "control_t*: A<> P.L3", "E<> control: A<> P.L3",
               "E<> control: A[] !P.L2", "{ } control: A<> P.L3", "{ P.L1 } control: A[] !P.L2"]
    rnd.shuffle(queries)
    return text, queries


def replays(rnd):
    clocks = ["x", "y"] if rnd.random() < 0.5 else ["x"]
    clock = lambda: rnd.choice(clocks)
    locations = [(n, "%s <= %d" % (clock(), 2 + rnd.randrange(2)) if rnd.random() < 0.33 else "")
                 for n in ("L0", "L1")] + [("L2", ""), ("L3", "")]
    edges = []
    for k in range(3 + rnd.randrange(4)):
        source = "L1" if rnd.random() < 0.33 else "L0"
        target = rnd.choice(["L0", "L1", "L2", "L3"])
        guards = [] if rnd.random() < 0.25 else [
            "%s %s %d" % (clock(), rnd.choice([">=", ">", "<=", "<", "=="]), rnd.randrange(3))]
        updates = ["%s = 0" % clock()] if rnd.random() < 0.33 else []
        if rnd.random() < 0.33:
            guards.append("i < 2")
            updates.append("i++")
        controllable = rnd.random() < 0.5
        edges.append(edge("T_" + source, "T_" + target, controllable,
                          rnd.choice(["a", "b", "d"]) if controllable else "", " && ".join(guards), "",
                          ", ".join(updates)))
    templates = [template("T", "T_", locations, edges)]
    instances = [("P", "T")]
    if rnd.random() < 0.5:
        templates.append(template("TK", "K_", [("W", "z <= 2")], [edge("K_W", "K_W", False, "", "z == 2", "", "z = 0")]))
        instances.append(("K", "TK"))
    text = model("clock %s, z; int[0,2] i;" % ", ".join(clocks), templates, instances)
    blocks = [["strategy W = control: A<> P.L3", "E<> P.L3 under W", "A<> P.L3 under W", "sup: x under W",
               "E<> P.L0 && x > 1 under W", "E[] !P.L3 under W", "P.L0 --> P.L3 under W",
               "sup{P.L1}: x under W", "E<> P.L1 && x > 3 under W"],
              ["strategy S = control: A[] !P.L2", "A[] !P.L2 under S", "E<> P.L2 under S", "sup: i under S",
               "sup{P.L0}: x under S", "E<> P.L1 && x > 2 under S", "sup: i", "sup{P.L0}: x",
               "A<> P.L3 under S", "E[] P.L0 under S", "E[] !P.L3 under S", "P.L0 --> P.L3 under S",
               "E<> P.L0 && deadlock under S"],
              ["strategy O = control_t*: A<> P.L3", "A<> P.L3 under O", "E[] !P.L3 under O",
               "P.L0 --> P.L3 under O"],
              ["strategy C = E<> control: A<> P.L3", "E<> P.L3 under C", "E<> P.L0 && x > 1 under C"],
              ["strategy D = E<> control: A[] !P.L2", "E<> P.L3 under D", "sup: i under D"]]
    rnd.shuffle(blocks)
    return text, [q for b in blocks for q in b]


def forced(rnd):
    bound = 1 + rnd.randrange(3)
    reset = rnd.choice(["", "y >= 1", "y == %d" % bound])
    edges = [edge("T_L0", "T_L0", False, "", reset, "", "x = 0"),
             edge("T_L0", "T_L2", True, rnd.choice("abc"), rnd.choice(["x == 0", "x <= 0", "x <= 1"]))]
    for k in range(1 + rnd.randrange(3)):
        source = "L0" if rnd.random() < 0.67 else "L1"
        edges.append(edge("T_" + source, "T_" + rnd.choice(["L0", "L1", "L2", "L3"]), True, rnd.choice("abc"),
                          rnd.choice(["x == 0", "x <= 0", "x <= 1", "x >= 1", ""]),
                          "", "x = 0" if rnd.random() < 0.25 else ""))
    if rnd.random() < 0.5:
        edges.append(edge("T_L1", "T_" + rnd.choice(["L0", "L1", "L2", "L3"]), False, "",
                          "x >= 1" if rnd.random() < 0.5 else ""))
    locations = [("L0", "y <= %d" % bound), ("L1", "x <= %d" % (1 + rnd.randrange(2)) if rnd.random() < 0.5 else ""),
                 ("L2", ""), ("L3", "")]
    templates = [template("T", "T_", locations, edges)]
    instances = [("P", "T")]
    if rnd.random() < 0.33:
        templates.append(template("TQ", "Q_", [("W", "z <= 1")], [edge("Q_W", "Q_W", False, "", "z == 1", "", "z = 0")]))
        instances.append(("Q", "TQ"))
    text = model("clock x, y, z;", templates, instances)
    queries = []
    for objective in ["A[] !P.L2", "A[ !P.L2 W P.L3 ]", "A<> P.L3", "A[ !P.L2 U P.L3 ]"]:
        for observed in ["", "{ } ", "{ P.L0 } ", "{ x >= 1 } ", "{ y >= 1, P.L1 } "]:
            queries.append(observed + "control: " + objective)
    rnd.shuffle(queries)
    return text, queries


def observations(rnd):
    edges = [edge("T_A", "T_G", True, "g", "x >= 1")]
    text = model("clock x;", [template("T", "T_", [("A", ""), ("G", ""), ("B", "")], edges)], [("P", "T")])
    queries = []
    for n in rnd.sample(range(25, 36), 4):
        observed = "{ %s } control: " % ", ".join("x >= %d" % k for k in range(n))
        queries += [observed + "A<> P.B", observed + "A<> P.G", observed + "A[] !P.B"]
    return text, queries


KINDS = [receivers, replays, forced, observations]


def sessions(seed, count):
    rnd = random.Random(seed)
    out = []
    for n in range(count):
        kind = KINDS[n % len(KINDS)]
        options = rnd.choice(OPTIONS) + " " + rnd.choice(STORES)
        text, queries = kind(rnd)
        requests = [{"cmd": "setOptions", "args": options}, {"cmd": "newXMLSystem3", "args": text}]
        requests += [{"cmd": "modelCheck", "args": q} for q in queries]
        out.append({"name": "game-replays-%s-%d-%d" % (kind.__name__, seed, n), "requests": requests})
    return out
