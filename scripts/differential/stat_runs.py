"""Random statistical queries over random small models: probability estimates of reaching and of keeping
predicates that mix clock bounds, equalities and windows of one point, integers and locations; hypothesis
tests; the largest value of a clock or an integrated value; and simulations. Models are timed automata with
uniform delays (one or two processes, resets, an integer counter) or hybrid ones (a value integrated with a
rate of the time, of itself or of a square root whose domain ends at an invariant's bound, and an urgent
edge whose guard is a band of it). Each session sets the engine's seed first, so both builds draw the same
runs. A hybrid model has one run, known in closed form: each session lists, per request, the answer that
closed form gives where it is decided ("expected"), so that a changed reply can be told a mend or a fault
(scripts/differential/explain.py)."""
import math
import random

from xml_text import edge_labels
from xml_text import escape as _xml
from xml_text import location as _location

TIMED_CONSTANTS = [0.5, 1, 1.3, 2, 2.5, 3, 4]


def _edge(source, target, guard="", sync="", update=""):
    return '<transition><source ref="%s"/><target ref="%s"/>%s</transition>' % (
        source, target, edge_labels(guard, sync, update))


def _template(name, locations, edges, init):
    return "<template><name>%s</name>%s<init ref=\"%s\"/>%s</template>" % (
        name, "".join(locations), init, "".join(edges))


def timed_model(r):
    """P cycles A -> B -> A with uniform delays, resetting y and counting in k; Q, when present, moves once."""
    a_hi = r.choice([2, 3, 4])
    a_lo = r.choice([0, 1, a_hi - 1])
    b_hi = r.choice([1, 2, 3])
    p = _template("P", [_location("a", "A", "x <= %d" % a_hi), _location("b", "B", "y <= %d" % b_hi)],
                  [_edge("a", "b", "x >= %d" % a_lo, "", "y = 0, k = k + 1"),
                   _edge("b", "a", "y >= %d" % r.choice([0, 1]), "", "x = 0" if r.random() < 0.5 else "")],
                  "a")
    templates = [p]
    system = "system P;"
    if r.random() < 0.4:
        templates.append(_template("Q", [_location("c", "C", "z <= 3"), _location("d", "D")],
                                   [_edge("c", "d", "z >= %s" % r.choice([1, 2, 2.5]))], "c"))
        system = "system P, Q;"
    return "<nta><declaration>clock x, y, z; int k = 0;</declaration>%s<system>%s</system></nta>" % (
        "".join(templates), system)


def timed_atom(r):
    kind = r.randrange(6)
    c = r.choice(TIMED_CONSTANTS)
    v = r.choice(["x", "y", "z", "x - y"])
    if kind == 0:
        return "%s %s %s" % (v, r.choice(["<", "<=", ">", ">="]), c)
    if kind == 1:
        return "%s == %s" % (v, c)
    if kind == 2:
        return "%s >= %s && %s <= %s" % (v, c, v, c)
    if kind == 3:
        return "k %s %d" % (r.choice(["==", "!=", ">=", "<"]), r.randrange(3))
    if kind == 4:
        return r.choice(["P.A", "P.B"])
    return "%s != %s" % (v, c)


HYBRID_RATES = [
    # (declarations, rate of y, invariant, value range of y for bands, y as a function of the time)
    ("clock t; clock y = 1.0;", "y' == 2 * t", "", (1, 10), lambda t: 1 + t * t),
    ("clock t; clock y = 0.2;", "y' == exp(-t)", "", (0.2, 1.2), lambda t: 1.2 - math.exp(-t)),
    ("clock t; clock y = 20.0;", "y' == 0.5 * (30 - y)", "", (20, 28), lambda t: 30 - 10 * math.exp(-t / 2)),
    ("clock t; clock y = 1.0;", "y' == -y", "", (0.05, 1), lambda t: math.exp(-t)),
    ("clock t; clock y = 1.0; clock x;", "y' == sqrt(1 - x)", "x <= 1", (1, 1.66),
     lambda t: 1 + 2.0 / 3 * (1 - max(0.0, 1 - t) ** 1.5)),
]


