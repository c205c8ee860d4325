"""Statistical queries whose answers a closed form decides, over the shapes where simulated runs meet bounds,
predicates and filters at points that rounding or integration only approach:

- chains of locations left at decimal times (k/10, k/100): each invariant bounds a clock by the time its
  edge's guard (written either way round) needs, over clocks that resets restart or not, now and then
  beside a process ticking at a decimal period; every run reaches the chain's end;
- step bounds whose last delay has no end (a location without invariant or edge), with predicates that
  hold at some instant of it or at none;
- comparisons of two probabilities and MITL atoms, in the written forms of compiled comparisons (x - c op 0,
  -x op -c, c - x op 0, negations, inequalities, implications), on a deterministic run;
- equalities on an integrated value (sin t, e^-t) crossed within long integration steps, at values off any
  grid, and filtered simulations of hybrid models without edges;
- estimates at the least alpha the options take;
- sums and multiples of clocks (rates 0, 1 and 2, with an integer) met between two steps of a run, in `<>`,
  `[]` and filters; guards on differences frozen at decimals that sums of delays reach, in their written
  forms, also by rates 0, 1 and 2 where either clock is still 0 as the equal rates begin; inequalities of
  clocks observed by simulations and expectations;
- transitions due exactly at the time bound (two at the same instant) beside a process stepping at a decimal
  period, whose sums round the time a hair off the bound, under time and clock bounds, filters and E;
- windows and points between steps of values of clocks inside exists and forall over a dynamic template's
  live instances and over a static range, and of static sums of clocks, in every written form and order.

Each session sets the engine's seed before every query and lists per request the answer the closed form
gives ("expected": ["runs", fraction] or ["status", letter]), for scripts/differential/explain.py."""
import math
import random

from xml_text import edge_labels
from xml_text import location as _location


def _edge(source, target, guard="", sync="", update=""):
    return '<transition><source ref="%s"/><target ref="%s"/>%s</transition>' % (
        source, target, edge_labels(guard, sync, update))


def _template(name, locations, edges, init, declaration=""):
    decl = "<declaration>%s</declaration>" % declaration if declaration else ""
    return "<template><name>%s</name>%s%s<init ref=\"%s\"/>%s</template>" % (
        name, decl, "".join(locations), init, "".join(edges))


def _nta(declaration, templates, system):
    return "<nta><declaration>%s</declaration>%s<system>%s</system></nta>" % (
        declaration, "".join(templates), system)


