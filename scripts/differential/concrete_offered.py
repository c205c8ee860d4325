"""Sessions of the interactive simulator where a listed step is easy to refuse: an urgent synchronisation behind
a strict guard (at rate 1 or 2, near 0.5, 1e-9 and 1e9), a difference of two clocks held exactly after a reset and
moved by rounded delays (every written form, as the engine prints the state after the delay, also through chains of
delays fed forward, on guards and invariants, at constants from 1e-9 to 1e9), a broadcast beside receivers whose
strict guards open (also from a clock off 0), a plain copy of a clock that an offset copy assigned in the same update or
across a synchronisation, the parts of a synchronisation in both orders, and states whose value counts do not fit
the model, each followed by another request. Each session loads one model and asks for listings, steps at the
crossings and one unit in the last place and 1e-9 beside them, and random steps of semantics 0 (after a seed of
their own).

Models are written on one line: the engine reads a model's line ends only as raw characters.
"""
import math
import random as rnd

from xml_text import escape as _xml

MAGNITUDES = [1e-9, 0.5, 1.0, 2.5, 999999999.5]
DELAYS = [0.1, 0.3, 1e-5, 0.9999999, 12.37]
HELD_FORMS = ["x - y >= -1", "y - x <= 1", "x >= y - 1", "y <= x + 1", "-1 <= x - y"]


def _num(c):
    return repr(float(c))


def _location(ident, name, invariant=""):
    inv = '<label kind="invariant">%s</label>' % _xml(invariant) if invariant else ""
    return '<location id="%s"><name>%s</name>%s</location>' % (ident, name, inv)


def _edge(source, target, guard="", sync="", update=""):
    labels = ""
    for kind, text in (("guard", guard), ("synchronisation", sync), ("assignment", update)):
        if text:
            labels += '<label kind="%s">%s</label>' % (kind, _xml(text))
    return '<transition><source ref="%s"/><target ref="%s"/>%s</transition>' % (source, target, labels)


def _template(name, locations, edges):
    """locations: [(name, invariant)]; edges: [(source index, target index, guard, sync, update)]."""
    ids = ["%s%d" % (name.lower(), k) for k in range(len(locations))]
    body = "".join(_location(ids[k], n, inv) for k, (n, inv) in enumerate(locations))
    body += '<init ref="%s"/>' % ids[0]
    body += "".join(_edge(ids[s], ids[t], g, y, u) for s, t, g, y, u in edges)
    return "<template><name>%s</name>%s</template>" % (name, body)


def _nta(declaration, templates, system):
    return "<nta><declaration>%s</declaration>%s<system>%s</system></nta>" % (
        _xml(declaration), "".join(templates), system)


def _state(locs, clocks, vars_=()):
    return {"locs": locs, "vars": list(vars_), "fpvars": [], "clocks": clocks, "lim": {"max": 0, "strict": False}}


def _step(state, delay, parts, interval=10):
    """parts: [(process, edge id)] in the order the client lists them."""
    return {"cmd": "concreteGetSuccessor",
            "args": {"state": state, "delay": delay,
                     "edges": [{"parts": [{"procnum": p, "eid": e, "sel_vals": []}]} for p, e in parts],
                     "interval": interval}}


_seeds = [0]


def _random(state):
    _seeds[0] += 1
    return [{"cmd": "setOptions", "args": "--seed %d" % _seeds[0]},
            {"cmd": "concreteGetRandom", "args": {"state": state, "semantics": 0, "horizon": 10}}]


def _around(d):
    """d, the doubles one unit in the last place beside it, and 1e-9 beyond it."""
    out = [d, math.nextafter(d, math.inf), math.nextafter(d, -math.inf), d + 1e-9, d + 2e-9]
    return [v for v in out if v >= 0 and math.isfinite(v)]


def _urgent(r):
    c = r.choice(MAGNITUDES)
    rate = r.choice([1, 2])
    x = 0.0 if c < 1e6 else 999999999.0
    model = _nta("clock x; urgent chan u;",
                 [_template("P", [("A", "x' == 2" if rate == 2 else ""), ("B", "")], [(0, 1, "x > " + _num(c), "u!", "")]),
                  _template("Q", [("Q", "")], [(0, 0, "", "u?", "")])], "system P, Q;")
    state = _state([0, 0], [0, 0, x])
    requests = [{"cmd": "newXMLSystem3", "args": model}, _step(state, 0, [])]
    for d in _around((c - x) / rate):
        requests += [_step(state, d, []), _step(state, d, [(0, 0), (1, 0)]), _step(state, d, [(1, 0), (0, 0)])]
    return requests + _random(state)


