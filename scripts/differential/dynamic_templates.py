"""Sessions over random models with dynamic templates: a static Main that spawns instances of one or two
dynamic templates (with a clock and an integer each) on rated or timed edges, instances that exit on a clock
guard or at a rate, and queries that range over the instances: estimates of <> and [] with exists, forall,
sum and numOf (with clock tests in the bodies, inequalities among them, and beside static predicates),
hypothesis tests, expectations of sums and quantifiers (also of clock differences, alone and beside a constant),
simulations and MITL formulas; then the interactive
simulator's initial state and spawning steps, asked before and after the statistical queries. The engine's
seed is set before every query.

About half the models (drawn apart, so that the others stay as they were) give the templates a parameter that
a counter of spawns sets, and locals whose initialisers read it (directly, through a constant, as a double,
in an array, beside an array sized by it), so that a spawn that reuses an exited instance gets new arguments;
their queries add that every live instance keeps the values its own argument gives, reading its arrays and
records element by element.

Each session also reads back the state that the spawning step answers (with the instances it started, as the
engine lists them): its listing and a random step, in the new engine before any spawn, after the spawning step,
after the first setOptions (which builds the checker anew) and at the end. Its listing is the same each time
the engine can tell the instances' templates.
"""
import random as _random

from xml_text import escape, location


def _template(name, parameter, declaration, locations, init, edges):
    text = "<template><name>%s</name>" % name
    if parameter:
        text += "<parameter>%s</parameter>" % escape(parameter)
    if declaration:
        text += "<declaration>%s</declaration>" % escape(declaration)
    for lid, lname, invariant, rate in locations:
        loc = location(lid, lname, invariant)
        if rate:
            loc = loc.replace("</location>", '<label kind="exponentialrate">%s</label></location>' % rate)
        text += loc
    text += '<init ref="%s"/>' % init
    for src, dst, guard, update in edges:
        text += '<transition><source ref="%s"/><target ref="%s"/>' % (src, dst)
        if guard:
            text += '<label kind="guard">%s</label>' % escape(guard)
        if update:
            text += '<label kind="assignment">%s</label>' % escape(update)
        text += "</transition>"
    return text + "</template>"


# Locals initialised from the parameter a, and what holds of them in an instance p.
_PARAMETER_LOCALS = [
    ("int kk = a;", "p.kk == p.a"),
    ("const int b = a * 2; int kk = b + 1;", "p.kk == p.a * 2 + 1"),
    ("double d = a / 2.0; int kk = a;", "p.d == p.a / 2.0 && p.kk == p.a"),
    ("int q[a + 1]; int kk = a;", "p.kk == p.a"),
    ("const int t[2] = {a, a + 1}; int kk = t[1] + t[0];", "p.kk == 2 * p.a + 1"),
    # Elements and fields of an instance, read by the query with indices of its own members.
    ("const int t[2] = {a, a + 1}; int kk = a;", "p.t[1] == p.a + 1 && p.t[p.kk % 2] >= p.a"),
    ("struct { int u; int v[2]; } r = {a, {a, 2 * a}}; int kk = a;", "p.r.v[1] == 2 * p.r.u && p.r.v[0] == p.kk"),
    ("int q[a + 1]; int kk = a;", "p.q[p.a] == 0 && p.q[0] == 0"),
]
_ARGUMENTS = ["s", "3 - s", "s * 2", "1", "s == 0 ? 3 : 0"]


def _model(r, parameters=None):
    """parameters: None, or a random source for the parametrised variant."""
    kinds = ["W", "V"][: r.randint(1, 2)]
    dynamics = []
    invariants = {}
    for name in kinds:
        bound = r.randint(1, 4)
        exits = r.choice(["guard", "rate", "never"])
        locations = [("%s0" % name.lower(), "A",
                      "c <= %d" % bound if exits == "guard" else "",
                      "" if exits == "guard" else str(r.randint(1, 3)))]
        edges = []
        if exits == "guard":
            edges.append(("%s0" % name.lower(), "%s0" % name.lower(), "c >= %d" % bound, "exit()"))
        elif exits == "rate":
            edges.append(("%s0" % name.lower(), "%s0" % name.lower(), "", "exit()"))
        else:
            edges.append(("%s0" % name.lower(), "%s0" % name.lower(), "", "k = k + 1 > 9 ? 0 : k + 1"))
        declaration = "clock c; int[0,10] k = %d;" % r.randint(0, 3)
        parameter = ""
        if parameters:
            locals_, invariants[name] = parameters.choice(_PARAMETER_LOCALS)
            declaration += " " + locals_
            parameter = "const int a"
        dynamics.append(_template(name, parameter, declaration, locations, "%s0" % name.lower(), edges))
    timed = r.random() < 0.5
    gap = r.randint(1, 2)
    spawn = ", ".join("spawn %s()" % r.choice(kinds) for _ in range(r.randint(1, 2)))
    if parameters:
        spawn = ", ".join(("spawn %s(" % name) + parameters.choice(_ARGUMENTS) + ")"
                          for name in [part.split()[1].split("(")[0] for part in spawn.split(", ")])
        spawn += ", s = (s + 1) % 4"
    if timed:
        main = _template("Main", "", "", [("m0", "M0", "g <= %d" % gap, "")], "m0",
                         [("m0", "m0", "g >= %d" % gap, spawn + ", g = 0")])
    else:
        main = _template("Main", "", "", [("m0", "M0", "", str(r.randint(1, 3)))], "m0",
                         [("m0", "m0", "n < 4", spawn + ", n = n + 1")])
    declaration = "clock g; int[0,4] n; " + " ".join(
        ("dynamic %s(const int a);" if parameters else "dynamic %s();") % name for name in kinds)
    if parameters:
        declaration += " int[0,3] s;"
    xml = "<nta><declaration>%s</declaration>%s%s<system>system Main;</system></nta>" % (
        escape(declaration), "".join(dynamics), main)
    return xml, kinds, invariants


