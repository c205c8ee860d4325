"""Replay games of game_replays.py with moves past the goal L3, for scripts/differential.py.

L3 leads on to L4 by a move of the environment and to L5 by one of the controller, each on x, lower bounded
or free. Every session sets one --generate-strategy value and one --strategy-store, then wins reach, until,
time-optimal, cooperative and clock-bounded reach strategies and asks, under each, what lies past the goal:
reachability of L4 and L5, time in L3, sups, E[], -->, A<> and deadlocks.
"""
import random

import game_replays as g


def past(rnd):
    text, _ = g.replays(rnd)
    guard = lambda: "" if rnd.random() < 0.25 else "x %s %d" % (rnd.choice([">=", ">"]), rnd.randrange(5))
    locations = '<location id="T_L4"><name>L4</name></location><location id="T_L5"><name>L5</name></location>'
    text = text.replace('<init ref="T_L0"/>', locations + '<init ref="T_L0"/>' +
                        g.edge("T_L3", "T_L4", False, "", guard()) + g.edge("T_L3", "T_L5", True, "a", guard()), 1)
    queries = []
    for name, objective in [("W", "control: A<> P.L3"), ("U", "control: A[ !P.L2 U P.L3 ]"),
                            ("O", "control_t*: A<> P.L3"), ("C", "E<> control: A<> P.L3"),
                            ("G", "control: A<> P.L3 && x > 2")]:
        under = " under " + name
        queries += ["strategy %s = %s" % (name, objective), "E<> P.L4" + under, "E<> P.L5" + under,
                    "E<> P.L3 && x > 4" + under, "A[] !P.L4" + under, "sup{P.L3}: x" + under,
                    "E[] !P.L4" + under, "P.L3 --> P.L4" + under, "E<> deadlock" + under, "A<> P.L3" + under]
    return text, queries


def sessions(seed, count):
    rnd = random.Random(seed)
    out = []
    for n in range(count):
        options = rnd.choice(g.OPTIONS) + " " + rnd.choice(g.STORES)
        text, queries = past(rnd)
        requests = [{"cmd": "setOptions", "args": options}, {"cmd": "newXMLSystem3", "args": text}]
        requests += [{"cmd": "modelCheck", "args": q} for q in queries]
        out.append({"name": "game-past-goal-%d-%d" % (seed, n), "requests": requests})
    return out
