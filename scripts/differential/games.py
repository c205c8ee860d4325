"""Random timed games and strategy replays for scripts/differential.py.

A game has one to three processes: P and Q of a template T (locations L0 to L3, clock invariants on L0
and L1, integer invariants on the targets L2 and L3 that hold nowhere or only for some values of i,
integer updates, broadcasts on c from some edges) and R of a template TR whose receivers of c have clock
guards (one of them out of a location that R may never reach). Controllable edges share a few action
names; the environment's edges are marked controllable="false".

Each session sets one --generate-strategy value and one strategy store (a setOptions request: the engine
reads no options from its command line), loads one game in a fresh engine and asks, in shuffled order: reachability of L2 and L3, control objectives of every kind (reach, until,
safety, weak until, both Buechi forms, cooperative forms), the same under observations (none, one location,
a location and a clock constraint), and named strategies replayed with `under` (a strategy's queries stay
in order, after it).

After those, half as many sessions again load games whose decisions come where time cannot pass or where
another process keeps it going: P's start L0 is urgent or committed in some, K ticks on its own clock t at
its invariant's bound (and may set i), and R receives P's broadcasts on c with edges of either player. They
ask the control objectives fully observed, blind, under an observation that never changes (j is never set)
and under two others, the time-optimal until, and won strategies, cooperative ones included, replayed with
`under`. These draw from their own random stream, so the sessions before them are those of earlier
versions.
"""
import random

from xml_text import edge_labels, location
from xml_text import escape as esc

OPTIONS = [["--generate-strategy", "-1"], ["--generate-strategy", "0"], ["--generate-strategy", "1"],
           ["--generate-strategy", "2"]]
STORES = [["--strategy-store", "0"], ["--strategy-store", "1"]]


def edge(source, target, controllable, action, guard="", sync="", update=""):
    text = '<transition action="%s"%s><source ref="%s"/><target ref="%s"/>' % (
        action, "" if controllable else ' controllable="false"', source, target)
    return text + edge_labels(guard, sync, update) + "</transition>"


def game(rnd):
    two_clocks = rnd.random() < 0.5
    clocks = ["x", "y"] if two_clocks else ["x"]
    clock = lambda: rnd.choice(clocks)
    processes = rnd.choice([1, 2, 2, 3, 3])
    receivers = processes == 3 or rnd.random() < 0.3
    invariants = {}
    for name in ("L0", "L1"):
        if rnd.random() < 0.5:
            invariants[name] = "%s <= %d" % (clock(), 1 + rnd.randrange(3))
    for name in ("L2", "L3"):
        r = rnd.random()
        if r < 0.3:
            invariants[name] = "i == %d" % rnd.choice([1, 3])  # nowhere unless an update sets it
        elif r < 0.5:
            invariants[name] = "i <= %d" % rnd.randrange(2)
    locs = "".join(location("T_" + n, n, invariants.get(n, "")) for n in ("L0", "L1", "L2", "L3"))
    edges = []
    for k in range(3 + rnd.randrange(4)):
        source = "L1" if rnd.random() < 0.33 else "L0"
        target = rnd.choice(["L0", "L1", "L2", "L3"])
        controllable = rnd.random() < 0.5
        r = rnd.random()
        guard = "" if r < 0.3 else "%s %s %d" % (clock(), rnd.choice([">=", "<=", "<", "=="]), rnd.randrange(4))
        if rnd.random() < 0.2:
            guard = (guard + " && " if guard else "") + "i != %d" % rnd.randrange(3)
        updates = []
        if rnd.random() < 0.3:
            updates.append("%s = 0" % clock())
        if rnd.random() < 0.3:
            updates.append("i = %d" % rnd.randrange(3))
        sync = "c!" if receivers and rnd.random() < 0.3 else ""
        action = rnd.choice(["a", "b", "d"]) if controllable else "e%d" % k
        edges.append(edge("T_" + source, "T_" + target, controllable, action, guard, sync, ", ".join(updates)))
    template = "<template><name>T</name>%s<init ref=\"T_L0\"/>%s</template>" % (locs, "".join(edges))
    text = '<?xml version="1.0" encoding="utf-8"?><nta><declaration>clock %s; int[0,3] i = 0;%s</declaration>' % (
        ", ".join(clocks), " broadcast chan c;" if receivers else "")
    text += template
    instances = ["P"] + (["Q"] if processes >= 2 else [])
    if receivers:
        redges = [edge("R_M0", "R_M0", rnd.random() < 0.5, "r", "", "c?"),
                  edge("R_M1", "R_M1", rnd.random() < 0.5, "g", "%s >= %d" % (clock(), 1 + rnd.randrange(2)),
                       "c?")]
        if rnd.random() < 0.5:  # M1 reachable
            redges.append(edge("R_M0", "R_M1", rnd.random() < 0.5, "m", "%s <= %d" % (clock(), rnd.randrange(3)),
                               "c?"))
        text += ("<template><name>TR</name>%s%s<init ref=\"R_M0\"/>%s</template>" %
                 (location("R_M0", "M0"), location("R_M1", "M1"), "".join(redges)))
        instances.append("R")
    decl = "".join("%s = %s(); " % (p, "TR" if p == "R" else "T") for p in instances)
    text += "<system>%ssystem %s;</system></nta>" % (decl, ", ".join(instances))
    return text, instances, two_clocks


