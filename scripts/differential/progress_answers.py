"""Sessions that answer the progress reports of their queries: the sessions of the games, symbolic bounds and
statistical generators, and searches on Fischer's protocol long enough to report while they run, each query
followed by answers to its reports, mostly "continue" and now and then "stop", "interrupt" or another
request in place of one; requests whose work grows with a number in them (large_request), and loads that
do (large_load). Where a query reports fewer times than it has answers, the answers left over are
served as requests of their own, alike in both builds."""
import os
import random
import re

import games
import stat_runs
import symbolic_bounds
import xml_text

# The figures of a progress report change from run to run.
IGNORED_KEYS = {"load", "cache", "avail", "swap", "swapfree", "user", "sys", "timestamp"}

ANSWERS = ["stop", "interrupt", "getVersion"]


def fischer(n):
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "..", "examples", "fischer.xml")) as f:
        model = f.read()
    model = model.replace("const int N = 4;", "const int N = %d;" % n)
    instances = " ".join("P%d = P(%d);" % (k, k) for k in range(1, n + 1))
    names = ", ".join("P%d" % k for k in range(1, n + 1))
    model = re.sub(r"P1 = P\(1\);.*?system P1, P2, P3, P4;", instances + " system " + names + ";", model,
                   flags=re.S)
    # The engine reads no escaped line ends in a request: the model goes on one line.
    return model.replace("\n", " ")


def answers(rnd):
    replies = [{"cmd": "continue", "args": ""} for _ in range(3)]
    if rnd.random() < 0.4:
        replies[rnd.randrange(2)] = {"cmd": rnd.choice(ANSWERS), "args": ""}
    return replies


def with_answers(rnd, session):
    requests = [{"cmd": "getSystemInfo", "args": ""}]
    for r in session["requests"]:
        requests.append(r)
        if r["cmd"] == "modelCheck":
            requests += answers(rnd)
    return dict(session, requests=requests)


ONE_PROCESS = ('<nta><declaration>clock x; int i; %s</declaration><template><name>T</name><location id="a">'
               '<name>A</name>%s</location><init ref="a"/>%s</template><system>P = T(); system P;</system></nta>')


def large_request(rnd, n):
    """Requests whose work grows with a number in them: quantifiers over ranges of up to a million values, with
    bodies that read the bound name or not, in symbolic and statistical queries; simulations of many runs;
    models with large arrays or quantified guards. The first report is answered with "continue", "interrupt"
    or "stop". Ranges that the baseline would expand until memory runs out go under a limit."""
    size = rnd.choice([0, 1, 2, 10, 4095, 4096, 4097, 100000, 1000000, 4294967296])
    lo = -2147483648 if size > 2147483647 else rnd.choice([0, -5, -2147483648 if size <= 4097 else 0])
    hi = lo + size - 1
    rng = "int[%d,%d]" % (lo, hi)
    body = rnd.choice(["true", "false", "i == 0", "i != 0", "i + 5", "i == k", "i != k", "x > k", "x > 3",
                       "k * 0 == i", "forall (j : int[0,2]) i != j"])
    quantifier = "%s (k : %s) %s" % (rnd.choice(["exists", "forall"]), rng, body)
    queries = ["E<> " + quantifier, "A[] " + quantifier, "E<> sum (k : %s) %s > 0" % (rng, "i" if "k" not in body else "k"),
               "E<> (%s) == 1" % quantifier, "sup: sum (k : %s) i" % rng,
               "Pr[<=5](<> %s)" % quantifier, "simulate[<=3; 2]{%s}" % quantifier,
               "E<> P.A && %s" % quantifier, "A<> %s" % quantifier]
    runs = rnd.choice([1, 10, 1000, 100000, 1000000])
    queries += ["simulate[<=2; %d]{x}" % runs, "simulate[#<=2; %d]{i} : %d : true" % (runs, rnd.choice([1, 3, runs])),
                "E[<=2; %d](max: x)" % min(runs, 1000)]
    query = rnd.choice(queries)
    declarations, invariant, edges = "", "", ""
    shape = rnd.random()
    if shape < 0.15:
        declarations = "int a[%d];" % rnd.choice([1, 10, 100000, 1000000, 1000000000])
    elif shape < 0.3:
        edges = ('<transition><source ref="a"/><target ref="a"/><label kind="guard">%s</label>'
                 '<label kind="assignment">x = 0</label></transition>' % xml_text.escape(quantifier))
    model = ONE_PROCESS % (declarations, invariant, edges)
    answer = rnd.choice(["continue", "continue", "interrupt", "stop"])
    requests = [{"cmd": "getSystemInfo", "args": ""}, {"cmd": "newXMLSystem3", "args": model},
                {"cmd": "modelCheck", "args": query}, {"cmd": answer, "args": ""},
                {"cmd": "continue", "args": ""}, {"cmd": "continue", "args": ""},
                {"cmd": "modelCheck", "args": "E<> i == 0"}, {"cmd": "continue", "args": ""},
                {"cmd": "continue", "args": ""}, {"cmd": "getVersion", "args": ""}]
    return {"name": "large-%d" % n, "argv": [], "requests": requests, "address_space_mb": 2048}


