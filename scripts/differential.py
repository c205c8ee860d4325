#!/usr/bin/env python3
"""Differential run: the same sessions through two builds of the engine, and every reply that differs.

A session is a JSON object {"name": text, "argv": [engine options], "requests": [{"cmd":..., "args":...}]},
and "address_space_mb" when the engine is to run under that address-space limit.
A request's argument {"#state_of": i} is replaced, in each build, by the state that build answers to request i
right after the session's model (resolve_states).
Sessions come from a JSON-lines file (--sessions FILE) or from a generator module (--generator FILE.py, a
file that defines sessions(seed, count) returning a list of such objects; scripts/differential/ holds them).
Each session runs in a fresh engine of each build, one at a time, so at most two engines run at once.

  scripts/differential.py --before OLD/kavrel --after NEW/kavrel --generator scripts/differential/NAME.py \
      --seed 1 --count 200 [--out report.jsonl]

Prints one block per changed reply (session, request, before, after) and a closing count; every reply of
the two streams is compared, also the progress lines and replies past the requests' count; --out also writes
each change as a JSON line. Keys that carry timings or memory figures are dropped before comparing
(--ignore-key and a generator's IGNORED_KEYS add more). Exit status 0 whatever differs: the report is for a reader, not a verdict.
"""
import argparse
import importlib.util
import json
import os
import resource
import subprocess
import sys

DEFAULT_IGNORED = {"time", "memory", "elapsed", "cpu", "wall", "usage", "rss", "peak", "vm", "pid"}


def load_generator(path):
    # Generators share pieces from modules beside them.
    sys.path.insert(0, os.path.dirname(os.path.abspath(path)))
    spec = importlib.util.spec_from_file_location("differential_generator", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def normalise(value, ignored):
    if isinstance(value, dict):
        return {k: normalise(v, ignored) for k, v in value.items() if k not in ignored}
    if isinstance(value, list):
        return [normalise(v, ignored) for v in value]
    return value


def run_session(binary, session, timeout):
    """Feeds the session's requests to a fresh engine; one parsed reply per request, "#timeout" or "#ended"
    for those that got none."""
    text = "".join(json.dumps(r) + "\n" for r in session["requests"]) + '{"cmd":"quit","args":""}\n'
    limit = session.get("address_space_mb")

    def limited():
        # A session that may take much memory runs under an address-space limit, as ulimit -v sets one.
        if limit:
            resource.setrlimit(resource.RLIMIT_AS, (limit << 20, limit << 20))

    try:
        proc = subprocess.run([binary] + session.get("argv", []), input=text, capture_output=True,
                              text=True, timeout=timeout, cwd=session.get("cwd"), start_new_session=True,
                              preexec_fn=limited)
        out = proc.stdout
        tail = None if proc.returncode == 0 else "#ended(%d)" % proc.returncode
    except subprocess.TimeoutExpired as e:
        out = e.stdout.decode() if isinstance(e.stdout, bytes) else (e.stdout or "")
        tail = "#timeout"
    # Replies are read as a stream of JSON values: a reply's text may hold raw line ends, and protocol
    # errors come without one and may share a line with the next reply.
    body = out.split("\n", 1)[1] if out.startswith("json") else out
    replies = []
    decoder = json.JSONDecoder(strict=False)
    at = 0
    while True:
        while at < len(body) and body[at].isspace():
            at += 1
        if at >= len(body):
            break
        try:
            value, at = decoder.raw_decode(body, at)
            replies.append(value)
        except json.JSONDecodeError:
            end = body.find("\n", at)
            end = len(body) if end < 0 else end
            replies.append({"#raw": body[at:end]})
            at = end
    replies = [r for r in replies if not (isinstance(r, dict) and "#raw" in r and r["#raw"].startswith(" -- Test"))]
    while len(replies) < len(session["requests"]):
        replies.append(tail or "#missing")
    # Every reply counts: a session whose queries report progress gets more lines than it sent requests.
    return replies


def _placeholders(value, found):
    if isinstance(value, dict):
        if set(value) == {"#state_of"}:
            found.add(value["#state_of"])
        for v in value.values():
            _placeholders(v, found)
    elif isinstance(value, list):
        for v in value:
            _placeholders(v, found)
    return found


def _substituted(value, states):
    if isinstance(value, dict):
        if set(value) == {"#state_of"}:
            return states[value["#state_of"]]
        return {k: _substituted(v, states) for k, v in value.items()}
    if isinstance(value, list):
        return [_substituted(v, states) for v in value]
    return value


def resolve_states(binary, session, timeout):
    """A request argument {"#state_of": i} stands for the state that request i answers (its info's "state") in
    a fresh engine of the same build right after the session's first request (the model): a state the
    engine writes lists what only the engine knows, such as the variables of live dynamic instances."""
    wanted = set()
    for request in session["requests"]:
        _placeholders(request.get("args"), wanted)
    if not wanted:
        return session
    states = {}
    for i in sorted(wanted):
        replies = run_session(binary, dict(session, requests=[session["requests"][0], session["requests"][i]]),
                              timeout)
        reply = replies[1] if len(replies) > 1 else None
        info = reply.get("info") if isinstance(reply, dict) else None
        states[i] = info.get("state") if isinstance(info, dict) and "state" in info else {"#no_state": reply}
    return dict(session, requests=[_substituted(r, states) for r in session["requests"]])


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--before", required=True)
    ap.add_argument("--after", required=True)
    src = ap.add_mutually_exclusive_group(required=True)
    src.add_argument("--sessions")
    src.add_argument("--generator")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--count", type=int, default=100)
    ap.add_argument("--timeout", type=float, default=60.0, help="seconds a session may take in one build")
    ap.add_argument("--ignore-key", action="append", default=[])
    ap.add_argument("--out")
    args = ap.parse_args()

    generator = None
    if args.sessions:
        with open(args.sessions) as f:
            sessions = [json.loads(l) for l in f if l.strip()]
    else:
        generator = load_generator(args.generator)
        sessions = generator.sessions(args.seed, args.count)
    ignored = DEFAULT_IGNORED | set(args.ignore_key) | set(getattr(generator, "IGNORED_KEYS", ()))
    out = open(args.out, "w") if args.out else None
    changed = requests = 0
    for session in sessions:
        before = run_session(os.path.abspath(args.before),
                             resolve_states(os.path.abspath(args.before), session, args.timeout), args.timeout)
        after = run_session(os.path.abspath(args.after),
                            resolve_states(os.path.abspath(args.after), session, args.timeout), args.timeout)
        for i in range(max(len(before), len(after))):
            # Past the requests (progress lines, extra replies) the line is named by its place alone.
            request = session["requests"][i] if i < len(session["requests"]) else {"cmd": "#reply", "args": i}
            b = before[i] if i < len(before) else "#missing"
            a = after[i] if i < len(after) else "#missing"
            requests += 1
            if normalise(b, ignored) == normalise(a, ignored):
                continue
            changed += 1
            print("== %s, request %d: %s %s" % (session.get("name", "?"), i, request["cmd"],
                                               json.dumps(request["args"])[:300]))
            print("   before: %s" % json.dumps(b)[:2000])
            print("   after:  %s" % json.dumps(a)[:2000])
            if out:
                out.write(json.dumps({"session": session.get("name"), "index": i, "request": request,
                                      "before": b, "after": a}) + "\n")
    print("%d of %d replies changed over %d sessions" % (changed, requests, len(sessions)))
    if out:
        out.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
