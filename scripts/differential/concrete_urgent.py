"""Sessions of the interactive simulator and of getSuccessors on random networks whose urgent edges carry
clock guards (binary and broadcast urgent channels, guards on the sender's or the receiver's side, strict
and non-strict), beside plain, binary and broadcast channels, committed and urgent locations, clock rates
0, 1 and 2 and a shared integer in guards, invariants and updates.

Each session loads one network and, from a few concrete states (the initial locations with clock values
drawn on a half-unit grid), asks for the listing, steps with and without edges at drawn delays, random
steps under both semantics (with a fixed seed), a horizon run, and last the symbolic successors of the
initial locations over the whole clock space and over a point (a build that crashes there ends the
session, so nothing comes after them).
"""
import random as _random


def _network(r):
    processes = r.randint(2, 3)
    clocks = ["c%d" % p for p in range(processes)]
    declaration = ("int[0,5] g = %d; chan a; urgent chan u; broadcast chan b; urgent broadcast chan ub; "
                   "clock %s;" % (r.randint(0, 2), ", ".join(clocks)))
    templates = []
    edges_of = []
    for p in range(processes):
        own, other = clocks[p], r.choice(clocks)
        count = r.randint(2, 3)
        locations = []
        for l in range(count):
            kind = 0 if l == 0 else r.randint(0, 4)
            loc = {"id": "L%d" % l, "inv": "", "kind": ""}
            if kind == 3:
                loc["kind"] = "committed"
            elif kind == 4:
                loc["kind"] = "urgent"
            else:
                loc["inv"] = r.choice(["", "", "%s <= %d" % (own, r.randint(1, 4)),
                                       "%s <= %d" % (other, r.randint(2, 5)),
                                       "%s <= g + %d" % (own, r.randint(1, 2))])
                rate = r.randint(0, 5)
                if rate < 2:
                    loc["inv"] += (" && " if loc["inv"] else "") + "%s' == %d" % (own, 2 * rate)
            locations.append(loc)
        edges = []
        for l in range(count):
            for _ in range(r.randint(1, 2)):
                sync = r.choice(["", "", "a!", "a?", "b!", "b?", "u!", "u?", "u!", "u?", "ub!", "ub?", "ub!"])
                k = r.randint
                guard = r.choice(["", "%s >= %d" % (own, k(0, 4)), "%s > %d" % (own, k(0, 3)),
                                  "%s <= %d" % (own, k(0, 4)),
                                  "%s >= %d && %s <= %d" % (own, k(0, 2), own, k(2, 5)),
                                  "g == %d" % k(0, 2), "%s >= %d && g == %d" % (other, k(0, 3), k(0, 2))])
                update = r.choice(["", "", "%s = 0" % own, "%s = 0" % other, "g = %d" % k(0, 3),
                                   "g = %d, %s = 0" % (k(0, 3), other)])
                edges.append({"src": l, "dst": r.randint(0, count - 1), "guard": guard, "sync": sync,
                              "update": update})
        edges_of.append(edges)
        templates.append(_template("P%d" % p, locations, edges))
    xml = ("<nta><declaration>%s</declaration>%s<system>system %s;</system></nta>" %
           (_esc(declaration), "".join(templates), ", ".join("P%d" % p for p in range(processes))))
    return xml, processes, edges_of


def _esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def _template(name, locations, edges):
    out = "<template><name>%s</name>" % name
    for loc in locations:
        out += '<location id="%s_%s"><name>%s</name>' % (name, loc["id"], loc["id"])
        if loc["inv"]:
            out += '<label kind="invariant">%s</label>' % _esc(loc["inv"])
        if loc["kind"]:
            out += "<%s/>" % loc["kind"]
        out += "</location>"
    out += '<init ref="%s_L0"/>' % name
    for e in edges:
        out += '<transition><source ref="%s_L%d"/><target ref="%s_L%d"/>' % (name, e["src"], name, e["dst"])
        for kind in ("guard", "sync", "update"):
            if e[kind]:
                label = {"guard": "guard", "sync": "synchronisation", "update": "assignment"}[kind]
                out += '<label kind="%s">%s</label>' % (label, _esc(e[kind]))
        out += "</transition>"
    return out + "</template>"


def _edges_from_initial(edges_of):
    """Every edge set worth trying from the initial locations: single edges, pairs across processes and
    broadcast senders with each receiver."""
    initial = [[(p, i, e) for i, e in enumerate(edges) if e["src"] == 0] for p, edges in enumerate(edges_of)]
    flat = [x for xs in initial for x in xs]
    sets = [[x] for x in flat]
    for x in flat:
        for y in flat:
            if x[0] < y[0]:
                sets.append([x, y])
    for x in flat:
        if x[2]["sync"] in ("b!", "ub!"):
            receivers = [y for y in flat if y[0] != x[0] and y[2]["sync"] == x[2]["sync"][:-1] + "?"]
            if len(receivers) >= 2:
                sets.append([x] + receivers)
    return sets


def _transition(edge_set):
    return [{"parts": [{"procnum": p, "eid": i, "sel_vals": []}]} for p, i, _ in edge_set]


def sessions(seed, count):
    out = []
    for n in range(count):
        r = _random.Random(seed * 1000003 + n)
        xml, processes, edges_of = _network(r)
        requests = [{"cmd": "newXMLSystem3", "args": xml}, {"cmd": "setOptions", "args": "--seed 11"}]
        sets = _edges_from_initial(edges_of)
        for _ in range(3):
            clocks = [0.0, 0.0] + [r.choice([0, 0, 0.5, 1, 1.5, 2, 2.5, 3, 4]) for _ in range(processes)]
            state = {"locs": [0] * processes, "vars": [r.randint(0, 2)], "fpvars": [], "clocks": clocks,
                     "lim": {"max": 0, "strict": False}}

            def step(delay, edge_set):
                return {"cmd": "concreteGetSuccessor",
                        "args": {"state": state, "delay": delay, "edges": _transition(edge_set),
                                 "interval": 10}}

            requests.append(step(0, []))
            for delay in r.sample([0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 5], 3):
                requests.append(step(delay, []))
            for edge_set in r.sample(sets, min(4, len(sets))):
                requests.append(step(r.choice([0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4]), edge_set))
            for semantics in (0, 1):
                requests.append({"cmd": "concreteGetRandom",
                                 "args": {"state": state, "semantics": semantics, "horizon": 10}})
            requests.append({"cmd": "concreteGetHorizon", "args": {"state": state, "horizon": 5}})
        # Every clock at 0 ("b" is twice the bound, plus one when strict).
        point = [{"i": c, "j": 0, "b": 0} for c in range(1, processes + 2)]
        point += [{"i": 0, "j": c, "b": 0} for c in range(1, processes + 2)]
        requests.append({"cmd": "getSuccessors", "args": {"locs": [0] * processes, "dbm": point, "vars": []}})
        requests.append({"cmd": "getSuccessors", "args": {"locs": [0] * processes, "dbm": [], "vars": []}})
        out.append({"name": "urgent-%d-%d" % (seed, n), "argv": [], "requests": requests})
    return out