def decimal_chain(r):
    """A chain at decimal bounds: (model, query, expected)."""
    denominator = r.choice([10, 100])
    digits = "%.1f" if denominator == 10 else "%.2f"
    length = r.randint(1, 5)
    clocks = {"x": 0, "y": 0}  # in hundredths
    locations, edges = [], []
    for k in range(length):
        clock = r.choice(["x", "y"])
        delay = r.randint(1, 3 * denominator) * (100 // denominator)
        at = clocks[clock] + delay
        for c in clocks:
            clocks[c] += delay
        bound = digits % (at / 100.0)
        guard = "%s >= %s" % (clock, bound) if r.random() < 0.5 else "%s <= %s" % (bound, clock)
        reset = r.choice(["", "", "x", "y"])
        if reset:
            clocks[reset] = 0
        locations.append(_location("l%d" % k, "L%d" % k, "%s <= %s" % (clock, bound)))
        edges.append(_edge("l%d" % k, "l%d" % (k + 1), guard, "", "%s = 0" % reset if reset else ""))
    locations.append(_location("l%d" % length, "L%d" % length))
    templates = [_template("P", locations, edges, "l0")]
    system = "system P;"
    if r.random() < 0.5:
        period = "%.2f" % (r.randint(1, 100) / 100.0) if r.random() < 0.5 else "%.3f" % (r.randint(5, 305) / 1000.0)
        templates.append(_template("Q", [_location("q0", "Q0", "z <= " + period)],
                                   [_edge("q0", "q0", "z >= " + period, "", "z = 0")], "q0", "clock z;"))
        system = "system P, Q;"
    model = _nta("clock x, y;", templates, system)
    return model, [("Pr[<=100](<> P.L%d)" % length, ["runs", 1.0])]


# The deterministic run of STEPPING: x is the time; at 1 P moves from A to B (k = 1, y reset), at 2.5 to C
# (k = 2, u reset), where y stops; w runs at rate 2; C has no invariant and no edge.
STEPPING = _nta(
    "clock x, y, w, u; int k = 0;",
    [_template("P", [_location("a", "A", "x <= 1 && w' == 2"), _location("b", "B", "x <= 2.5 && w' == 2"),
                     _location("c", "C", "y' == 0 && w' == 2")],
               [_edge("a", "b", "x >= 1", "", "k = 1, y = 0"), _edge("b", "c", "x >= 2.5", "", "k = 2, u = 0")],
               "a")],
    "system P;")


def stepping_state(t, after):
    """The values of STEPPING's run at time t; at a switching time `after` picks the state after it."""
    s = {"x": t, "y": t, "w": 2 * t, "u": t, "k": 0, "loc": "A"}
    if t < 1 or (t == 1 and not after):
        return s
    s.update(y=t - 1, k=1, loc="B")
    if t < 2.5 or (t == 2.5 and not after):
        return s
    s.update(y=1.5, u=t - 2.5, k=2, loc="C")
    return s


VALUES = {"x": lambda s: s["x"], "y": lambda s: s["y"], "w - x": lambda s: s["w"] - s["x"],
          "x - u": lambda s: s["x"] - s["u"],
          # Sums and multiples of clocks at rates 0 (y in C), 1 and 2 (w), with the integer k.
          "x + y + k": lambda s: s["x"] + s["y"] + s["k"], "2 * y": lambda s: 2 * s["y"],
          "w + u - k": lambda s: s["w"] + s["u"] - s["k"], "x / 2 + y": lambda s: s["x"] / 2 + s["y"],
          "2 * x - w": lambda s: 2 * s["x"] - s["w"], "y * 3 - x": lambda s: 3 * s["y"] - s["x"]}
CONSTANTS = [-1, 0.3, 0.7, 1, 1.3, 1.8, 2.2, 2.5, 2.7, 4.1]
OPS = {"<": lambda a, b: a < b, "<=": lambda a, b: a <= b, ">": lambda a, b: a > b, ">=": lambda a, b: a >= b,
       "!=": lambda a, b: a != b, "==": lambda a, b: a == b}
REVERSED = {"<": ">", "<=": ">=", ">": "<", ">=": "<=", "!=": "!=", "==": "=="}


def _number(c):
    return ("%.1f" % c) if c != int(c) else "%d" % c


def stepping_atom(r):
    """(text, holds(state), constants where it may change as (name, c))."""
    kind = r.randrange(4)
    if kind == 0:
        j = r.randrange(3)
        op = r.choice(["==", "!=", "<", ">="])
        return "k %s %d" % (op, j), (lambda s: OPS[op](s["k"], j)), []
    if kind == 1:
        where = r.choice("ABC")
        return "P." + where, (lambda s: s["loc"] == where), []
    name = r.choice(list(VALUES))
    c = r.choice(CONSTANTS)
    op = r.choice(list(OPS))
    value = VALUES[name]

    def holds(s):
        v = value(s)
        return OPS[op](c if abs(v - c) < 1e-12 else v, c)
    form = r.randrange(5)
    n = _number(c)
    if form == 1:
        text = "%s - %s %s 0" % (name, n, op)
    elif form == 2:
        text = "-(%s) %s %s" % (name, REVERSED[op], _number(-c))
    elif form == 3:
        text = "%s - (%s) %s 0" % (n, name, REVERSED[op])
    elif form == 4 and op in ("<", "<=", ">", ">="):
        negated = {"<": ">=", "<=": ">", ">": "<=", ">=": "<"}[op]
        text = "!(%s %s %s)" % (name, negated, n)
    else:
        text = "%s %s %s" % (name, op, n)
    return text, holds, [(name, c)]


def stepping_predicate(r, depth):
    if depth <= 0 or r.random() < 0.35:
        return stepping_atom(r)
    k = r.randrange(4)
    t1, f1, c1 = stepping_predicate(r, depth - 1)
    if k == 0:
        return "!(%s)" % t1, (lambda s: not f1(s)), c1
    t2, f2, c2 = stepping_predicate(r, depth - 1)
    if k == 1:
        return "(%s && %s)" % (t1, t2), (lambda s: f1(s) and f2(s)), c1 + c2
    if k == 2:
        return "(%s || %s)" % (t1, t2), (lambda s: f1(s) or f2(s)), c1 + c2
    return "(%s imply %s)" % (t1, t2), (lambda s: (not f1(s)) or f2(s)), c1 + c2


def stepping_truth(holds, cuts, bound, some):
    """Whether the predicate holds somewhere (some) or everywhere on the run up to `bound`: on the open
    pieces between the times where it may change and at those times, before and after a switch there."""
    times = {0.0, 1.0, 2.5, bound}
    for name, c in cuts:
        g = lambda t: VALUES[name](stepping_state(t, True)) - c
        for a, b in ((0.0, 1.0), (1.0, 2.5), (2.5, bound)):
            lo_v = VALUES[name](stepping_state(a, True)) - c
            hi_v = VALUES[name](stepping_state(b, False)) - c
            # Every value of STEPPING is linear on each piece.
            if lo_v == 0:
                times.add(a)
            if hi_v == 0:
                times.add(b)
            if (lo_v < 0) != (hi_v < 0) and lo_v != 0 and hi_v != 0:
                times.add(a + (b - a) * lo_v / (lo_v - hi_v))
    times = sorted(t for t in times if t <= bound)
    seen = []
    for a, b in zip(times, times[1:]):
        seen.append(holds(stepping_state((a + b) / 2, False)))
    for t in times:
        seen.append(holds(stepping_state(t, False)))
        seen.append(holds(stepping_state(t, True)))
    return any(seen) if some else all(seen)


def stepping_queries(r):
    out = []
    for _ in range(4):
        text, f, cuts = stepping_predicate(r, r.randrange(3))
        some = r.random() < 0.5
        steps = r.randint(1, 3)
        end = {1: 1.0, 2: 2.5, 3: 100.0}[steps]
        truth = stepping_truth(f, cuts, end, some)
        out.append(("Pr[#<=%d](%s %s)" % (steps, "<>" if some else "[]", text), ["runs", 1.0 if truth else 0.0]))
    sides = []
    for _ in range(2):
        text, f, cuts = stepping_predicate(r, r.randrange(3))
        some = r.random() < 0.5
        sides.append(("Pr[<=5](%s %s)" % ("<>" if some else "[]", text), stepping_truth(f, cuts, 5.0, some)))
    out.append(("%s >= %s" % (sides[0][0], sides[1][0]), ["status", "T" if sides[0][1] or not sides[1][1] else "F"]))
    # MITL: the run is observed at 0 in A, after the transitions at 1 and 2.5, and before C's endless delay.
    # A filter accepts the runs that reach its predicate.
    text, f, cuts = stepping_predicate(r, r.randrange(3))
    out.append(("simulate[<=5; 2]{x} : %s" % text, ["status", "T" if stepping_truth(f, cuts, 5.0, True) else "F"]))
    text, f, _ = stepping_predicate(r, r.randrange(3))
    observed = [stepping_state(0, False), stepping_state(1, True), stepping_state(2.5, True)]
    some = r.random() < 0.5
    truth = any(f(s) for s in observed) if some else all(f(s) for s in observed)
    out.append(("Pr (%s[0,5] (%s))" % ("<>" if some else "[]", text), ["runs", 1.0 if truth else 0.0]))
    return STEPPING, out


def sum_queries(r):
    """A sum or a multiple of clocks met between two steps: x runs to a decimal bound a in A and is reset into
    B; g is the time; y stops in A and runs in B. In B (after a), x + g = 2t - a, 2x = 2(t - a), x + y = t - a +
    ..., each met at the instant the closed form gives, never at a step of the run."""
    a = r.randint(1, 15) / 10.0
    model = _nta("clock x, g, y; int k = 0;",
                 [_template("P", [_location("a", "A", "x <= %s && y' == 0" % _number(a)), _location("b", "B")],
                            [_edge("a", "b", "x >= %s" % _number(a), "", "x = 0, k = 1")], "a")],
                 "system P;")
    # Each value on [0, a] in A and on (a, 3] in B, as functions of the time.
    values = {
        "x + g": (lambda t: 2 * t, lambda t: 2 * t - a),
        "2 * x": (lambda t: 2 * t, lambda t: 2 * (t - a)),
        "x + y + k": (lambda t: t, lambda t: 2 * (t - a) + 1),
        "g * 2 - x / 2": (lambda t: 1.5 * t, lambda t: 2 * t - (t - a) / 2),
        "3 * y - g": (lambda t: -t, lambda t: 3 * (t - a) - t),
    }
    out = []
    for _ in range(4):
        name = r.choice(list(values))
        before, after = values[name]
        # A value the run passes in B, off its steps.
        t0 = round(r.uniform(a + 0.05, 2.9), 2)
        c = round(after(t0), 2)
        op = r.choice(["==", "!=", ">=", "<=", ">", "<"])
        pieces = [(0.0, a, before), (a, 3.0, after)]

        def somewhere(test):
            for lo, hi, f in pieces:
                if test(f(lo)) or test(f(hi)):
                    return True
                if (f(lo) - c) * (f(hi) - c) < 0 and test(c):
                    return True
                if test(f((lo + hi) / 2)):
                    return True
            return False
        if op == "==":
            reach = somewhere(lambda v: abs(v - c) < 1e-9)
            every = False
        elif op == "!=":
            reach = True
            every = not somewhere(lambda v: abs(v - c) < 1e-9)
        else:
            test = OPS[op]
            reach = somewhere(lambda v: test(v, c) or (abs(v - c) < 1e-9 and op in ("<=", ">=")))
            negated = {"<": ">=", "<=": ">", ">": "<=", ">=": "<"}[op]
            every = not somewhere(lambda v: OPS[negated](v, c) or (abs(v - c) < 1e-9 and negated in ("<=", ">=")))
        some = r.random() < 0.6
        text = "%s %s %s" % (name, op, _number(c) if c == int(c) else "%.2f" % c)
        if some and r.random() < 0.3:
            out.append(("simulate[<=3; 2]{x} : %s" % text, ["status", "T" if reach else "F"]))
        else:
            q = "Pr[<=3](%s %s)" % ("<>" if some else "[]", text)
            out.append((q, ["runs", 1.0 if (reach if some else every) else 0.0]))
    return model, out


def frozen_difference(r):
    """A guard on a difference frozen at a decimal that sums of delays reach: x and w run to a, w stops while x
    runs to b, and the guard into the last location bounds x - w = b - a (written in one of its forms). Every
    run reaches the last location."""
    a = r.randint(1, 150)
    b = a + r.randint(1, 150)
    end = b + r.randint(1, 60)
    c = (b - a) / 100.0
    cs = "%.2f" % c
    form = r.choice(["x - w <= %s" % cs, "w - x >= -%s" % cs, "x <= w + %s" % cs, "x - %s <= w" % cs,
                     "!(x - w > %s)" % cs, "x - w == %s" % cs, "w + %s >= x" % cs])
    locations = [_location("l0", "L0", "x <= %.2f" % (a / 100.0)),
                 _location("l1", "L1", "x <= %.2f && w' == 0" % (b / 100.0)),
                 _location("l2", "L2", "x <= %.2f" % (end / 100.0)), _location("l3", "L3")]
    edges = [_edge("l0", "l1", "x >= %.2f" % (a / 100.0)), _edge("l1", "l2", "x >= %.2f" % (b / 100.0)),
             _edge("l2", "l3", "x >= %.2f && %s" % (end / 100.0, form))]
    model = _nta("clock x, w;", [_template("P", locations, edges, "l0")], "system P;")
    return model, [("Pr[<=5](<> P.L3)", ["runs", 1.0])]


def frozen_by_rates(r):
    """A guard on a difference of x and w frozen by any rates: three stretches end at decimal values of the time
    g, x and w run at rates from {0, 1, 2} in each, at one rate in the last, where either may still be 0 as it
    begins (one of them stopped until then); the guard into L3 bounds the value x - w holds there (in
    hundredths, written in one of its forms). Every run reaches L3."""
    ends = sorted(r.sample(range(1, 3000), 3))
    rates = [[r.randrange(3), r.randrange(3)] for _ in range(2)]
    stopped = r.randrange(3)  # 0: x stopped before the last stretch, 1: w, 2: neither
    if stopped < 2:
        rates[0][stopped] = rates[1][stopped] = 0
    last = r.randrange(3)
    rates.append([last, last])
    held, start = 0, 0
    for (rx, rw), end in zip(rates, ends):
        held += (rx - rw) * (end - start)
        start = end

    def dec(h):
        return "%s%d.%02d" % ("-" if h < 0 else "", abs(h) // 100, abs(h) % 100)

    c = "(%s)" % dec(held) if held < 0 else dec(held)
    m = "(%s)" % dec(-held) if -held < 0 else dec(-held)
    form = r.choice(["x - w <= %s" % c, "x - w >= %s" % c, "x - w == %s" % c, "w - x >= %s" % m,
                     "w - x <= %s" % m, "x <= w + %s" % c, "w + %s >= x" % c])

    def rate(clock, k):
        return "" if k == 1 else " && %s' == %d" % (clock, k)

    locations = [_location("l%d" % s, "L%d" % s, "g <= %s%s%s" % (dec(ends[s]), rate("x", rates[s][0]),
                                                               rate("w", rates[s][1]))) for s in range(3)]
    locations.append(_location("l3", "L3"))
    edges = [_edge("l0", "l1", "g >= %s" % dec(ends[0])), _edge("l1", "l2", "g >= %s" % dec(ends[1])),
             _edge("l2", "l3", "g >= %s && %s" % (dec(ends[2]), form))]
    model = _nta("clock x, w, g;", [_template("P", locations, edges, "l0")], "system P;")
    return model, [("Pr[<=%d](<> P.L3)" % (ends[2] // 100 + 2), ["runs", 1.0])]


OBSERVED = _nta("clock x, g;", [_template("P", [_location("a", "A", "x <= 1"), _location("b", "B")],
                                         [_edge("a", "b", "x >= 1", "", "x = 0")], "a")], "system P;")


def observed_inequalities(r):
    """Inequalities of clocks observed by simulations and expectations: x is 1 where A's delay ends."""
    text = r.choice(["x != 1", "!(x == 1)", "x - g != 0", "1 != x", "x != 2"])
    return OBSERVED, [("simulate[<=3; 1]{%s}" % text, ["status", "T"]),
                      ("E[<=3; 5](max: %s)" % text, ["max", 1.0]), ("E[<=3; 5](min: %s)" % text, None)]


ENDLESS = _nta("clock x, y;", [_template("P", [_location("a", "A", "y' == 0")], [], "a")], "system P;")


def endless_queries(r):
    """Predicates over a delay without end: x = t, y = 0 for ever."""
    out = []
    for _ in range(4):
        c = r.choice([-1, -0.5, 0, 0.5, 2.5, 7])
        op = r.choice(list(OPS))
        clock = r.choice(["x", "y", "x - y"])
        values = [0.0] if clock == "y" else None
        # x and x - y run through [0, infinity); y stays 0.
        if values is None:
            reach = {"<": c > 0, "<=": c >= 0, ">": True, ">=": True, "!=": True, "==": c >= 0}[op]
            every = {"<": False, "<=": False, ">": c < 0, ">=": c <= 0, "!=": c < 0, "==": False}[op]
        else:
            reach = every = OPS[op](0.0, c)
        some = r.random() < 0.5
        truth = reach if some else every
        q = "Pr[#<=%d](%s %s %s %s)" % (r.randint(1, 4), "<>" if some else "[]", clock, op, _number(c))
        if r.random() < 0.3:
            q += " >= 0.5"
            out.append((q, ["status", "T" if truth else "F"]))
        else:
            out.append((q, ["runs", 1.0 if truth else 0.0]))
    return ENDLESS, out


HYBRID = [
    ("clock x; clock y = 0.0;", "y' == cos(x)", math.sin),
    ("clock x; clock y = 0.0; clock v = 1.0;", "y' == v && v' == -y", math.sin),
    ("clock x; clock y = 1.0;", "y' == -y", lambda t: math.exp(-t)),
    ("clock x; clock y = 0.0;", "y' == 2 * x", lambda t: t * t),
]


def hybrid_queries(r):
    decl, rate, value = r.choice(HYBRID)
    model = _nta(decl, [_template("P", [_location("a", "A", rate)], [], "a")], "system P;")
    grid = [value(3.0 * k / 30000) for k in range(30001)]
    out = []
    for _ in range(3):
        c = round(r.uniform(0.02, 1.3), 3)
        if min(abs(c - 1), abs(c - max(grid)), abs(c - min(grid))) < 5e-3:
            continue
        met = min(grid) <= c <= max(grid)
        out.append(("Pr[<=3](<> y == %.3f)" % c, ["runs", 1.0 if met else 0.0]))
        out.append(("Pr[<=3]([] y != %.3f)" % c, ["runs", 0.0 if met else 1.0]))
    bound = r.choice([1, 2])
    high = max(value(bound * k / 20000) for k in range(20001))
    c = round(r.uniform(0.05, 1.2 * high + 0.1), 3)
    if abs(c - high) > 1e-2:
        out.append(("simulate[<=%d; 1]{y} : y >= %.3f" % (bound, c), ["status", "T" if high >= c else "F"]))
    return model, out


COIN = _nta("clock c;", ['<template><name>Coin</name><location id="s"><name>Start</name><label kind="invariant">'
                         'c &lt;= 1</label></location><location id="h"><name>Heads</name></location><location '
                         'id="t"><name>Tails</name></location><branchpoint id="b"/><init ref="s"/><transition>'
                         '<source ref="s"/><target ref="b"/></transition><transition><source ref="b"/><target '
                         'ref="h"/><label kind="probability">1</label></transition><transition><source ref="b"/>'
                         '<target ref="t"/><label kind="probability">1</label></transition></template>'],
            "system Coin;")


def least_alpha(r):
    runs = r.choice(["", "; 5", "; 7", "; 40"])
    return COIN, [("Pr[<=3%s](<> Coin.Heads)" % runs, None)], "--alpha 1e-99"


def due_at_bound(r):
    """P leaves A for B at a (k = 5) and B for C at once (k = 7); Z resets only its own clock every period."""
    a = r.choice([1, 2, 3, 5])
    period = "%.2f" % (r.randint(3, 99) / 100.0)
    model = _nta("clock x; int k = 0;",
                 [_template("P", [_location("a", "A", "x <= %d" % a), _location("b", "B", "x <= %d" % a),
                                  _location("c", "C")],
                            [_edge("a", "b", "x >= %d" % a, "", "k = 5"), _edge("b", "c", "x >= %d" % a, "", "k = 7")],
                            "a"),
                  _template("Z", [_location("z0", "Z0", "z <= " + period)],
                            [_edge("z0", "z0", "z >= " + period, "", "z = 0")], "z0", "clock z;")],
                 "system P, Z;")
    out = [("Pr[<=%d](<> P.B)" % a, ["runs", 1.0]), ("Pr[<=%d](<> P.C)" % a, ["runs", 1.0]),
           ("Pr[<=%d]([] k == 0)" % a, ["runs", 0.0]), ("Pr[x<=%d](<> k == 7)" % a, ["runs", 1.0]),
           ("simulate[<=%d; 2]{k} : P.C" % a, ["status", "T"]), ("E[<=%d; 4](max: k)" % a, None)]
    if a > 1:
        out.append(("Pr[<=%d](<> k != 0)" % (a - 1), ["runs", 0.0]))
    return model, out


# A Worker lives from 1 to 4 (c = t - 1); the run steps at 1, 2 and 4 only; g = t - 1 from 1 on.
SPAWNED = ('<nta><declaration>clock g; int n = 0; const double LF[1] = {3.0}; dynamic Worker(const int i);'
           '</declaration><template><name>Main</name><location id="m0"><name>M0</name><label kind="invariant">'
           'g &lt;= 1</label></location><location id="m1"><name>M1</name></location><init ref="m0"/><transition>'
           '<source ref="m0"/><target ref="m0"/><label kind="guard">g &gt;= 1 &amp;&amp; n &lt; 1</label><label '
           'kind="assignment">spawn Worker(n), g = 0, n++</label></transition><transition><source ref="m0"/>'
           '<target ref="m1"/><label kind="guard">g &gt;= 1 &amp;&amp; n &gt;= 1</label></transition></template>'
           '<template><name>Worker</name><parameter>const int i</parameter><declaration>clock c;</declaration>'
           '<location id="w0"><name>W0</name><label kind="invariant">c &lt;= LF[i]</label></location><init '
           'ref="w0"/><transition><source ref="w0"/><target ref="w0"/><label kind="guard">c &gt;= LF[i]</label>'
           '<label kind="assignment">exit()</label></transition></template><system>M = Main(); system M;</system>'
           '</nta>')
# W(0).c = W(1).c = g = t; steps at 3 and 4 only.
SUMMED = ('<nta><declaration>clock g; typedef int[0,1] id_t;</declaration><template><name>W</name><parameter>'
          'const id_t i</parameter><declaration>clock c;</declaration><location id="w0"><name>W0</name><label '
          'kind="invariant">c &lt;= 3 + i</label></location><location id="w1"><name>W1</name></location><init '
          'ref="w0"/><transition><source ref="w0"/><target ref="w1"/><label kind="guard">c &gt;= 3 + i</label>'
          '</transition></template><system>system W;</system></nta>')
# Values as (text, slope, offset) in the time t.
WORKER_FORMS = [("w.c", 1, -1), ("2*w.c", 2, -2), ("w.c / 2", 0.5, -0.5), ("w.c + w.c", 2, -2),
                ("w.c + g", 2, -2), ("w.c * 2", 2, -2), ("w.c - g + w.c", 1, -1)]
INSTANCE_FORMS = [("W(i).c", 1, 0), ("2 * W(i).c", 2, 0), ("W(i).c + g", 2, 0)]
SUM_FORMS = [("(sum (i : id_t) W(i).c)", 2, 0), ("(sum (i : id_t) W(i).c) / 2", 1, 0),
             ("2 * (sum (i : id_t) W(i).c) - g", 3, 0), ("(sum (i : id_t) (W(i).c + g))", 4, 0)]


def quantified_windows(r):
    """Windows of time [t0, t0 + w] (or points) of quantified values, off every step, in written forms."""
    shape = r.randrange(3)
    model = SPAWNED if shape == 0 else SUMMED
    out = []
    for _ in range(4):
        alive = True
        if shape == 0:
            forms = WORKER_FORMS
            if r.random() < 0.25:
                t0, alive = r.choice([0.05 + r.randint(0, 60) / 100.0, 4.1 + r.randint(0, 60) / 100.0]), False
            else:
                t0 = r.choice([1.05, 2.05]) + r.randint(0, 70) / 100.0
        else:
            forms = INSTANCE_FORMS if shape == 1 else SUM_FORMS
            t0 = 0.05 + r.randint(0, 250) / 100.0
        text, slope, offset = r.choice(forms)
        point = r.random() < 0.25
        t1 = t0 if point else t0 + r.choice([0.01, 0.02, 0.05, 0.2])
        a, b = ("%.10g" % (slope * t0 + offset)), ("%.10g" % (slope * t1 + offset))

        def bound(lower, c):
            op, rev = (">=", "<=") if lower else ("<=", ">=")
            form = r.randrange(4)
            if form == 1:
                return "%s - %s %s 0" % (text, c, op)
            if form == 2:
                return "%s - (%s) %s 0" % (c, text, rev)
            if form == 3:
                return "-(%s) %s %s" % (text, rev, "%.10g" % -float(c))
            return "%s %s %s" % (text, op, c)
        if point:
            window = "%s == %s" % (text, a)
        else:
            parts = [bound(True, a), bound(False, b)]
            r.shuffle(parts)
            window = " && ".join(parts)
        if shape == 0:
            some, every = "exists (w : Worker) (%s)" % window, "forall (w : Worker) (!(%s))" % window
        elif shape == 1:
            some, every = "exists (i : id_t) (%s)" % window, "forall (i : id_t) (!(%s))" % window
        else:
            some, every = "(%s)" % window, "!(%s)" % window
        out.append(("Pr[<=5](<> %s)" % some, ["runs", 1.0 if alive else 0.0]))
        out.append(("Pr[<=5]([] %s)" % every, ["runs", 0.0 if alive else 1.0]))
        if r.random() < 0.3:
            out.append(("simulate[<=5; 2]{g} : %s" % some, ["status", "T" if alive else "F"]))
    return model, out


def sessions(seed, count):

    r = random.Random(seed)
    result = []
    for n in range(count):
        kind = r.randrange(15)
        options = ""
        if kind == 13:
            model, qs = due_at_bound(r)
        elif kind == 14:
            model, qs = quantified_windows(r)
        elif kind == 10:
            model, qs = sum_queries(r)
        elif kind == 11:
            model, qs = frozen_difference(r) if r.randrange(2) else frozen_by_rates(r)
        elif kind == 12:
            model, qs = observed_inequalities(r)
        elif kind < 4:
            model, qs = decimal_chain(r)
        elif kind < 6:
            model, qs = stepping_queries(r)
        elif kind < 7:
            model, qs = endless_queries(r)
        elif kind < 9:
            model, qs = hybrid_queries(r)
        else:
            model, qs, options = least_alpha(r)
        engine_seed = r.randrange(1, 1 << 30)
        requests = [{"cmd": "newXMLSystem3", "args": model},
                    {"cmd": "setOptions", "args": ("--seed %d %s" % (engine_seed, options)).strip()}]
        expected = [None, None]
        for q, check in qs:
            requests.append({"cmd": "setOptions", "args": ("--seed %d %s" % (engine_seed, options)).strip()})
            requests.append({"cmd": "modelCheck", "args": q})
            expected += [None, check]
        result.append({"name": "closed_form_runs-%d-%d" % (seed, n), "argv": [], "requests": requests,
                       "expected": expected})
    return result
