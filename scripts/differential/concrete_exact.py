"""Sessions of the interactive simulator where a client's values meet bounds that are not integers: invariants
that join a test of an int to a clock bound by a disjunction (either way round, strict or not, at magnitudes
from 1e-9 to 1e9), guards that do the same, differences bounded from below at non-integer constants written in
every form (as guards and as invariants), and steps one unit in the last place inside and outside strict
bounds. Each session loads one model and asks for listings, steps at the listed ends and beside them, random
steps of both semantics (each after a seed of its own) and a statistical estimate, whose runs race as
semantics 1 does.

Models are written on one line: the engine reads a model's line ends only as raw characters.
"""
import math
import random as rnd

from xml_text import escape as _xml

MAGNITUDES = [1e-9, 3.5e-5, 0.75, 2.5, 1000.5, 1000000.3, 999999999.7, 1e9]
LOWER_BOUNDS = [0.5, 1.5, 2.25, 1000000.3]


def _num(c):
    return repr(float(c))


def _model(invariant, guard, i0=0, second=None):
    """P leaves A (under `invariant`) for B (over `guard`); clocks x and y, an int i0; optionally a second
    process Q (a broadcast receiver over `second`, with P sending)."""
    inv = '<label kind="invariant">%s</label>' % _xml(invariant) if invariant else ""
    g = '<label kind="guard">%s</label>' % _xml(guard) if guard else ""
    sync = '<label kind="synchronisation">b!</label>' if second is not None else ""
    p = ('<template><name>P</name><location id="a"><name>A</name>%s</location><location id="b"><name>B</name>'
         '<label kind="exponentialrate">1</label></location><init ref="a"/><transition><source ref="a"/>'
         '<target ref="b"/>%s%s</transition></template>' % (inv, g, sync))
    q = ""
    system = "system P;"
    if second is not None:
        q = ('<template><name>Q</name><location id="c"><name>A</name></location><location id="d"><name>B</name>'
             '</location><init ref="c"/><transition><source ref="c"/><target ref="d"/><label kind="guard">%s'
             '</label><label kind="synchronisation">b?</label></transition></template>' % _xml(second))
        system = "system P, Q;"
    return "<nta><declaration>clock x, y; int i0 = %d; broadcast chan b;</declaration>%s%s<system>%s</system></nta>" % (
        i0, p, q, system)


def _state(locs, clocks, i0):
    return {"locs": locs, "vars": [i0], "fpvars": [], "clocks": clocks, "lim": {"max": 0, "strict": False}}


def _edges(parts):
    return [{"parts": [{"procnum": p, "eid": 0, "sel_vals": []}]} for p in parts]


def _step(state, delay, parts, interval):
    return {"cmd": "concreteGetSuccessor",
            "args": {"state": state, "delay": delay, "edges": _edges(parts), "interval": interval}}


_seeds = [0]


def _random(state, semantics):
    _seeds[0] += 1
    return [{"cmd": "setOptions", "args": "--seed %d" % _seeds[0]},
            {"cmd": "concreteGetRandom", "args": {"state": state, "semantics": semantics, "horizon": 10}}]


def _around(d):
    """d and the doubles one unit in the last place beside it, and a relative 1e-9 beside it."""
    out = [d, math.nextafter(d, math.inf), math.nextafter(d, -math.inf), d * (1 + 1e-9), d * (1 - 1e-9)]
    return [v for v in out if v >= 0 and math.isfinite(v)]


def _session(r, index):
    kind = r.choice(["disjunction", "guard-disjunction", "lower-bound", "lower-bound-invariant", "strict",
                     "broadcast"])
    c = r.choice(MAGNITUDES)
    i0 = r.randrange(3)
    strict = r.randrange(2) == 0
    op = " < " if strict else " <= "
    parts = [0]
    second = None
    if kind == "disjunction":
        bound = "x" + op + _num(c)
        test = "i0 != %d" % r.randrange(3)
        invariant = test + " || " + bound if r.randrange(2) else bound + " || " + test
        guard = "x >= " + _num(c / 2)
        x = r.choice([0, c / 3, c * (1 - 1e-9), math.nextafter(c, 0)])
    elif kind == "guard-disjunction":
        invariant = "x <= " + _num(2 * c)
        guard = "i0 == %d || x >%s %s" % (r.randrange(3), "" if strict else "=", _num(c))
        x = r.choice([0, c / 3])
    elif kind in ("lower-bound", "lower-bound-invariant"):
        k = r.choice(LOWER_BOUNDS)
        k_, n_ = _num(k), _num(-k)
        forms = ["x - y >= K", "x - y > K", "K <= x - y", "K < x - y", "N >= y - x", "N > y - x", "y - x <= N",
                 "y - x < N", "x >= y + K", "x > y + K", "x - K >= y", "y + K <= x", "y < x - K",
                 "x - y - K >= 0", "0 < x - y - K", "-y + x > K", "!(x - y - K < 0)"]
        if kind == "lower-bound-invariant":
            forms = [f for f in forms if f not in ("x >= y + K", "x > y + K", "x - K >= y")]
        form = r.choice(forms).replace("K", k_).replace("N", n_)
        if kind == "lower-bound":
            invariant, guard = "y' == 0", form
            x = r.choice([0, k / 2, k + 3])
        else:
            invariant, guard = form + " && x' == 0", ""
            x = k + 3
        c = k
    elif kind == "strict":
        invariant = "x < " + _num(c)
        guard = "x > " + _num(c / 2)
        x = r.choice([0, 0.1, c / 3]) if c > 0.1 else 0
    else:
        invariant, guard = "", "x >= 0"
        second = "y > " + _num(c)
        x = 0
        parts = [0, 1]
    model = _model(invariant, guard, i0, second)
    n = 2 if second is not None else 1
    clocks = [0, 0, x, r.choice([0, 0.25]) if kind != "broadcast" else r.choice([0, c / 3])]
    state = _state([0] * n, clocks, i0)
    interval = r.choice([10, 3, 1e10])
    requests = [{"cmd": "newXMLSystem3", "args": model}, _step(state, 0, [], interval)]
    # Steps at the crossings by hand and beside them, with and without the edge.
    crossings = [abs(c - x), abs(c - x) / 2, abs(c / 2 - x), 1.0, 0.31]
    for d in crossings:
        for v in _around(d):
            requests.append(_step(state, v, [], interval))
            requests.append(_step(state, v, parts, interval))
            if second is not None:
                requests.append(_step(state, v, [0], interval))
    for semantics in (0, 1):
        requests += _random(state, semantics)
    if second is None:
        requests.append({"cmd": "modelCheck", "args": "Pr[<=5](<> P.B)"})
    return {"name": "%s-%d" % (kind, index), "argv": ["--seed", "1"], "requests": requests}


def sessions(seed, count):
    r = rnd.Random(seed)
    _seeds[0] = seed * 100000
    return [_session(r, i) for i in range(count)]
