#!/usr/bin/env python3
"""Whole-process benchmark: generates Fischer, CSMA/CD, FDDI and train-gate models of growing size, runs
the release engine on each over JSON lines with one exhaustive query, and records the verdict, the wall
time, the wall time of the check alone (from modelCheck to its reply), the processor time (user and
system), the peak resident memory and the largest "load" (states) the progress reports carried. The family
"fischerdl" checks Fischer for deadlocks (location-based bounds, many zones per discrete part); "wide" has N
processes of one location that pass a token round; "fischerpid" is Fischer over a scalar-set identifier
(symmetry reduction; --env KAVREL_DISABLE_SYMMETRY=1 turns it off). The family "successors" instead times one
getSuccessors on a state with many enabled edges (its "load" column is the number of successor records).
The family "concrete" walks Fischer's protocol with the interactive simulator's commands in one engine:
1,000 times a concreteGetRandom (semantics 1) and a concreteGetSuccessor that takes the step it chose; its
"check s" column is the time of those 2,000 requests and "load" the replies per second. The families
"probability" and "probability001" estimate Pr[<=100](<> P1.cs) on Fischer's protocol by simulated runs, at
the default precision (epsilon 0.05) and with --epsilon 0.01; "load" is the number of runs (from the
reply's feedback) and the last column the runs per second of the check. The family "randomized" answers an
E<> query on twenty workers driven by a broadcast tick by random runs (--exploration 1); "check s" is the
time to the goal and "load" the depth of the run that found it. The family "learning" learns a strategy for a
game of twenty stages with two routes each (minE(cost), default options) in at most N iterations; "load" is
the number of simulated runs and the last column the runs per second; "learningpr" estimates a probability
on the same game by unguided runs, for comparison, and "learningunder" by runs under a strategy learned first.

The family "fischersup" asks Fischer's protocol for the bounds sup{P1.req}: P1.x, inf{P1.cs}: P1.x and sup: id,
beside A[] not deadlock and the plain search (the label in the last column); "csmastay" asks a CSMA/CD variant
whose waiting stations take a collision's broadcast either to Retry or staying for sup{Bus.Collision}: Bus.y,
beside A[] not deadlock and A[] true.

The families "fischerlt" and "traingatelt" check the leads-to properties P1.req --> P1.wait and
Train(0).Appr --> Train(0).Cross; "load" is then the largest waiting stack of the liveness search.
"traingatesc" checks the scenario "appr then stop" (Train(0) approaches, the gate stops it) on the same
train-gate models, through an instrumented copy and the leads-to checker.

The family "fischergame" solves Fischer's protocol as a timed game (the opponent moves from req to wait), the
safety objective control: A[] !(P1.cs && P2.cs) and the reachability objective control: A<> P1.cs, each under
--priority-order 0 to 4 (the label in the last column); "load" is the largest waiting list the progress
reports carried.

The family "fischerreplay" explores Fischer's protocol under the strategies the game of "fischergame" wins,
stored as federations (s0) or diagrams (s1): A[] !(P1.cs && P2.cs) and sup{P1.req}: P1.x under the safety
strategy, E<> P1.cs under the reachability strategy; the strategy is synthesised first, outside the time.

The family "fischergamefixture" solves the game of the test fixture games/fischer_game.xml at N processes,
its safety objective over all pairs and control: A<> P(1).cs, under the default options.

The family "fischerpo" solves the same game under partial observation: the controller sees k predicates on
the processes' locations (k = 1, 2, 4, the label in the last column), with the safety objective; "sym" is
the symbolic check of the same network. bench_check_models on the written models counts the states each
search expanded ("explored": the progress steps), for the time per state.

The family "fischerstores" checks Fischer's protocol under each --state-representation (the label in the last
column); "fischercount" counts the entries into the critical section as a progress measure, for the sweep
line (--env KAVREL_DISABLE_SWEEPLINE=1 turns it off).

The families "loadcomment", "loadcdata" and "loaddecl" time the loading of a model of N MB (newXMLSystem3 to its
reply, the "check s" column): Fischer's protocol for two processes with one comment of N MB after <nta>, with its
global declarations and a comment of N MB in them wrapped in a CDATA section, or the same declarations without
it; the time should grow linearly with N. The family "loadarray" times the loading of Fischer's protocol for
two processes beside a global int array of N hundred thousand cells.

Usage: bench/whole_process.py [engine] [--only fischer,fischerdl,fischersup,fischerlt,fischerstores,fischercount,
       fischergame,fischergamefixture,fischerpo,fischerreplay,
       csma,csmabcast,csmastay,csmawiden,csmabin,fddi,traingate,traingatelt,traingatesc,wide,successors,concrete,
       probability,
       probability001,randomized,learning,learningpr,loadcomment,loadcdata,loaddecl,loadarray]
       [--sizes N,...] [--timeout s]
The engine defaults to build/release/app/kavrel (cmake --preset release && cmake --build --preset release).
With --write DIR the models and queries are written to DIR/<family>-<N>.xml and .q instead (the queries
checked first, such as a strategy's synthesis, on lines before the one timed, and the options in .opt), for
bench_check_models, which reports the engine's stored and explored state counts.
"""
import argparse
import json
import os
import select
import subprocess
import sys
import time

