"""Sessions of the interactive simulator on the models where delay windows and maxDelay are easy to get wrong:
strict differences of clocks running at different rates, clocks copied into invariants, invariants joining
a clock bound with an integer test, plain clock bounds beside integrated values at large global times,
invariants on integrated values (growth, decay, the oscillator, at tangent bounds too, under default and
tighter integration options, with the steps around their bounds that maxDelay promises), and plain networks
of the same kind without any of these as a control. Each session loads one model and asks for listings at several states,
steps at the ends, middles and just outside of windows, random steps (semantics 0) and plots.

Models are written on one line: the engine reads a model's line ends only as raw characters.
"""
import math
import random as rnd

from xml_text import escape as _xml

INF = float("inf")


def _template(name, locations, edges, declaration=""):
    """locations: (name, invariant, kind) with kind "" or "urgent"; edges: (source, target, guard, sync,
    update)."""
    out = "<template><name>%s</name>" % name
    if declaration:
        out += "<declaration>%s</declaration>" % _xml(declaration)
    for loc, invariant, kind in locations:
        out += '<location id="%s_%s"><name>%s</name>' % (name, loc, loc)
        if invariant:
            out += '<label kind="invariant">%s</label>' % _xml(invariant)
        if kind:
            out += "<%s/>" % kind
        out += "</location>"
    out += '<init ref="%s_%s"/>' % (name, locations[0][0])
    for source, target, guard, sync, update in edges:
        out += '<transition><source ref="%s_%s"/><target ref="%s_%s"/>' % (name, source, name, target)
        for kind, text in (("guard", guard), ("synchronisation", sync), ("assignment", update)):
            if text:
                out += '<label kind="%s">%s</label>' % (kind, _xml(text))
        out += "</transition>"
    return out + "</template>"


def _nta(declaration, templates, system):
    return "<nta><declaration>%s</declaration>%s<system>%s</system></nta>" % (
        _xml(declaration), "".join(templates), system)


def _state(locs, clocks, ints=()):
    return {"locs": list(locs), "vars": list(ints), "fpvars": [], "clocks": list(clocks),
            "lim": {"max": 0, "strict": False}}


def _edges(parts):
    return [{"parts": [{"procnum": p, "eid": e, "sel_vals": []} for p, e in parts]}] if parts else []


def _step(state, delay, parts, interval):
    return {"cmd": "concreteGetSuccessor",
            "args": {"state": state, "delay": delay, "edges": _edges(parts), "interval": interval}}


_seeds = [0]


def _random(state, horizon):
    """A random step of semantics 0, after a seed of its own: the engine's seed counter restarts when the
    seed changes, so both builds draw the same numbers whatever the requests before consumed."""
    _seeds[0] += 1
    return [{"cmd": "setOptions", "args": "--seed %d" % _seeds[0]},
            {"cmd": "concreteGetRandom", "args": {"state": state, "semantics": 0, "horizon": horizon}}]


def _horizon(state, horizon):
    return {"cmd": "concreteGetHorizon", "args": {"state": state, "horizon": horizon}}