def _parameter_queries(r, invariants):
    out = []
    for name, invariant in sorted(invariants.items()):
        bound = r.randint(4, 10)
        out += ["Pr[<=%d]([] forall (p : %s) (%s))" % (bound, name, invariant),
                "E[<=%d; 20](max: sum (p : %s) (p.a))" % (bound, name)]
    return out


def _queries(r, kinds):
    name = r.choice(kinds)
    bound = r.randint(2, 8)
    c = r.randint(0, 4)
    k = r.randint(0, 4)
    bodies = ["p.c >= %d" % c, "p.c < %d" % (c + 1), "p.k == %d" % k, "p.k >= %d && p.c > %d" % (k, c), "true",
              "p.c != %d" % c, "!(p.c == %d)" % c, "p.c != %d.5" % c, "p.c != g - %d" % k]
    body = r.choice(bodies)
    quantifier = r.choice(["exists", "forall"])
    q = "%s (p : %s) (%s)" % (quantifier, name, body)
    return [
        "Pr[<=%d](<> %s)" % (bound, q),
        "Pr[<=%d]([] %s)" % (bound, q),
        "Pr[<=%d](<> g >= 1 && %s)" % (bound, q),
        "Pr[<=%d](<> (sum (p : %s) (p.k)) >= %d)" % (bound, name, k + 2),
        "Pr[<=%d](<> numOf(%s) >= 2)" % (bound, name),
        "Pr[<=%d](<> %s) >= 0.5" % (bound, q),
        "E[<=%d; 20](max: sum (p : %s) (p.k))" % (bound, name),
        "E[<=%d; 20](max: numOf(%s))" % (bound, name),
        "E[<=%d; 20](max: %s)" % (bound, q),
        "E[<=%d; 20](max: sum (p : %s) (p.c))" % (bound, name),
        # Differences of clocks, alone and beside a constant.
        "E[<=%d; 20](max: sum (p : %s) (g - p.c))" % (bound, name),
        "E[<=%d; 20](max: sum (p : %s) (g - p.c + %d))" % (bound, name, k),
        "E[<=%d; 20](max: (g - g) + %d)" % (bound, k),
        "simulate[<=%d; 2]{%s, numOf(%s), sum (p : %s) (p.k)}" % (bound, q, name, name),
        "Pr (<> [0,%d] %s)" % (bound, q),
    ]


def sessions(seed, count):
    out = []
    for n in range(count):
        r = _random.Random(seed * 1000003 + n)
        parameters = _random.Random(seed * 7919 + n)
        xml, kinds, invariants = _model(r, parameters if parameters.random() < 0.5 else None)
        engine_seed = r.randrange(1, 1 << 30)
        initial = {"locs": [0], "vars": [0, 0] if invariants else [0], "fpvars": [], "clocks": [0, 0, 0], "lim": {"max": 0, "strict": False}}
        spawn_step = {"cmd": "concreteGetSuccessor",
                      "args": {"state": initial, "delay": r.choice([0, 1, 2]),
                               "edges": [{"parts": [{"procnum": 0, "eid": 0, "sel_vals": []}]}], "interval": 3}}
        concrete = [{"cmd": "concreteGetInitial", "args": ""}, spawn_step]
        # The state the spawning step answers, as the engine writes it: the variables of the live instances
        # follow the static ones, which only the engine lays out (see differential.py's resolve_states).
        # The model, the two reads, concreteGetInitial, then the spawning step: request 4.
        live = {"#state_of": 4}
        read = [{"cmd": "concreteGetSuccessor", "args": {"state": live, "delay": 0, "edges": [], "interval": 3}},
                {"cmd": "concreteGetRandom", "args": {"state": live, "semantics": 0, "horizon": 3}}]
        requests = [{"cmd": "newXMLSystem3", "args": xml}] + read + concrete + read
        assert requests[4] is spawn_step
        for k, query in enumerate(_queries(r, kinds) + _parameter_queries(parameters, invariants)):
            requests.append({"cmd": "setOptions", "args": "--seed %d" % engine_seed})
            if k == 0:
                requests += read
            requests.append({"cmd": "modelCheck", "args": query})
        requests += concrete + read
        out.append({"name": "dynamic_templates-%d-%d" % (seed, n), "argv": [], "requests": requests})
    return out