# ---- model text ------------------------------------------------------------------------------------------


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def template(name, locations, transitions, parameter="", declaration="", init=None, rate="", uncontrollable=()):
    """locations: (id, invariant, kind) with kind '' | 'urgent' | 'committed';
    transitions: (source, target, select, guard, sync, assignment). With a rate, every location where time
    may pass without bound gets it as exponential rate, so that the model can also be simulated. The
    transitions whose (source, target) is in `uncontrollable` belong to the opponent of timed games."""
    out = ["<template><name>%s</name>" % name]
    if parameter:
        out.append("<parameter>%s</parameter>" % esc(parameter))
    if declaration:
        out.append("<declaration>%s</declaration>" % esc(declaration))
    for ident, invariant, kind in locations:
        out.append('<location id="%s_%s"><name>%s</name>' % (name, ident, ident))
        if invariant:
            out.append('<label kind="invariant">%s</label>' % esc(invariant))
        elif rate and not kind:
            out.append('<label kind="exponentialrate">%s</label>' % esc(rate))
        if kind:
            out.append("<%s/>" % kind)
        out.append("</location>")
    out.append('<init ref="%s_%s"/>' % (name, init or locations[0][0]))
    for source, target, sel, guard, sync, assignment in transitions:
        opponent = ' controllable="false"' if (source, target) in uncontrollable else ""
        out.append('<transition%s><source ref="%s_%s"/><target ref="%s_%s"/>' % (opponent, name, source, name,
                                                                                 target))
        for kind, text in (("select", sel), ("guard", guard), ("synchronisation", sync), ("assignment", assignment)):
            if text:
                out.append('<label kind="%s">%s</label>' % (kind, esc(text)))
        out.append("</transition>")
    out.append("</template>")
    return "".join(out)


def nta(declaration, templates, system):
    return ('<?xml version="1.0" encoding="utf-8"?><nta><declaration>%s</declaration>%s<system>%s</system></nta>'
            % (esc(declaration), "".join(templates), esc(system)))


def fischer_process(parameter, free, claim, mine, release, rate="", uncontrollable=()):
    """Fischer's process: `free` tests that no process claims the lock, `claim` takes it, `mine` tests that
    this process holds it, `release` frees it."""
    return template("P",
                    [("A", "", ""), ("req", "x <= k", ""), ("wait", "", ""), ("cs", "", "")],
                    [("A", "req", "", free, "", "x = 0"),
                     ("req", "wait", "", "x <= k", "", "x = 0, " + claim),
                     ("wait", "req", "", free, "", "x = 0"),
                     ("wait", "cs", "", "x > k && " + mine, "", ""),
                     ("cs", "A", "", "", "", release)],
                    parameter=parameter, declaration="clock x;", rate=rate, uncontrollable=uncontrollable)


def fischer(n):
    p = fischer_process("const int pid", "id == 0", "id = pid", "id == pid", "id = 0", rate="1")
    names = ["P%d" % i for i in range(1, n + 1)]
    system = " ".join("%s = P(%d);" % (name, i + 1) for i, name in enumerate(names))
    system += " system %s;" % ", ".join(names)
    pairs = ["(%s.cs && %s.cs)" % (a, b) for i, a in enumerate(names) for b in names[i + 1:]]
    return nta("const int k = 2; int id;", [p], system), "A[] !(%s)" % " || ".join(pairs)


def fischerpid(n):
    """Fischer's protocol over a scalar-set process identifier: the processes are interchangeable, so the
    symmetry reduction stores one state per permutation (KAVREL_DISABLE_SYMMETRY=1 through --env turns
    it off)."""
    p = fischer_process("const pid_t pid", "!taken", "id = pid, taken = true", "taken && id == pid",
                        "taken = false")
    declaration = "const int N = %d; typedef scalar[N] pid_t; const int k = 2; bool taken; pid_t id;" % n
    query = "A[] forall (i : pid_t) forall (j : pid_t) P(i).cs && P(j).cs imply i == j"
    return nta(declaration, [p], "system P;"), query


def fischergame(n):
    """Fischer's protocol as a timed game: the opponent decides when a process moves from req to wait. Two
    control objectives, each under every --priority-order of the game waiting list."""
    p = fischer_process("const int pid", "id == 0", "id = pid", "id == pid", "id = 0",
                        uncontrollable={("req", "wait")})
    names = ["P%d" % i for i in range(1, n + 1)]
    system = " ".join("%s = P(%d);" % (name, i + 1) for i, name in enumerate(names))
    system += " system %s;" % ", ".join(names)
    xml = nta("const int k = 2; int id;", [p], system)
    return [(xml, Options(query, "--priority-order %d" % order), "%s p%d" % (label, order))
            for label, query in (("safe", "control: A[] !(P1.cs && P2.cs)"), ("reach", "control: A<> P1.cs"))
            for order in range(5)]


def fischerreplay(n):
    """Symbolic queries under the strategies of the game of "fischergame", in both strategy stores."""
    xml = fischergame(n)[0][0]
    safe = "strategy S = control: A[] !(P1.cs && P2.cs)"
    reach = "strategy W = control: A<> P1.cs"
    return [(xml, Replayed(query, [before], "--strategy-store %d" % store), "%s s%d" % (label, store))
            for store in (0, 1)
            for label, query, before in (("safe", "A[] !(P1.cs && P2.cs) under S", safe),
                                         ("sup", "sup{P1.req}: P1.x under S", safe),
                                         ("reach", "E<> P1.cs under W", reach))]