class HybridRun:
    """The one run of a hybrid model in closed form: y(t) in A until the edge fires (at `fires`, or never),
    then y held in B."""

    def __init__(self, y, fires):
        self.y = y
        self.fires = fires

    def state(self, t, after):
        moved = self.fires is not None and (t > self.fires or (t == self.fires and after))
        return {"t": t, "y": self.y(min(t, self.fires) if moved else t), "B": moved}


def first_time(y, low, high, bound):
    """The first time in [0, bound] at which y(t) lies in [low, high], by a fine scan and bisection."""
    def inside(t):
        return low <= y(t) <= high
    if inside(0):
        return 0.0
    steps = 20000
    for k in range(1, steps + 1):
        t = bound * k / steps
        if inside(t):
            lo, hi = bound * (k - 1) / steps, t
            for _ in range(100):
                m = (lo + hi) / 2
                lo, hi = (lo, m) if inside(m) else (m, hi)
            return hi
    return None


def hybrid_model(r):
    decl, rate, bound, (lo, hi), y = r.choice(HYBRID_RATES)
    invariant = rate if not bound else "%s && %s" % (bound, rate)
    a = lo + (hi - lo) * r.random() * 0.8
    b = a + (hi - lo) * r.choice([0.02, 0.1, 0.3])
    edges = []
    locations = [_location("a", "A", invariant), _location("b", "B", "y' == 0")]
    band = None
    if bound:
        edges.append(_edge("a", "b", "x >= 1"))
    elif r.random() < 0.5:
        band = (round(a, 4), round(b, 4))
        edges.append(_edge("a", "b", "y >= %.4f && y <= %.4f" % band, "go!"))
    decl += " urgent broadcast chan go;"
    model = "<nta><declaration>%s</declaration>%s<system>system P;</system></nta>" % (
        decl, _template("P", locations, edges, "a"))
    return model, (lo, hi), y, band, bool(bound)


def hybrid_atom(r, span):
    """(text, value on a run's state, the y or t constants where it may change)."""
    lo, hi = span
    a = round(lo + (hi - lo) * r.random() * 0.9, 4)
    b = round(a + (hi - lo) * r.choice([0.01, 0.05, 0.2]), 4)
    kind = r.randrange(5)
    if kind == 0:
        return ("(y > %.4f && y < %.4f)" % (a, b), lambda s: a < s["y"] < b, [("y", a), ("y", b)])
    if kind == 1:
        op = r.choice(["<", "<=", ">", ">="])
        return ("y %s %.4f" % (op, a), lambda s: COMPARE[op](s["y"], a), [("y", a)])
    if kind == 2:
        op = r.choice(["<=", ">="])
        c = round(3 * r.random(), 3)
        return ("t %s %.3f" % (op, c), lambda s: COMPARE[op](s["t"], c), [("t", c)])
    if kind == 3:
        c = r.choice([0.5, 1, 1.5, 2])
        return ("t == %.1f" % c, lambda s: s["t"] == c, [("t", c)])
    where = r.choice(["A", "B"])
    return ("P." + where, lambda s: s["B"] == (where == "B"), [])


COMPARE = {"<": lambda u, v: u < v, "<=": lambda u, v: u <= v, ">": lambda u, v: u > v,
           ">=": lambda u, v: u >= v}


def predicate(r, atom, depth):
    """(text, evaluator or None, change points) of a random predicate over the atoms that `atom` draws."""
    if depth <= 0 or r.random() < 0.3:
        return atom()
    k = r.randrange(3)
    if k == 0:
        text, f, cuts = predicate(r, atom, depth - 1)
        return "!(%s)" % text, (lambda s: not f(s)) if f else None, cuts
    (t1, f1, c1), (t2, f2, c2) = predicate(r, atom, depth - 1), predicate(r, atom, depth - 1)
    if k == 1:
        f = (lambda s: f1(s) and f2(s)) if f1 and f2 else None
        return "(%s && %s)" % (t1, t2), f, c1 + c2
    f = (lambda s: f1(s) or f2(s)) if f1 and f2 else None
    return "(%s || %s)" % (t1, t2), f, c1 + c2