def queries(rnd, instances, two_clocks):
    """Blocks of queries; each block keeps its order, the blocks are shuffled."""
    blocks = [["E<> P.L2"], ["E<> P.L3"]]
    objectives = ["A<> P.L3", "A[] !P.L2", "A[ !P.L2 U P.L3 ]", "A[ !P.L2 W P.L3 ]", "A[] A<> P.L3",
                  "A[] (!P.L2 && A<> P.L3)"]
    for o in objectives:
        blocks.append(["control: " + o])
    for o in ["A[] !P.L2", "A<> P.L3", "A[ !P.L2 W P.L3 ]", "A[ !P.L2 U P.L3 ]"]:
        blocks.append(["E<> control: " + o])
    other = "Q.L1" if "Q" in instances else "P.L3"
    observed = ["{ } ", "{ P.L1 } ", "{ %s } " % other, "{ P.L0, %s } " % ("y >= 1" if two_clocks else "x >= 1")]
    for obs in rnd.sample(observed, 3):
        for o in rnd.sample(["A<> P.L3", "A[] !P.L2", "A[ !P.L2 W P.L3 ]", "A[] true"], 2):
            blocks.append([obs + "control: " + o])
    blocks.append(["strategy S = control: A[] !P.L2", "A[] !P.L2 under S", "E<> P.L2 under S"])
    blocks.append(["strategy W = control: A<> P.L3", "A<> P.L3 under W", "E<> P.L3 under W"])
    rnd.shuffle(blocks)
    return [q for b in blocks for q in b]