def fischergamefixture(n):
    """The timed game of tests/fixtures/games/fischer_game.xml with N processes (a parameterised template,
    the opponent moving from req to wait) under the default options: the safety objective over every pair of
    processes ("safe") and the reachability objective of P(1) ("reach"), whose costs are compared at equal
    N and with "fischerdl" of the same N."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures", "games",
                        "fischer_game.xml")
    with open(path) as f:
        xml = f.read().replace("const int N = 3;", "const int N = %d;" % n)
    return [(xml, "control: A[] forall (i : id_t) forall (j : id_t) P(i).cs && P(j).cs imply i == j", "safe"),
            (xml, "control: A<> P(1).cs", "reach")]


def fischerpo(n):
    """Fischer's protocol as a partially observable game (the game of "fischergame", entering cs from
    x >= k + 1 since these games refuse strict lower bounds): the controller sees only k predicates on where
    the processes are, k = 1, 2 and 4, with the safety objective; "sym" is the symbolic check of the same
    network, the baseline."""
    xml = fischergame(n)[0][0].replace(esc("x > k"), esc("x >= k + 1"))
    places = ("req", "wait", "cs")
    made = [(xml, "A[] !(P1.cs && P2.cs)", "sym")]
    for k in (1, 2, 4):
        observed = ", ".join("P%d.%s" % (j % n + 1, places[j // n % 3]) for j in range(k))
        made.append((xml, "{ %s } control: A[] !(P1.cs && P2.cs)" % observed, "k%d" % k))
    return made


def fischerstores(n):
    """Fischer's protocol under each state representation: plain and compact zones (exact), bit-state
    hashing (passed states as bits) and convex hulls (one zone per discrete state)."""
    xml, query = fischer(n)
    return [(xml, Options(query, "--state-representation %d" % r), label)
            for r, label in enumerate(("plain", "compact", "bitstate", "hull"))]


def fischercount(n):
    """Fischer's protocol counting the entries into the critical section up to 30, the count its progress
    measure: the sweep line forgets the states of counts it has left (--env KAVREL_DISABLE_SWEEPLINE=1
    turns it off)."""
    p = fischer_process("const int pid", "id == 0", "id = pid", "id == pid",
                        "id = 0, count = count < 30 ? count + 1 : count")
    names = ["P%d" % i for i in range(1, n + 1)]
    system = " ".join("%s = P(%d);" % (name, i + 1) for i, name in enumerate(names))
    system += " system %s; progress { count; }" % ", ".join(names)
    pairs = ["(%s.cs && %s.cs)" % (a, b) for i, a in enumerate(names) for b in names[i + 1:]]
    return nta("const int k = 2; int id; int[0,30] count;", [p], system), "A[] !(%s)" % " || ".join(pairs)


def fischerdl(n):
    xml, _ = fischer(n)
    return xml, "A[] not deadlock"


def fischersup(n):
    """Bounds on Fischer's protocol beside the searches they are measured against: a clock's sup and inf, an
    integer's sup, the deadlock search and the plain search of the same model."""
    xml, plain = fischer(n)
    return [(xml, query, label) for query, label in (("sup{P1.req}: P1.x", "sup-clock"),
                                                     ("inf{P1.cs}: P1.x", "inf-clock"), ("sup: id", "sup-int"),
                                                     ("A[] not deadlock", "deadlock"), (plain, "plain"))]


def fischerlt(n):
    return fischer(n)[0], "P1.req --> P1.wait"


def traingatelt(n):
    return traingate(n)[0], "Train(0).Appr --> Train(0).Cross"


def traingatesc(n):
    """The train-gate model with the chart "appr then stop" between Train(0) and the gate, checked as a
    scenario: the row's time less traingatelt's is the translation's share (the instrumented copy is loaded,
    compiled twice and searched by the leads-to checker)."""
    chart = ('<lsc><name>ApprThenStop</name><type>Universal</type><mode>iterative</mode>'
             '<instance id="it"><name>Train(0)</name></instance><instance id="ig"><name>Gate</name></instance>'
             '<prechart><lsclocation>5</lsclocation></prechart>'
             '<message><source ref="it"/><target ref="ig"/><lsclocation>3</lsclocation>'
             '<label kind="message">appr[0]</label></message>'
             '<message><source ref="ig"/><target ref="it"/><lsclocation>8</lsclocation>'
             '<label kind="message">stop[0]</label></message></lsc>')
    xml = traingate(n)[0].replace("<system>", chart + "<system>", 1)
    return xml, "sat: ApprThenStop"


def csma_bus(collision_reset):
    """The medium: begin? starts a transmission or, within sigma of the start, a collision; busy! tells the
    stations that sense it after sigma; cd! signals the collision."""
    return template("Bus",
                    [("Idle", "", ""), ("Active", "", ""), ("Collision", "y < sigma", "")],
                    [("Idle", "Active", "", "", "begin?", "y = 0"),
                     ("Active", "Idle", "", "", "end?", "y = 0"),
                     ("Active", "Active", "", "y >= sigma", "busy!", ""),
                     ("Active", "Collision", "", "y < sigma", "begin?", "y = 0" if collision_reset else ""),
                     ("Collision", "Idle", "", "y < sigma", "cd!", "y = 0")],
                    declaration="clock y;")


def csma_system(n, bus, station, channels):
    names = ["S%d" % i for i in range(1, n + 1)]
    system = " ".join("%s = Station();" % name for name in names)
    system += " system Bus, %s;" % ", ".join(names)
    declaration = "const int lambda = 808; const int sigma = 26; " + channels
    return nta(declaration, [bus, station], system), "E<> (Bus.Collision && Bus.y > sigma)"