def truth_along(run, holds, cuts, bound, some):
    """Whether `holds` is true somewhere (some) or everywhere on the run up to `bound`; None where the answer
    rests on a piece shorter than 2e-3 or on a single point of y (which integration only approaches)."""
    times = {0.0, bound}
    points = {0.0, bound}
    if run.fires is not None and run.fires <= bound:
        times.add(run.fires)
        points.add(run.fires)
    for name, c in cuts:
        if name == "t":
            if 0 <= c <= bound:
                times.add(c)
                points.add(c)
        else:
            # Where y meets c on the run: a fine scan of its sign.
            steps = 6000
            g = lambda t: run.state(t, True)["y"] - c
            prev = g(0)
            for k in range(1, steps + 1):
                t = bound * k / steps
                cur = g(t)
                if (prev < 0) != (cur < 0) or cur == 0:
                    lo, hi = bound * (k - 1) / steps, t
                    for _ in range(100):
                        m = (lo + hi) / 2
                        lo, hi = (m, hi) if (g(m) < 0) == (prev < 0) else (lo, m)
                    times.add(hi)
                prev = cur
    times = sorted(times)
    full = not some
    robust = not some

    def see(value, h, strong):
        nonlocal full, robust
        full = (full or h) if some else (full and h)
        if strong:
            robust = (robust or h) if some else (robust and h)

    for a, b in zip(times, times[1:]):
        see(None, holds(run.state((a + b) / 2, False)), b - a >= 2e-3)
    for t in times:
        for after in (False, True):
            see(None, holds(run.state(t, after)), t in points)
    return full if full == robust else None


def queries(r, atom, bound, values):
    """The queries of a session, each with the closed-form check of its answer where one is known:
    ("runs", fraction of successful runs), ("status", letter) or ("max", value)."""
    out = []
    for _ in range(6):
        text, f, cuts = predicate(r, atom, r.randrange(3))
        kind = r.randrange(8)
        some = kind < 4 or kind == 6
        theta = r.choice([0.3, 0.5, 0.8])
        q = "Pr[<=%d](%s %s)" % (bound, "<>" if some else "[]", text)
        if kind >= 6:
            q += " >= %s" % theta
        out.append((q, (f, cuts, some, kind >= 6, theta)))
    observed = r.choice(values)
    out.append(("E[<=%d; 20](max: %s)" % (bound, observed), ("max", observed)))
    out.append(("simulate[<=%d; 2]{%s}" % (bound, ", ".join(values)), None))
    return out


def expectation(check, run, bound):
    if run is None or check is None:
        return None
    if check[0] == "max":
        if check[1] == "t":
            return ["max", float(bound)]
        times = [bound * k / 20000 for k in range(20001)] + ([run.fires] if run.fires is not None else [])
        return ["max", max(run.state(t, True)["y"] for t in times if t <= bound)]
    f, cuts, some, test, theta = check
    if f is None:
        return None
    truth = truth_along(run, f, cuts, bound, some)
    if truth is None:
        return None
    if test:
        return ["status", "T" if truth else "F"]
    return ["runs", 1.0 if truth else 0.0]


def sessions(seed, count):
    r = random.Random(seed)
    result = []
    for n in range(count):
        run = None
        if r.random() < 0.5:
            model = timed_model(r)
            bound = r.choice([5, 8, 10])
            qs = queries(r, lambda: (timed_atom(r), None, []), bound, ["x", "y", "k"])
            options = ""
        else:
            model, span, y, band, sqrt_bound = hybrid_model(r)
            bound = r.choice([3, 5])
            fires = 1.0 if sqrt_bound else first_time(y, band[0], band[1], bound) if band else None
            run = HybridRun(y, fires)
            qs = queries(r, lambda: hybrid_atom(r, span), bound, ["y", "t"])
            options = r.choice(["", "", "--discretization 0.001",
                                "--truncation-error 1e-5 --truncation-time-error 1e-5"])
        engine_seed = r.randrange(1, 1 << 30)
        requests = [{"cmd": "newXMLSystem3", "args": model},
                    {"cmd": "setOptions", "args": ("--seed %d %s" % (engine_seed, options)).strip()}]
        expected = [None, None]
        # The seed is set again before each query, so that every query draws the same runs in both builds
        # whatever the queries before it drew.
        for q, check in qs:
            requests.append({"cmd": "setOptions", "args": "--seed %d" % engine_seed})
            requests.append({"cmd": "modelCheck", "args": q})
            expected += [None, expectation(check, run, bound)]
        result.append({"name": "stat_runs-%d-%d" % (seed, n), "argv": [], "requests": requests,
                       "expected": expected})
    return result