def _held(r):
    form = r.choice(HELD_FORMS)
    model = _nta("clock x, y;",
                 [_template("T", [("A", "y <= 1"), ("B", ""), ("C", "")],
                            [(0, 1, "y >= 1", "", "x = 0"), (1, 2, form, "", "")])], "P = T(); system P;")
    requests = [{"cmd": "newXMLSystem3", "args": model}]
    reset = _state([1], [0, 1.0, 0.0, 1.0])
    for d in r.sample(DELAYS, 3):
        # The state the engine prints after the delay: each value plus d, rounded.
        after = _state([1], [0, 1.0 + d, 0.0 + d, 1.0 + d])
        requests += [_step(reset, d, []), _step(reset, d, [(0, 1)]), _step(after, 0, []), _step(after, 0, [(0, 1)])]
        requests += _random(after)
    return requests


def _broadcast(r):
    c1 = r.choice([0.5, 1.0, 2.5])
    c2 = r.choice([1.0, 2.5, 999999999.5])
    templates = [_template("S", [("S0", "")], [(0, 0, "", "b!", "")]),
                 _template("A", [("A0", "")], [(0, 0, "", "b?", "")]),
                 _template("B", [("B0", ""), ("B1", "")], [(0, 1, "x > " + _num(c1), "b?", "")])]
    system = "system S, A, B;"
    if r.randrange(2):
        templates.append(_template("C", [("C0", ""), ("C1", "")], [(0, 1, "x > " + _num(c2), "b?", "")]))
        system = "system S, A, B, C;"
    n = len(templates)
    model = _nta("clock x; broadcast chan b;", templates, system)
    state = _state([0] * n, [0, 0, 0])
    requests = [{"cmd": "newXMLSystem3", "args": model}, _step(state, 0, [])]
    for c in (c1, c2):
        for d in _around(c) + [c / 2]:
            for k in range(1, n):
                requests.append(_step(state, d, [(p, 0) for p in range(k + 1)]))
            requests.append(_step(state, d, [(p, 0) for p in reversed(range(n))]))
    return requests + _random(state)


HELD_CONSTANTS = [7, 0.7, 2.5e-09, 1000000.3, 999999999.5, 12.37]


def _held_forms(k):
    """The forms of x - y <= -k."""
    return ["x - y <= -%s" % k, "x <= y - %s" % k, "y - x >= %s" % k, "-%s >= x - y" % k, "x + %s <= y" % k,
            "y >= x + %s" % k, "y - %s >= x" % k]


def _chain(r):
    """x reset at y = k holds y - x at k for ever, on B's way out or as B's invariant; the client feeds the state
    the engine prints back after each of a chain of delays."""
    k = r.choice(HELD_CONSTANTS)
    form = r.choice(_held_forms(_num(k)))
    invariant = r.randrange(2) == 0
    locations = [("A", "y <= " + _num(k)), ("B", form if invariant else ""), ("C", "")]
    edges = [(0, 1, "y >= " + _num(k), "", "x = 0")] + ([] if invariant else [(1, 2, form, "", "")])
    model = _nta("clock x, y;", [_template("T", locations, edges)], "P = T(); system P;")
    requests = [{"cmd": "newXMLSystem3", "args": model}, _step(_state([0], [0, 0, 0, 0]), k, [(0, 0)])]
    d = r.choice(DELAYS)
    clocks = [0, float(k), 0.0, float(k)]
    for _ in range(r.randint(3, 12)):
        state = _state([1], clocks)
        requests += [_step(state, 0, []), _step(state, d, [])]
        if not invariant:
            requests += [_step(state, 0, [(0, 1)]), _step(state, d, [(0, 1)])]
        # The state the engine prints after the delay: each value plus d, rounded.
        clocks = [0] + [v + d for v in clocks[1:]]
    return requests + _random(_state([1], clocks))