def csma_station(waiting_hears_cd):
    """The csma station; where a waiting station hears cd, it either backs off or stays where it is."""
    heard = ([("Wait", "Retry", "", "", "cd?", "x = 0"), ("Wait", "Wait", "", "", "cd?", "")]
             if waiting_hears_cd else [])
    return template("Station",
                    [("Wait", "", ""), ("Start", "x <= lambda", ""), ("Retry", "x < 2 * sigma", "")],
                    [("Wait", "Start", "", "", "begin!", "x = 0"),
                     ("Wait", "Retry", "", "", "busy?", "x = 0")] + heard +
                    [("Start", "Wait", "", "x == lambda", "end!", "x = 0"),
                     ("Start", "Retry", "", "x < sigma", "cd?", "x = 0"),
                     ("Retry", "Start", "", "x < 2 * sigma", "begin!", "x = 0"),
                     ("Retry", "Retry", "", "x < 2 * sigma", "busy?", "x = 0"),
                     ("Retry", "Retry", "", "x < 2 * sigma", "cd?", "x = 0")],
                    declaration="clock x;")


def csma(n):
    """CSMA/CD: `broadcast chan cd` with receivers guarded by x < sigma (transmitting) and x < 2 * sigma
    (backing off). The bus measures the collision from the start of the transmission, so every station that
    takes part in a collision is still within sigma of its own start and hears cd; stations that sense the
    busy medium (waiting or backing off) all back off at once, as a broadcast."""
    return csma_system(n, csma_bus(False), csma_station(False), "chan begin, end; broadcast chan busy, cd;")


def csma_stay_system(n):
    """The csma model where a waiting station hears cd too, either backing off or staying where it is: a
    collision broadcast offers each waiting receiver two edges, so one collision of k waiting stations is 2^k
    enumerated broadcasts, each split by the guards of the transmitting and backing-off receivers."""
    xml, _ = csma_system(n, csma_bus(False), csma_station(True), "chan begin, end; broadcast chan busy, cd;")
    return xml


def csmabcast(n):
    """The many-receiver broadcast model of csma_stay_system. The row's last column gives the engine's resident
    memory with the model loaded, before the query: the peak less that, over the stored states
    (bench_check_models), is the search's memory per stored state."""
    return csma_stay_system(n), Footprint("A[] true")


def csmastay(n):
    """The bound of the bus's clock in a collision on the model of csma_stay_system, beside the deadlock search
    and the plain search of the same model."""
    xml = csma_stay_system(n)
    return [(xml, query, label) for query, label in (("sup{Bus.Collision}: Bus.y", "sup-clock"),
                                                     ("A[] not deadlock", "deadlock"), ("A[] true", "plain"))]


def csmawiden(n):
    """A stress case for zone widening: the bus restarts its clock when the collision begins, so the first
    transmitter may be up to 2 sigma into its frame when cd comes and, guarded by x < sigma, miss it. It goes
    on transmitting while the others run collision cycles under it, each cycle widening the zones a little
    until its clock reaches lambda; busy reaches one station at a time, so backing-off clocks keep every
    relative order."""
    station = template("Station",
                       [("Wait", "", ""), ("Start", "x <= lambda", ""), ("Retry", "x < 2 * sigma", "")],
                       [("Wait", "Start", "", "", "begin!", "x = 0"),
                        ("Wait", "Retry", "", "", "cd?", "x = 0"),
                        ("Wait", "Retry", "", "", "busy?", "x = 0"),
                        ("Start", "Wait", "", "x == lambda", "end!", "x = 0"),
                        ("Start", "Retry", "", "x < sigma", "cd?", "x = 0"),
                        ("Retry", "Start", "", "x < 2 * sigma", "begin!", "x = 0"),
                        ("Retry", "Retry", "", "x < 2 * sigma", "cd?", "x = 0")],
                       declaration="clock x;")
    return csma_system(n, csma_bus(True), station, "chan begin, end, busy; broadcast chan cd;")


def csmabin(n):
    """The model of csmawiden with binary synchronisation only: the bus signals a collision to the stations
    one after the other through committed locations, and a station that a broadcast would not reach takes a
    self-loop, so the behaviour is the broadcast form's with intermediate states in between."""
    chain = ["Collision"] + ["K%d" % i for i in range(2, n + 1)] + ["Idle"]
    bus = template("Bus",
                   [("Idle", "", ""), ("Active", "", ""), ("Collision", "y < sigma", "")] +
                   [(k, "", "committed") for k in chain[1:-1]],
                   [("Idle", "Active", "", "", "begin?", "y = 0"),
                    ("Active", "Idle", "", "", "end?", "y = 0"),
                    ("Active", "Active", "", "y >= sigma", "busy!", ""),
                    ("Active", "Collision", "", "y < sigma", "begin?", "y = 0")] +
                   [(chain[i], chain[i + 1], "", "y < sigma" if i == 0 else "", "cd[%d]!" % (i + 1),
                     "y = 0" if i == n - 1 else "") for i in range(n)],
                   declaration="clock y;")
    station = template("Station",
                       [("Wait", "", ""), ("Start", "x <= lambda", ""), ("Retry", "x < 2 * sigma", "")],
                       [("Wait", "Start", "", "", "begin!", "x = 0"),
                        ("Wait", "Retry", "", "", "cd[id]?", "x = 0"),
                        ("Wait", "Retry", "", "", "busy?", "x = 0"),
                        ("Start", "Wait", "", "x == lambda", "end!", "x = 0"),
                        ("Start", "Retry", "", "x < sigma", "cd[id]?", "x = 0"),
                        ("Start", "Start", "", "x >= sigma", "cd[id]?", ""),
                        ("Retry", "Start", "", "x < 2 * sigma", "begin!", "x = 0"),
                        ("Retry", "Retry", "", "x < 2 * sigma", "cd[id]?", "x = 0")],
                       parameter="const int id", declaration="clock x;")
    names = ["S%d" % i for i in range(1, n + 1)]
    system = " ".join("%s = Station(%d);" % (name, i) for i, name in enumerate(names, 1))
    system += " system Bus, %s;" % ", ".join(names)
    declaration = "const int lambda = 808; const int sigma = 26; chan begin, end, busy; chan cd[%d];" % (n + 1)
    return nta(declaration, [bus, station], system), "E<> (Bus.Collision && Bus.y > sigma)"


