"""Sessions that answer the progress reports of their queries: the sessions of the games, symbolic bounds and
statistical generators, and searches on Fischer's protocol long enough to report while they run, each query
followed by answers to its reports, mostly "continue" and now and then "stop", "interrupt" or another
request in place of one. Where a query reports fewer times than it has answers, the answers left over are
served as requests of their own, alike in both builds."""
import os
import random
import re

import games
import stat_runs
import symbolic_bounds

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
    return out