def ticking_game(rnd):
    two_clocks = rnd.random() < 0.5
    clocks = ["x", "y"] if two_clocks else ["x"]
    clock = lambda: rnd.choice(clocks)
    ticker = rnd.random() < 0.67
    receivers = rnd.random() < 0.5
    start = rnd.choice(["", "<urgent/>", "<committed/>"])
    l0_invariant = "" if start or rnd.random() < 0.5 else "%s <= 2" % clock()
    l1_invariant = "%s <= %d" % (clock(), 1 + rnd.randrange(2)) if rnd.random() < 0.5 else ""
    locs = location("T_L0", "L0", l0_invariant).replace("</location>", start + "</location>")
    locs += location("T_L1", "L1", l1_invariant) + location("T_L2", "L2") + location("T_L3", "L3")
    edges = []
    for k in range(3 + rnd.randrange(3)):
        # The start's moves come first, so that an urgent or committed start has a decision to make.
        source = "L0" if k < 2 or rnd.random() < 0.67 else "L1"
        target = rnd.choice(["L1", "L2", "L3"])
        guard = "%s %s %d" % (clock(), rnd.choice([">=", "<=", "=="]), rnd.randrange(3)) if rnd.random() < 0.33 else ""
        update = "%s = 0" % clock() if rnd.random() < 0.25 else ""
        controllable = rnd.random() < 0.5
        sync = "c!" if receivers and rnd.random() < 0.33 else ""
        action = rnd.choice(["a", "b", "d"]) if controllable else "e%d" % k
        edges.append(edge("T_" + source, "T_" + target, controllable, action, guard, sync, update))
    text = '<?xml version="1.0" encoding="utf-8"?><nta><declaration>clock %s, t; int[0,3] i = 0; int[0,1] j = 0;%s' % (
        ", ".join(clocks), " broadcast chan c;" if receivers else "")
    text += "</declaration><template><name>T</name>%s<init ref=\"T_L0\"/>%s</template>" % (locs, "".join(edges))
    instances = [("P", "T")]
    if ticker:
        tick = edge("K_W", "K_W", False, "tick", "t == 1", "", "t = 0, i = 1" if rnd.random() < 0.5 else "t = 0")
        text += '<template><name>TK</name>%s<init ref="K_W"/>%s</template>' % (location("K_W", "W", "t <= 1"), tick)
        instances.append(("K", "TK"))
    if receivers:
        redges = [edge("R_M0", "R_M1", rnd.random() < 0.5, "r", "", "c?"),
                  edge("R_M1", "R_M1", rnd.random() < 0.5, "g", "%s >= 1" % clock(), "c?")]
        text += '<template><name>TR</name>%s%s<init ref="R_M0"/>%s</template>' % (
            location("R_M0", "M0"), location("R_M1", "M1"), "".join(redges))
        instances.append(("R", "TR"))
    text += "<system>%ssystem %s;</system></nta>" % ("".join("%s = %s(); " % i for i in instances),
                                                   ", ".join(i[0] for i in instances))
    return text


def ticking_queries(rnd):
    blocks = []
    for o in ["A<> P.L3", "A[] !P.L2", "A[ !P.L2 W P.L3 ]", "A[ !P.L2 U P.L3 ]"]:
        for observed in ["", "{ } ", "{ j == 0 } ", "{ P.L0 } ", "{ P.L1, x >= 1 } "]:
            blocks.append([observed + "control: " + o])
    blocks.append(["control_t*: A[ !P.L2 U P.L3 ]"])
    blocks.append(["strategy S = control: A[] !P.L2", "A[] !P.L2 under S", "E<> P.L2 under S"])
    blocks.append(["strategy W = control: A<> P.L3", "A<> P.L3 under W"])
    blocks.append(["strategy C = E<> control: A<> P.L3", "E<> P.L3 under C"])
    blocks.append(["strategy D = E<> control: A<> x >= 2", "E<> x >= 2 under D"])
    rnd.shuffle(blocks)
    return [q for b in blocks for q in b]


def sessions(seed, count):
    rnd = random.Random(seed)
    out = []
    for n in range(count):
        text, instances, two_clocks = game(rnd)
        argv = rnd.choice(OPTIONS) + rnd.choice(STORES)
        requests = [{"cmd": "setOptions", "args": " ".join(argv)}, {"cmd": "newXMLSystem3", "args": text}]
        requests += [{"cmd": "modelCheck", "args": q} for q in queries(rnd, instances, two_clocks)]
        out.append({"name": "games-%d-%d" % (seed, n), "argv": argv, "requests": requests})
    more = random.Random("ticking-%d" % seed)
    for n in range(count // 2):
        argv = more.choice(OPTIONS) + more.choice(STORES)
        requests = [{"cmd": "setOptions", "args": " ".join(argv)},
                    {"cmd": "newXMLSystem3", "args": ticking_game(more)}]
        requests += [{"cmd": "modelCheck", "args": q} for q in ticking_queries(more)]
        out.append({"name": "games-ticking-%d-%d" % (seed, n), "argv": argv, "requests": requests})
    return out