def fddi(n):
    ring_locations, ring_transitions = [], []
    for i in range(n):
        ring_locations += [("R%d" % i, "z <= TD", ""), ("W%d" % i, "", "")]
        ring_transitions += [("R%d" % i, "W%d" % i, "", "z <= TD", "tt[%d]!" % i, ""),
                             ("W%d" % i, "R%d" % ((i + 1) % n), "", "", "rt[%d]?" % i, "z = 0")]
    ring = template("Ring", ring_locations, ring_transitions, declaration="clock z;")
    station = template("Station",
                       [("Idle", "", ""), ("ST", "x <= SA", ""), ("AT", "trt <= TTRT", ""), ("Rel", "", "committed")],
                       [("Idle", "ST", "", "", "tt[i]?", "x = 0"),
                        ("ST", "Rel", "", "x == SA && trt >= TTRT", "", "trt = 0"),
                        ("ST", "AT", "", "x == SA && trt < TTRT", "", ""),
                        ("AT", "Rel", "", "", "", "trt = 0"),
                        ("Rel", "Idle", "", "", "rt[i]!", "")],
                       parameter="const int i", declaration="clock x, trt;")
    names = ["S%d" % i for i in range(n)]
    system = " ".join("%s = Station(%d);" % (name, i) for i, name in enumerate(names))
    system += " system Ring, %s;" % ", ".join(names)
    declaration = "const int N = %d; const int TTRT = 50 * N; const int SA = 20; const int TD = 0; chan tt[N], rt[N];" % n
    return nta(declaration, [ring, station], system), "E<> (S0.ST && S1.ST)"


def traingate(n):
    train = template("Train",
                     [("Safe", "", ""), ("Appr", "x <= 20", ""), ("Stop", "", ""), ("Start", "x <= 15", ""),
                      ("Cross", "x <= 5", "")],
                     [("Safe", "Appr", "", "", "appr[id]!", "x = 0"),
                      ("Appr", "Stop", "", "x <= 10", "stop[id]?", ""),
                      ("Appr", "Cross", "", "x >= 10", "", "x = 0"),
                      ("Stop", "Start", "", "", "go[id]?", "x = 0"),
                      ("Start", "Cross", "", "x >= 7", "", "x = 0"),
                      ("Cross", "Safe", "", "x >= 3", "leave[id]!", "")],
                     parameter="const id_t id", declaration="clock x;", rate="1")
    gate_declaration = """id_t list[N + 1];
int[0, N] len;
void enqueue(id_t element) { list[len++] = element; }
void dequeue() { int i = 0; len -= 1; while (i < len) { list[i] = list[i + 1]; i++; } list[i] = 0; }
id_t front() { return list[0]; }
id_t tail() { return list[len - 1]; }"""
    gate = template("Gate",
                    [("Free", "", ""), ("Occ", "", ""), ("Stopping", "", "committed")],
                    [("Free", "Occ", "", "len > 0", "go[front()]!", ""),
                     ("Free", "Occ", "e : id_t", "len == 0", "appr[e]?", "enqueue(e)"),
                     ("Occ", "Free", "e : id_t", "e == front()", "leave[e]?", "dequeue()"),
                     ("Occ", "Stopping", "e : id_t", "", "appr[e]?", "enqueue(e)"),
                     ("Stopping", "Occ", "", "", "stop[tail()]!", "")],
                    declaration=gate_declaration)
    declaration = ("const int N = %d; typedef int[0, N - 1] id_t; chan appr[N], stop[N], leave[N]; urgent chan go[N];"
                   % n)
    query = "A[] forall (i : id_t) forall (j : id_t) Train(i).Cross && Train(j).Cross imply i == j"
    return nta(declaration, [train, gate], "system Train, Gate;"), query


def wide(n):
    """n processes of one location; the one whose number the token holds passes it on after a time unit."""
    p = template("P", [("L", "", "")],
                 [("L", "L", "", "turn == pid && x >= 1", "", "turn = (turn + 1) % N, x = 0")],
                 parameter="const int pid")
    names = ["P%d" % i for i in range(n)]
    system = " ".join("%s = P(%d);" % (name, i) for i, name in enumerate(names)) + " system %s;" % ", ".join(names)
    return nta("const int N = %d; int[0, N - 1] turn; clock x;" % n, [p], system), "A[] turn >= 0"


def successors(n):
    """n processes of two locations, each with three edges enabled at once: getSuccessors lists 3n."""
    p = template("P", [("A", "x <= 10", ""), ("B", "", "")],
                 [("A", "B", "", "", "", ""), ("A", "B", "", "x >= 1", "", "v = pid"), ("A", "A", "", "", "", "x = 0")],
                 parameter="const int pid", declaration="clock x;")
    names = ["P%d" % i for i in range(n)]
    system = " ".join("%s = P(%d);" % (name, i) for i, name in enumerate(names)) + " system %s;" % ", ".join(names)
    return nta("int v;", [p], system), None


