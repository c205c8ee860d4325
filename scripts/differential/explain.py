#!/usr/bin/env python3
"""Sorts the changed replies of a differential run (scripts/differential.py --out FILE) of a generator whose
sessions carry "expected" answers (stat_runs.py): each change is told a mend (the build after answers as the
closed form does and the build before did not), a fault (the other way round), or, where no closed form
decides, by what moved: only the plots (the times at which runs ended), or the count of runs that met the
predicate, which for "<>" may only grow and for "[]" only shrink when a run looks at more instants than
before.

  scripts/differential/explain.py --generator scripts/differential/stat_runs.py --seed 1 --count N FILE
"""
import argparse
import importlib.util
import json
import os
import re
import sys

RUNS = re.compile(r"\((\d+)/(\d+) runs\)")


def load_generator(path):
    # Generators share pieces from modules beside them.
    sys.path.insert(0, os.path.dirname(os.path.abspath(path)))
    spec = importlib.util.spec_from_file_location("differential_generator", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def runs(reply):
    info = reply.get("info") if isinstance(reply, dict) else None
    if not isinstance(info, dict):
        return None
    m = RUNS.search(info.get("message", ""))
    return (int(m.group(1)), int(m.group(2))) if m else None


def status(reply):
    info = reply.get("info") if isinstance(reply, dict) else None
    return info.get("status") if isinstance(info, dict) else None


MAX = re.compile(r"E\(max\) = \S* ?([-0-9.e+]+)")


def meets(reply, expected):
    kind, value = expected
    if kind == "max":
        info = reply.get("info") if isinstance(reply, dict) else None
        m = MAX.search(info.get("message", "")) if isinstance(info, dict) else None
        # Within half a percent of the closed form.
        return m is not None and abs(float(m.group(1)) - value) <= 0.005 * max(abs(value), 1e-9)
    if kind == "status":
        return status(reply) == value
    r = runs(reply)
    return r is not None and r[1] > 0 and r[0] == round(value * r[1])


def without_plots(reply):
    if isinstance(reply, dict) and isinstance(reply.get("info"), dict):
        return {k: v for k, v in reply["info"].items() if k != "plots"}
    return reply


def classify(change, expected):
    before, after, query = change["before"], change["after"], change["request"]["args"]
    if expected is not None:
        b, a = meets(before, expected), meets(after, expected)
        return {(False, True): "mend", (True, False): "FAULT", (False, False): "WRONG BOTH",
                (True, True): "closed form met by both"}[(b, a)]
    if status(after) == "E" and status(before) != "E":
        return "FAULT: new error"
    if status(before) == "E" and status(after) != "E":
        return "error mended"
    if without_plots(before) == without_plots(after):
        return "plots only"
    rb, ra = runs(before), runs(after)
    if rb and ra and not query.startswith("E[") and ") >=" not in query:
        # Estimates may draw more runs when the answer is no longer certain: the shares are compared.
        share_b, share_a = rb[0] / max(rb[1], 1), ra[0] / max(ra[1], 1)
        if "](<>" in query:
            return "more runs meet it" if share_a > share_b else "FAULT: fewer runs meet <>"
        return "fewer runs keep it" if share_a < share_b else "FAULT: more runs keep []"
    if ") >=" in query:
        sb, sa = status(before), status(after)
        diamond = "](<>" in query
        if sb == sa:
            return "test: same verdict, other run count"
        return "test verdict toward " + ("more <>" if (sa == "T") == diamond else "FAULT?")
    return "other"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--generator", required=True)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--count", type=int, default=100)
    ap.add_argument("changes")
    args = ap.parse_args()
    sessions = {s["name"]: s for s in load_generator(args.generator).sessions(args.seed, args.count)}
    tally = {}
    hybrid = lambda s: "clock t;" in s["requests"][0]["args"]
    with open(args.changes) as f:
        for line in f:
            change = json.loads(line)
            session = sessions[change["session"]]
            expected = session.get("expected", [None] * len(session["requests"]))[change["index"]]
            kind = ("hybrid" if hybrid(session) else "timed") + ": " + classify(change, expected)
            tally[kind] = tally.get(kind, 0) + 1
            if "FAULT" in kind or "WRONG" in kind or "other" in kind:
                print("%s  %s #%d %s\n   before %s\n   after  %s" % (
                    kind, change["session"], change["index"], change["request"]["args"],
                    json.dumps(without_plots(change["before"]))[:300],
                    json.dumps(without_plots(change["after"]))[:300]))
    for kind in sorted(tally):
        print("%5d  %s" % (tally[kind], kind))
    return 0


if __name__ == "__main__":
    sys.exit(main())