def large_load(rnd, n):
    """Models whose load grows with a number in them: arrays global or local to a function (a variable per
    cell), selects (an edge per value), and chains of &&, || and updates written out term by term in a query,
    a guard, an invariant, an update or a function's body. The query's first report is answered with
    "continue", "interrupt" or "stop"; loads that the baseline would grow until memory runs out go under a
    limit."""
    def chain(joint, term, terms):
        return joint.join(term(k) for k in range(terms))
    terms = rnd.choice([2, 3999, 4001, 20000, 100000])
    declarations, invariant, edges, query = "", "", "", "E<> i == 0"
    shape = rnd.choice(["global", "local", "select", "query", "guard", "invariant", "update", "function",
                        "kinds", "hybrid", "clocks"])
    labels = ""
    local = ""
    load_answer = None
    if shape == "global":
        size = rnd.choice([10, 100000, 2000000, 10000000, 1000000000])
        if size >= 2000000:
            # Past a progress period the load itself reports; its answer comes before the query's.
            load_answer = rnd.choice(["continue", "interrupt", "stop"])
        declarations = rnd.choice(["int a[%d];" % size, "bool a[%d][2];" % size, "int[0,3] a[2][%d];" % size])
    elif shape == "local":
        size = rnd.choice(["[10]", "[100000]", "[100000000]", "[20000][20000]", "[2][3]"])
        declarations = "int f() { int a%s; return a[1]%s; }" % (size, "[1]" if "][" in size else "")
        labels = '<label kind="guard">f() == 0</label>'
    elif shape == "select":
        ranges = ["k : int[0,%d]" % rnd.choice([0, 9, 99999, 99999999]), "k : int[-2147483648,2147483647]",
                  "j : int[0,99999], k : int[0,%d]" % rnd.choice([0, 99999])]
        labels = ('<label kind="select">%s</label><label kind="guard">%s</label>'
                  % (rnd.choice(ranges), xml_text.escape("i == k")))
    elif shape == "query":
        query = "E<> " + rnd.choice([chain(" && ", lambda k: "i >= -%d" % k, terms),
                                     chain(" || ", lambda k: "i == %d" % (terms - k), terms),
                                     chain(" or ", lambda k: "i == %d" % k, terms)])
    elif shape == "guard":
        labels = '<label kind="guard">%s</label>' % xml_text.escape(chain(" && ", lambda k: "x >= %d" % (3 - k % 4), terms))
        query = rnd.choice(["E<> i == 0 && x > 3", "A[] x <= 3"])
    elif shape == "invariant":
        invariant = '<label kind="invariant">%s</label>' % xml_text.escape(chain(" && ", lambda k: "x <= %d" % (k + 5), terms))
        query = rnd.choice(["A[] x <= 5", "E<> x > 5", "sup: x"])
    elif shape == "update":
        labels = '<label kind="assignment">%s</label>' % chain(", ", lambda k: "i = %d" % (k % 30000), terms)
        query = "E<> i == %d" % ((terms - 1) % 30000)
    elif shape == "kinds":
        # Arrays of every kind of cell, their cells read back by the query.
        size = rnd.choice([1, 2, 10, 1000, 100000])
        cell = rnd.randrange(size)
        kind = rnd.choice(["int a[%d];", "int[-3,3] a[%d] = {%s};", "bool a[%d];", "meta int a[%d];",
                           "double a[%d];", "const int a[%d] = {%s};", "int a[2][%d];"])
        values = ", ".join(str((k * 5) % 7 - 3) for k in range(size)) if "{%s}" in kind else None
        declarations = kind % ((size, values) if values is not None else size)
        cellText = "a[1][%d]" % cell if "[2][" in kind else "a[%d]" % cell
        expected = ((cell * 5) % 7 - 3) if values is not None else 0
        query = rnd.choice(["E<> %s == %d" % (cellText, expected), "A[] %s != %d" % (cellText, expected),
                            "E<> %s > 0" % cellText])
        labels = '<label kind="assignment">%s = %s</label>' % (cellText, "1" if "const" not in kind else "0") \
            if "const" not in kind and rnd.random() < 0.5 else ""
    elif shape == "hybrid":
        # Hybrid clocks take the highest clock indices, numbered after the load has counted them.
        declarations = rnd.choice(["hybrid clock h[3];", "hybrid clock h; clock y;", "clock y[2]; hybrid clock h;"])
        invariant = '<label kind="invariant">x &lt;= 4</label>'
        labels = '<label kind="guard">x &gt;= 2</label><label kind="assignment">x = 0, i = 1</label>'
        query = rnd.choice(["E<> i == 1", "A[] x <= 4", "sup: x", "E<> x > 4"])
    elif shape == "clocks":
        # Clock arrays, global or local to the template, each clock a row and a column of the zone: past the
        # room the array is refused at its size; the guards hold only where all clocks stay equal.
        size = rnd.choice([1, 10, 1000, 3000, 20000, 100000])
        declared = "clock y[%d];" % size
        if rnd.random() < 0.5:
            declarations = declared
        else:
            local = declared
        last = size - 1
        guard = rnd.choice(["y[%d] >= 2 && x >= 2" % last, "y[%d] >= 2 && x < 2" % last,
                            "y[0] == 3 && y[%d] == 3" % last, "y[0] > 2 && y[%d] < 2" % last])
        labels = '<label kind="guard">%s</label><label kind="assignment">i = 1</label>' % xml_text.escape(guard)
        query = rnd.choice(["E<> i == 1", "A[] i == 0", "sup: %sy[%d]" % ("P." if local else "", last)])
    else:
        declarations = "bool f() { return %s; }" % xml_text.escape(chain(" && ", lambda k: "i >= -%d" % k, terms))
        labels = '<label kind="guard">f()</label><label kind="assignment">i = 1</label>'
        query = rnd.choice(["E<> i == 1", "A[] i == 0"])
    if labels:
        edges = '<transition><source ref="a"/><target ref="a"/>%s</transition>' % labels
    model = ONE_PROCESS % (declarations, invariant, edges)
    if local:
        model = model.replace("<name>T</name>", "<name>T</name><declaration>%s</declaration>" % local, 1)
    answer = rnd.choice(["continue", "continue", "interrupt", "stop"])
    requests = [{"cmd": "getSystemInfo", "args": ""}, {"cmd": "newXMLSystem3", "args": model}]
    if load_answer:
        requests.append({"cmd": load_answer, "args": ""})
    if shape == "hybrid":
        requests.append({"cmd": "getInitialStateSymbolic", "args": ""})
    requests += [{"cmd": "modelCheck", "args": query}, {"cmd": answer, "args": ""},
                {"cmd": "continue", "args": ""}, {"cmd": "continue", "args": ""},
                {"cmd": "newXMLSystem3", "args": ONE_PROCESS % ("", "", "")},
                {"cmd": "modelCheck", "args": "E<> i == 0"}, {"cmd": "continue", "args": ""},
                {"cmd": "getVersion", "args": ""}]
    return {"name": "load-%d-%s" % (n, shape), "argv": [], "requests": requests, "address_space_mb": 2048}


def sessions(seed, count):
    rnd = random.Random(seed)
    drawn = []
    for generator in (games, symbolic_bounds, stat_runs):
        drawn += generator.sessions(seed, max(1, count // 4))
    out = [with_answers(rnd, s) for s in drawn[:count]]
    for n in range(max(1, count // 4)):
        queries = ["A[] not (P1.cs and P2.cs)", "E<> P1.cs and P2.cs", "P1.req --> P1.wait"]
        requests = [{"cmd": "newXMLSystem3", "args": fischer(rnd.choice([10, 11]))}]
        requests += [{"cmd": "modelCheck", "args": rnd.choice(queries)} for _ in range(2)]
        requests.append({"cmd": "getVersion", "args": ""})
        out.append(with_answers(rnd, {"name": "fischer-%d-%d" % (seed, n), "argv": [], "requests": requests}))
    for n in range(max(1, count // 4)):
        out.append(large_request(rnd, n))
    loads = random.Random(seed + 1)
    for n in range(max(1, count // 4)):
        out.append(large_load(loads, n))
    return out