# The query of the family that drives the concrete simulator instead of checking.
CONCRETE = object()


def concrete(n):
    return fischer(n)[0], CONCRETE


# The query of the families that time the loading of a model alone.
LOAD = object()


def padded_fischer(megabytes, where):
    xml = fischer(2)[0]
    pad = "x" * (megabytes << 20)
    if where == "comment":
        xml = xml.replace("<nta>", "<nta><!--" + pad + "-->", 1)
    else:
        start = xml.index("<declaration>") + len("<declaration>")
        end = xml.index("</declaration>", start)
        text = xml[start:end]
        body = text + " /*" + pad + "*/"
        if where == "cdata":
            body = "<![CDATA[" + body + "]]>"
        xml = xml[:start] + body + xml[end:]
    return xml, LOAD


def loadcomment(n):
    return padded_fischer(n, "comment")


def loadcdata(n):
    return padded_fischer(n, "cdata")


def loaddecl(n):
    return padded_fischer(n, "declaration")


def loadarray(n):
    xml = fischer(2)[0]
    return xml.replace("<declaration>", "<declaration>int cells[%d];" % (n * 100000), 1), LOAD


class Options:
    """A query checked after the options are set."""

    def __init__(self, query, options=""):
        self.query = query
        self.options = options


class Footprint(Options):
    """A query whose row also gives the resident memory of the engine with the model loaded and no query
    run yet (the last column), the base of the memory the search itself takes."""


class Estimate(Options):
    """A statistical query; the runs are read from the feedback."""


class Replayed(Options):
    """A symbolic query checked after the queries `before` (whose time is not counted), such as the
    synthesis of the strategy it is checked under."""

    def __init__(self, query, before, options=""):
        super().__init__(query, options)
        self.before = before


class Guided(Estimate):
    """A statistical query checked after the queries `before` (whose time is not counted), such as the
    learning of the strategy it runs under."""

    def __init__(self, query, before, options=""):
        super().__init__(query, options)
        self.before = before


def probability(n):
    return fischer(n)[0], Estimate("Pr[<=100](<> P1.cs)")


def probability001(n):
    return fischer(n)[0], Estimate("Pr[<=100](<> P1.cs)", "--epsilon 0.01")


class Randomized(Options):
    """A query answered by random runs; "load" is the depth of the run that found the goal."""


def randomized(n):
    """N workers and a ticker that broadcasts a tick every time unit: a tick moves every idle worker to busy, a
    busy worker may go idle at any time and counts its rounds; the goal is 100 rounds of worker 1, some
    thousands of steps deep."""
    ticker = template("Ticker", [("L", "c <= 1", "")], [("L", "L", "", "c >= 1", "tick!", "c = 0")],
                      declaration="clock c;")
    worker = template("W", [("idle", "", ""), ("busy", "y <= 3", "")],
                      [("idle", "busy", "", "", "tick?", "y = 0"),
                       ("busy", "idle", "", "", "", "rounds[id] = rounds[id] + 1")],
                      parameter="const int id", declaration="clock y;")
    names = ["W%d" % i for i in range(n)]
    system = " ".join("%s = W(%d);" % (name, i) for i, name in enumerate(names))
    system += " system Ticker, %s;" % ", ".join(names)
    declaration = "const int N = %d; broadcast chan tick; int rounds[N];" % n
    return nta(declaration, [ticker, worker], system), Randomized("E<> rounds[0] == 100",
                                                                  "--exploration 1 --rtimeout 600")


def routegame(stages=20):
    """A game of stages: the opponent moves within a time unit, then the player picks one of two routes to the
    next stage, costing 1 or 3."""
    locations = [("W%d" % i, "x <= 1", "") for i in range(stages)] + [("S%d" % i, "x <= 1", "")
                                                                         for i in range(stages)] + [("G", "", "")]
    transitions = []
    for i in range(stages):
        after = "W%d" % (i + 1) if i + 1 < stages else "G"
        transitions.append(("W%d" % i, "S%d" % i, "", "", "", "x = 0"))
        transitions.append(("S%d" % i, after, "", "", "", "cost = cost + 3"))
        transitions.append(("S%d" % i, after, "", "", "", "cost = cost + 1"))
    uncontrollable = {("W%d" % i, "S%d" % i) for i in range(stages)}
    game = template("P", locations, transitions, uncontrollable=uncontrollable)
    return nta("int cost; clock x;", [game], "system P;")


def learning(n):
    """A strategy learned with the default options for at most n iterations."""
    return routegame(), Estimate("strategy S = minE(cost) [<=100] : <> P.G", "--max-iterations %d" % n)


def learningpr(n):
    """The runs of the same game without a strategy, for the runs per second of guided runs."""
    return routegame(), Estimate("Pr[<=100; 20000](<> P.G)")


def learningunder(n):
    """The same runs under a strategy learned first: the runs per second against those of "learningpr" give
    the cost of the strategy's decisions."""
    return routegame(), Guided("Pr[<=100; 20000](<> P.G) under S", ["strategy S = minE(cost) [<=100] : <> P.G"])