def _network(r, family):
    """A random network of 2 or 3 processes with clocks x<p> (rate 0, 1 or 2 by location), a shared int g
    and a binary channel a. The family decides what its guards, updates and invariants may hold."""
    n = 2 + r.randrange(2)
    decl = "int[0,3] g = %d; chan a; clock %s;" % (r.randrange(3), ", ".join("x%d" % p for p in range(n)))
    templates = []
    edge_count = []
    for p in range(n):
        own = "x%d" % p
        other = "x%d" % ((p + 1 + r.randrange(n - 1)) % n)
        count = 2 + r.randrange(2)
        locations = []
        for l in range(count):
            if l > 0 and r.randrange(7) == 0:
                locations.append(("L%d" % l, "", "urgent"))
                continue
            invariants = ["", "%s <= %d" % (own, 1 + r.randrange(4)), "%s <= %d" % (other, 2 + r.randrange(3))]
            if family == "integer":
                invariants += ["%s <= %d && g <= %d" % (own, 1 + r.randrange(4), r.randrange(3)),
                               "g >= %d && %s <= %d" % (r.randrange(2), other, 2 + r.randrange(3))]
            inv = "" if l == 0 and r.randrange(2) == 0 else r.choice(invariants)
            rate = r.randrange(4)
            if rate < 2 and family != "integer":
                inv += (" && " if inv else "") + "%s' == %d" % (own, 2 * rate)
            locations.append(("L%d" % l, inv, ""))
        guards = ["", "%s >= %d" % (own, r.randrange(3)), "%s > %d" % (own, r.randrange(3)),
                  "%s <= %d" % (own, 1 + r.randrange(3)), "g == %d" % r.randrange(3)]
        updates = ["", "%s = 0" % own, "g = %d" % r.randrange(4)]
        if family == "diagonal":
            d = r.randrange(3) - 1
            guards += ["%s - %s < %d" % (own, other, d), "%s - %s > %d" % (other, own, d),
                       "%s - %s <= %d" % (own, other, d), "%s - %s >= %d" % (other, own, d)]
        if family == "copy":
            updates += ["%s = %s" % (own, other), "%s = %s" % (other, own),
                        "%s = %s, g = %d" % (own, other, r.randrange(4)),
                        "%s = 0, %s = %s" % (other, own, other)]
        edges = []
        for l in range(count):
            for _ in range(1 + r.randrange(2)):
                edges.append(("L%d" % l, "L%d" % r.randrange(count), r.choice(guards),
                              r.choice(["", "", "", "a!", "a?"]), r.choice(updates)))
        templates.append(_template("P%d" % p, locations, edges))
        edge_count.append(len(edges))
    return _nta(decl, templates, "system %s;" % ", ".join("P%d" % p for p in range(n))), n


def _network_session(r, family, index):
    model, n = _network(r, family)
    requests = [{"cmd": "newXMLSystem3", "args": model}]
    start = _state([0] * n, [0, 0] + [0] * n, [])
    # The initial value of g is in the model; the states below give it as the model does.
    g = int(model.split("g = ")[1].split(";")[0])
    start["vars"] = [g]
    states = [start]
    for _ in range(3):
        clocks = [0, r.choice([0, 1, 2.5, 17])] + [r.choice([0, 0, 0.5, 1, 2, 3]) for _ in range(n)]
        states.append(_state([0] * n, clocks, [g]))
    for s in states:
        requests.append(_step(s, 0, [], 10))
        for d in (0, 0.5, 1, 1.5, 2, 3, 4.5):
            p = r.randrange(n)
            requests.append(_step(s, d, [(p, r.randrange(2))], 10))
        requests.append(_step(s, r.choice([0.5, 1, 2, 3, 5]), [], 10))
        requests += _random(s, 10)
        requests.append(_horizon(s, 5))
    return {"name": "%s-%d" % (family, index), "argv": ["--seed", "1"], "requests": requests}


def _integrated_session(r, index):
    kind = r.choice(["growth", "decay", "oscillator"])
    k = r.choice([0.5, 1, 2, 3])
    if kind == "growth":
        bound = r.choice([2.5, 10, 100])
        decl, inv, v0, index_v = "hybrid clock v; clock x;", "v <= %g && v' == %g * v" % (bound, k), 1, 3
    elif kind == "decay":
        bound = r.choice([0.5, 0.1, 0.01])
        decl, inv, v0, index_v = "hybrid clock v; clock x;", "v >= %g && v' == -%g * v" % (bound, k), 1, 3
    else:
        bound = r.choice([0.25, 0.5, 0.9])
        decl, inv, v0, index_v = "hybrid clock v, w; clock x;", "w <= %g && v' == -w && w' == v" % bound, 1, 3
    guard = r.choice([0, 0.1, 0.25, 0.5])
    model = _nta(decl, [_template("P", [("L0", inv, ""), ("L1", "", "")], [("L0", "L1", "x >= %g" % guard, "", "")])],
                 "system P;")
    clocks = [0, r.choice([0, 0, 15, 1000]), 0, 0] + ([0] if kind == "oscillator" else [])
    clocks[index_v] = v0
    s = _state([0], clocks)
    horizon = r.choice([1, 3, 10])
    requests = [{"cmd": "newXMLSystem3", "args": model}, _step(s, 0, [], horizon)]
    for d in (0.1, 0.3, 0.5, 0.6, 1, 2, 2.25, 2.5):
        requests.append(_step(s, d, [(0, 0)], horizon))
    requests += _random(s, horizon) + [_horizon(s, horizon), _horizon(s, 2 * horizon)]
    return {"name": "integrated-%s-%d" % (kind, index), "argv": ["--seed", "1"], "requests": requests}