def _strict_receiver(r):
    """A broadcast's sender beside one receiver whose strict guard opens (or closes) at a delay that is no
    constant: the receiver's clock starts off 0."""
    c = r.choice(MAGNITUDES + [1000000.3])
    x = r.choice([0.7, 0.1, 0.30000000000000004, 0.0])
    guard = ("x > " if r.randrange(2) else "x < ") + _num(c)
    model = _nta("clock x; broadcast chan b;", [_template("S", [("S0", "")], [(0, 0, "", "b!", "")]),
                                                _template("R", [("R0", "")], [(0, 0, guard, "b?", "")])],
                 "system S, R;")
    state = _state([0, 0], [0, 0, x])
    requests = [{"cmd": "newXMLSystem3", "args": model}, _step(state, 0, [])]
    for d in _around(c - x) + [c / 2]:
        if d >= 0:
            requests += [_step(state, d, [(0, 0)]), _step(state, d, [(0, 0), (1, 0)])]
    return requests + _random(state)


COPIES = [("z = x + 1, y = z", ""), ("x = y + 1, y = x", ""), ("z = x + 1, y = z + 1", ""), ("z = x, y = z", ""),
          ("z = x + 1", "y = z"), ("z = x + 1, y = z, z = 0", ""), ("y = x + 1", "z = y, y = z + 1")]


def _copies(r):
    sender, receiver = r.choice(COPIES)
    bound = r.choice([3, 2.5, 999999999.5])
    across = receiver != ""
    templates = [_template("P", [("A", ""), ("B", "y <= " + _num(bound))], [(0, 1, "", "c!" if across else "", sender)])]
    if across:
        templates.append(_template("Q", [("Q0", ""), ("Q1", "")], [(0, 1, "", "c?", receiver)]))
    model = _nta("clock x, y, z; chan c;", templates, "system P, Q;" if across else "system P;")
    n = len(templates)
    x = r.choice([0.0, 0.3])
    state = _state([0] * n, [0, 0, x, 0, 0])
    requests = [{"cmd": "newXMLSystem3", "args": model}, _step(state, 0, [])]
    parts = [(p, 0) for p in range(n)]
    for d in _around(bound - 1 - x) + _around(bound - 2 - x) + [5.0, bound - x]:
        requests += [_step(state, d, parts), _step(state, d, list(reversed(parts)))]
    return requests + _random(state)


def _order(r):
    model = _nta("clock x; chan c; int n = 0; int m = 5;",
                 [_template("S", [("S0", ""), ("S1", "")], [(0, 1, "", "c!", "n = 1")]),
                  _template("R", [("R0", ""), ("R1", "m == 1 || x <= 0")], [(0, 1, "", "c?", "m = n")])],
                 "system S, R;")
    state = _state([0, 0], [0, 0, 0], [0, 5])
    requests = [{"cmd": "newXMLSystem3", "args": model}, _step(state, 0, [])]
    for d in (0, 1, r.choice(DELAYS)):
        requests += [_step(state, d, [(0, 0), (1, 0)]), _step(state, d, [(1, 0), (0, 0)])]
    return requests + _random(state)


def _counts(r):
    model = _nta("clock x; chan c; int n = 0; int m = 5;",
                 [_template("S", [("S0", "")], [(0, 0, "", "c!", "n = 1")]),
                  _template("R", [("R0", "")], [(0, 0, "", "c?", "m = n")])], "system S, R;")
    good = _state([0, 0], [0, 0, 0], [0, 5])
    wrong = [_state([0, 0, 0], [0, 0, 0], [0, 5]), _state([0, 0], [0, 0, 0], [0, 5, 0]),
             dict(_state([0, 0], [0, 0, 0], [0, 5]), fpvars=[0.5]), _state([0, 0], [0, 0, 0, 0], [0, 5])]
    requests = [{"cmd": "newXMLSystem3", "args": model}]
    for state in r.sample(wrong, 2):
        kind = r.randrange(3)
        if kind == 0:
            requests.append(_step(state, 0, []))
        elif kind == 1:
            requests.append({"cmd": "concreteGetRandom", "args": {"state": state, "semantics": 0, "horizon": 5}})
        else:
            requests.append({"cmd": "concreteGetHorizon", "args": {"state": state, "horizon": 5}})
        requests += [{"cmd": "getVersion", "args": ""}, _step(good, 0.5, [])]
    return requests


KINDS = {"urgent": _urgent, "held": _held, "broadcast": _broadcast, "copies": _copies, "order": _order,
         "counts": _counts, "chain": _chain, "strict_receiver": _strict_receiver}


def sessions(seed, count):
    r = rnd.Random(seed)
    _seeds[0] = seed * 100000
    names = sorted(KINDS)
    out = []
    for index in range(count):
        kind = names[index % len(names)]
        out.append({"name": "%s-%d" % (kind, index), "argv": ["--seed", "1"], "requests": KINDS[kind](r)})
    return out