FAMILIES = {
    "fischer": (fischer, range(6, 11)),
    "fischerdl": (fischerdl, range(5, 8)),
    "fischersup": (fischersup, range(6, 9)),
    "fischerlt": (fischerlt, range(6, 9)),
    "fischerstores": (fischerstores, range(6, 10)),
    "fischercount": (fischercount, range(4, 7)),
    "fischergame": (fischergame, range(3, 9)),
    "fischergamefixture": (fischergamefixture, range(5, 8)),
    "fischerpo": (fischerpo, range(3, 6)),
    "fischerreplay": (fischerreplay, range(3, 7)),
    "fischerpid": (fischerpid, range(6, 9)),
    "csma": (csma, range(6, 13)),
    "csmabcast": (csmabcast, range(6, 11)),
    "csmastay": (csmastay, range(8, 11)),
    "csmawiden": (csmawiden, range(3, 6)),
    "csmabin": (csmabin, range(3, 6)),
    "fddi": (fddi, range(6, 13)),
    "traingate": (traingate, range(4, 7)),
    "traingatelt": (traingatelt, range(4, 7)),
    "traingatesc": (traingatesc, range(4, 7)),
    "wide": (wide, (1000, 10000)),
    "successors": (successors, (100, 1000)),
    "concrete": (concrete, (10,)),
    "probability": (probability, (6,)),
    "probability001": (probability001, (6,)),
    "randomized": (randomized, (20,)),
    "learning": (learning, (5, 10, 20, 30)),
    "learningpr": (learningpr, (20,)),
    "learningunder": (learningunder, (20,)),
    "loadcomment": (loadcomment, (1, 8, 16, 64)),
    "loadcdata": (loadcdata, (1, 8, 16, 64)),
    "loaddecl": (loaddecl, (1, 8, 16, 64)),
    "loadarray": (loadarray, (1, 4, 10)),
}

# ---- driving the engine ----------------------------------------------------------------------------------