def _large_time_session(r, index):
    bound = 1 + r.randrange(6)
    guard = r.randrange(bound + 1)
    model = _nta("hybrid clock v, w; clock t;",
                 [_template("P", [("A", "v' == -w && w' == v && t <= %d" % bound, "")],
                            [("A", "A", "t >= %d" % guard, "", "t = 0")])], "system P;")
    time = r.choice([0, 15, 20, 35, 1000, 1e6, 123456.789])
    t = r.choice([0, 0, 0.3, 1, 2.5])
    s = _state([0], [0, time, min(t, bound), 1, 0])
    interval = bound + 1
    requests = [{"cmd": "newXMLSystem3", "args": model}, _step(s, 0, [], interval)]
    for d in sorted({bound - s["clocks"][2], guard - s["clocks"][2], bound, bound + 1e-9, 5.000000000000002}):
        if d >= 0:
            requests.append(_step(s, d, [(0, 0)], interval))
    requests += _random(s, interval) + [_horizon(s, interval)]
    return {"name": "large-time-%d" % index, "argv": ["--seed", "1"], "requests": requests}


def _integrated_bound_session(r, index):
    """One process in A with an invariant on integrated values (the oscillator at a tangent or a crossing
    bound, growth, decay) and B, with and without an edge; listings, plots and steps around the closed
    form's bound, under the default and tighter integration options."""
    kind = r.choice(["tangent", "oscillator", "growth", "decay"])
    if kind == "tangent":
        amplitude = r.choice([1, 2])
        inv, v0, crossing = "v' == -w && w' == v && w <= %g" % amplitude, amplitude, math.pi / 2
    elif kind == "oscillator":
        bound = r.choice([0.25, 0.5, 0.9])
        inv, v0, crossing = "v' == -w && w' == v && w <= %g" % bound, 1, math.asin(bound)
    elif kind == "growth":
        bound = r.choice([2.5, 10])
        inv, v0, crossing = "v' == v && v <= %g && w' == 0" % bound, 1, math.log(bound)
    else:
        bound = r.choice([0.5, 0.1])
        inv, v0, crossing = "v' == -v && v >= %g && w' == 0" % bound, 1, -math.log(bound)
    edges = [("A", "B", "x >= %g" % r.choice([0.25, 0.5]), "", "")] if r.randrange(2) else []
    model = _nta("hybrid clock v, w; clock x;", [_template("P", [("A", inv, ""), ("B", "", "")], edges)],
                 "system P;")
    s = _state([0], [0, r.choice([0, 0, 15]), 0, v0, 0])
    s["lim"] = {"max": 5, "strict": False}
    requests = []
    if r.randrange(2):
        requests.append({"cmd": "setOptions", "args": "--truncation-error 1e-9 --truncation-time-error 1e-9"})
    requests.append({"cmd": "newXMLSystem3", "args": model})
    for horizon in (10, 0.5 * crossing):
        requests.append(_step(s, 0, [], horizon))
        requests.append(_horizon(s, horizon))
    for d in (0.5 * crossing, 0.99 * crossing, crossing, crossing + 1e-6, 1.01 * crossing, 50):
        requests.append(_step(s, d, [], 10))
        if edges:
            requests.append(_step(s, d, [(0, 0)], 10))
    requests += _random(s, 10)
    return {"name": "integrated-bound-%s-%d" % (kind, index), "argv": ["--seed", "1"], "requests": requests}


def sessions(seed, count):
    r = _random_module(seed)
    _seeds[0] = seed * 100000
    out = []
    kinds = ["diagonal", "copy", "integer", "integrated", "large-time", "plain", "integrated-bound"]
    for i in range(count):
        kind = kinds[i % len(kinds)]
        if kind == "integrated":
            out.append(_integrated_session(r, i))
        elif kind == "large-time":
            out.append(_large_time_session(r, i))
        elif kind == "integrated-bound":
            out.append(_integrated_bound_session(r, i))
        else:
            out.append(_network_session(r, kind, i))
    return out


def _random_module(seed):
    return rnd.Random(seed)