def quote(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


class Replies:
    """Reads JSON values from the engine's output (replies may hold raw line ends)."""

    def __init__(self, stream):
        self.stream = stream
        self.buffer = ""
        # Strings may hold raw line ends (texts of results and charts).
        self.decoder = json.JSONDecoder(strict=False)

    def next(self, deadline):
        while True:
            text = self.buffer.lstrip()
            if text:
                try:
                    value, end = self.decoder.raw_decode(text)
                    self.buffer = text[end:]
                    return value
                except json.JSONDecodeError:
                    pass
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise TimeoutError
            ready, _, _ = select.select([self.stream], [], [], remaining)
            if not ready:
                raise TimeoutError
            chunk = os.read(self.stream.fileno(), 1 << 16).decode("utf-8", "replace")
            if not chunk:
                raise EOFError(self.buffer)
            # The engine writes the bare word Infinity for unbounded numbers; JSON readers accept it.
            self.buffer += chunk


def high_water_mb(pid, field="VmHWM:"):
    """The engine's own peak resident memory (Linux), or None: the rusage of a child may count pages of
    the Python process it was forked from. With field "VmRSS:", its resident memory now."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return None


def run(engine, xml, query, timeout, env=None):
    start = time.monotonic()
    process = subprocess.Popen([engine], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
    replies = Replies(process.stdout)
    deadline = start + timeout
    result = {"verdict": "?", "load": 0, "error": "", "check": 0.0}
    try:
        process.stdout.readline()  # "json"
        send = lambda line: (process.stdin.write((line + "\n").encode()), process.stdin.flush())
        send('{"cmd":"getSystemInfo","args":""}')
        replies.next(deadline)
        sent = time.monotonic()
        send('{"cmd":"newXMLSystem3","args":%s}' % quote(xml))
        loaded = replies.next(deadline)
        if loaded.get("res") != "ok":
            result["error"] = json.dumps(loaded)[:200]
            return finish(process, start, result)
        if query is LOAD:
            result["check"] = time.monotonic() - sent
            result["verdict"] = "loaded"
            result["hwm"] = high_water_mb(process.pid)
            send('{"cmd":"quit","args":""}')
            return finish(process, start, result)
        if query is CONCRETE:
            return walk(process, replies, send, deadline, start, result)
        if query is None:
            # getSuccessors of the initial state, as the client sends it back.
            send('{"cmd":"getInitialStateSymbolic","args":""}')
            initial = replies.next(deadline)["info"]
            send('{"cmd":"getSuccessors","args":%s}' % json.dumps(initial, separators=(",", ":")))
            reply = replies.next(deadline)
            if reply.get("res") == "ok":
                result["verdict"] = "ok"
                result["load"] = len(reply["info"]["succ"])
            else:
                result["error"] = json.dumps(reply)[:200]
            result["hwm"] = high_water_mb(process.pid)
            send('{"cmd":"quit","args":""}')
            return finish(process, start, result)
        estimate = query if isinstance(query, Estimate) else None
        idle = high_water_mb(process.pid, "VmRSS:") if isinstance(query, Footprint) else None
        randomized_query = query
        if isinstance(query, Options):
            send('{"cmd":"setOptions","args":%s}' % quote(query.options))
            replies.next(deadline)
            for before in getattr(query, "before", ()):
                send('{"cmd":"modelCheck","args":%s}' % quote(before))
                while replies.next(deadline).get("res") == "prog":
                    send('{"cmd":"continue","args":""}')
            query = query.query
        send('{"cmd":"modelCheck","args":%s}' % quote(query))
        asked = time.monotonic()
        while True:
            reply = replies.next(deadline)
            if reply.get("res") == "prog":
                result["load"] = max(result["load"], reply["info"].get("load", 0))
                send('{"cmd":"continue","args":""}')
                continue
            result["check"] = time.monotonic() - asked
            if reply.get("res") == "ok":
                result["verdict"] = reply["info"].get("status", "?")
                if isinstance(randomized_query, Randomized):
                    # "... curr. depth/max depth: d/b": the depth of the run that found the goal.
                    message = reply["info"].get("message", "")
                    if "depth: " in message:
                        result["load"] = int(message.rsplit("depth: ", 1)[1].split("/")[0])
                if estimate:
                    # "(k/n runs) ...": n runs.
                    message = reply["info"].get("message", "")
                    runs = int(message[1:message.index(" runs)")].split("/")[-1])
                    result["load"] = runs
                    result["error"] = "%.0f runs/s" % (runs / result["check"]) if result["check"] > 0 else ""
            else:
                result["error"] = json.dumps(reply)[:200]
            break
        result["hwm"] = high_water_mb(process.pid)
        if idle is not None and not result["error"]:
            result["error"] = "idle %.1f MB" % idle
        send('{"cmd":"quit","args":""}')
    except TimeoutError:
        result["error"] = "timed out after %d s" % timeout
        process.kill()
    except EOFError as e:
        result["error"] = "engine ended: " + str(e)[:200]
    return finish(process, start, result)


def walk(process, replies, send, deadline, start, result, steps=1000):
    """A random walk: the simulator chooses a step, the successor command takes it from the same state."""
    send('{"cmd":"concreteGetInitial","args":""}')
    state = replies.next(deadline)["info"]
    asked = time.monotonic()
    for _ in range(steps):
        send('{"cmd":"concreteGetRandom","args":%s}' % json.dumps({"state": state, "semantics": 1, "horizon": 10},
                                                                  separators=(",", ":")))
        chosen = replies.next(deadline)
        if chosen.get("res") != "ok":
            result["error"] = json.dumps(chosen)[:200]
            break
        step = {"state": state, "delay": chosen["info"]["delay"], "edges": chosen["info"]["edges"], "interval": 10}
        send('{"cmd":"concreteGetSuccessor","args":%s}' % json.dumps(step, separators=(",", ":")))
        taken = replies.next(deadline)
        if taken.get("res") != "ok":
            result["error"] = json.dumps(taken)[:200]
            break
        state = taken["info"]["state"]
    else:
        result["verdict"] = "ok"
    result["check"] = time.monotonic() - asked
    result["load"] = int(2 * steps / result["check"]) if result["check"] > 0 else 0
    result["hwm"] = high_water_mb(process.pid)
    send('{"cmd":"quit","args":""}')
    return finish(process, start, result)


def finish(process, start, result):
    try:
        process.stdin.close()
    except OSError:
        pass
    _, status, usage = os.wait4(process.pid, 0)
    result["seconds"] = time.monotonic() - start
    result["cpu"] = usage.ru_utime + usage.ru_stime
    result["peak_mb"] = result.get("hwm") or usage.ru_maxrss / 1024.0
    result["status"] = os.waitstatus_to_exitcode(status)
    return result


def variants(made):
    """A family's model(s) of one size as (xml, query, label): one pair, or a list of labelled triples."""
    if isinstance(made, list):
        return [(xml, query, " " + label) for xml, query, label in made]
    xml, query = made
    return [(xml, query, "")]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("engine", nargs="?", default="build/release/app/kavrel")
    parser.add_argument("--only", default="fischer,csma,csmabin,fddi,traingate")
    parser.add_argument("--sizes", default="")
    parser.add_argument("--timeout", type=float, default=600)
    parser.add_argument("--write", default="", metavar="DIR")
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                        help="set in the engine's environment (repeatable)")
    args = parser.parse_args()
    env = dict(os.environ)
    for entry in args.env:
        name, _, value = entry.partition("=")
        env[name] = value
    if args.write:
        os.makedirs(args.write, exist_ok=True)
        for family in args.only.split(","):
            make, sizes = FAMILIES[family]
            if args.sizes:
                sizes = [int(s) for s in args.sizes.split(",")]
            for n in sizes:
                for xml, query, label in variants(make(n)):
                    options, before = "", []
                    if isinstance(query, Options):
                        options, before = query.options, getattr(query, "before", [])
                        query = query.query
                    if not isinstance(query, str):
                        continue
                    base = os.path.join(args.write, "%s-%02d%s" % (family, n, label.replace(" ", "-")))
                    with open(base + ".xml", "w") as f:
                        f.write(xml)
                    with open(base + ".q", "w") as f:
                        f.write("\n".join(before + [query]))
                    if options:
                        with open(base + ".opt", "w") as f:
                            f.write(options)
        return
    if not os.access(args.engine, os.X_OK):
        sys.exit("no engine at %s: build the release preset first" % args.engine)
    print("%-10s %5s %7s %10s %10s %10s %10s %12s  %s" % ("model", "N", "verdict", "seconds", "check s", "cpu s",
                                                          "peak MB", "max load", "error"))
    for family in args.only.split(","):
        make, sizes = FAMILIES[family]
        if args.sizes:
            sizes = [int(s) for s in args.sizes.split(",")]
        for n in sizes:
            for xml, query, label in variants(make(n)):
                r = run(args.engine, xml, query, args.timeout, env)
                print("%-10s %5d %7s %10.3f %10.3f %10.2f %10.1f %12d  %s" % (family, n, r["verdict"], r["seconds"],
                                                                             r["check"], r["cpu"], r["peak_mb"],
                                                                             r["load"], " ".join((label, r["error"])).strip()),
                      flush=True)


if __name__ == "__main__":
    main()
