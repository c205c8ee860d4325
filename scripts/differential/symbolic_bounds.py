"""Random symbolic sessions over sup and inf queries: small networks with difference guards, clocks reset in
pairs, bounded integers, scalar sets, and broadcasts whose receivers have clock guards and may count past
their range (a run-time error inside the search); the trace option and the search order change between
queries, so that a query follows one that failed under other options. Scalar sets may give each instance a
clock of its own and reset, on the take, the clock the other processes never reset, and queries may ask for
the integer beside clocks, which keeps a sup from settling early: depth-first searches of these never ended.
Beside them, one session in ten chains clocks whose constants are each accepted (2^28 to 2^30 - 2) but whose
reachable bounds, k times a constant, may lie past what a zone holds; the session lists the answers a hand
computation gives (`expected`), an error past that range.

    scripts/differential.py --before OLD --after NEW --generator scripts/differential/symbolic_bounds.py \
        --seed 1 --count 200

A quarter as many sessions again draw a scalar set whose instances' clocks a broadcast resets and copies,
beside global clocks that the queries ask for under conditions over the whole set.
"""
import random

from xml_text import escape as esc

OPTIONS = ["--diagnostic -1", "--diagnostic 0", "--diagnostic 1", "--diagnostic 2",
           "--search-order 1", "--search-order 1 --diagnostic 0", "--search-order 1 --diagnostic 1",
           "--search-order 2 --seed 3", "--search-order 2 --seed 9 --diagnostic 0", ""]
DEPTH_FIRST = ["--search-order 1", "--search-order 1 --diagnostic 0", "--search-order 2 --seed 5"]


class Maker:
    def __init__(self, rng):
        self.r = rng
        self.own = False

    def clock(self):
        return self.r.choice(self.clocks)

    def constraint(self, equality=True):
        ops = ["<", "<=", ">", ">="] + (["=="] if equality else [])
        return "%s %s %d" % (self.clock(), self.r.choice(ops), self.r.randrange(6))

    def difference(self):
        a, b = self.r.sample(self.clocks, 2)
        return "%s - %s %s %d" % (a, b, self.r.choice(["<", "<=", ">", ">="]), self.r.randrange(-2, 3))

    def edge(self, n, counter):
        src = self.r.randrange(n)
        dst = src if self.r.random() < 0.4 else self.r.randrange(n)
        guard = [self.constraint() for _ in range(self.r.randrange(3))]
        if self.differences and self.r.random() < 0.5:
            guard.append(self.difference())
        update = [c + " = 0" for c in self.clocks if c != self.never and self.r.random() < 0.4]
        if counter and self.r.random() < 0.3:
            guard.append("n < 2")
            update.append("n = n + 1")
        text = '<transition><source ref="L%d"/><target ref="L%d"/>' % (src, dst)
        if guard:
            text += '<label kind="guard">%s</label>' % esc(" && ".join(guard))
        if update:
            text += '<label kind="assignment">%s</label>' % ", ".join(update)
        return text + "</transition>"

    def network(self):
        r = self.r
        self.differences = self.own or r.random() < 0.6
        self.clocks = ["x", "y", "z"][: (2 if self.differences else 1) + r.randrange(2)]
        self.never = self.clocks[-1] if len(self.clocks) > 1 or r.random() < 0.5 else ""
        counter = r.random() < 0.5
        scalar = self.own or r.random() < 0.4
        broadcast = r.random() < 0.4
        decl = "clock %s;" % ", ".join(self.clocks) + (" int[0,2] n;" if counter else "")
        if scalar:
            decl += " typedef scalar[%d] pid_t; bool taken;" % (2 + r.randrange(2))
        if broadcast:
            decl += " broadcast chan b; int[0,1] m;"
        xml = '<?xml version="1.0" encoding="utf-8"?><nta><declaration>%s</declaration>' % decl
        places, system = [], []
        for p in range(1 + r.randrange(2)):
            n = 1 + r.randrange(3)
            xml += "<template><name>T%d</name>" % p
            for l in range(n):
                xml += '<location id="L%d"><name>L%d</name>' % (l, l)
                if r.random() < 0.4:
                    xml += '<label kind="invariant">%s</label>' % esc("%s <= %d" % (self.clock(), 1 + r.randrange(5)))
                xml += "</location>"
                places.append("P%d.L%d" % (p, l))
            xml += '<init ref="L0"/>'
            edges = [self.edge(n, counter) for _ in range(2 + r.randrange(3))]
            if broadcast and p == 0:
                edges[0] = edges[0].replace("<label kind=\"assignment\">",
                                            "<label kind=\"synchronisation\">b!</label><label kind=\"assignment\">", 1)
                if "synchronisation" not in edges[0]:
                    edges[0] = edges[0].replace("</transition>", '<label kind="synchronisation">b!</label></transition>')
            xml += "".join(edges) + "</template>"
            system.append("P%d = T%d();" % (p, p))
        names = ["P%d" % p for p in range(len(system))]
        if scalar:
            if self.own:
                reset = self.never or next((c for c in self.clocks if c != self.never), "")
            else:
                reset = next((c for c in self.clocks if c != self.never), "")
            xml += ('<template><name>S</name><parameter>const pid_t pid</parameter><declaration>clock c;'
                    '</declaration><location id="s0"><name>L0</name></location><location id="s1"><name>L1</name>')
            if reset:
                bound = r.choice(["<", "<="]) if self.own else "<"
                xml += '<label kind="invariant">%s</label>' % esc("%s %s 3" % (reset, bound))
            xml += ('</location><init ref="s0"/><transition><source ref="s0"/><target ref="s1"/>'
                    '<label kind="guard">%s</label><label kind="assignment">%s</label></transition>'
                    '<transition><source ref="s0"/><target ref="s0"/><label kind="assignment">c = 0</label>'
                    '</transition></template>') % (
                        esc("c >= %d && !taken" % (1 + r.randrange(2))),
                        ", ".join(([reset + " = 0"] if reset else []) + ["c = 0", "taken = true"]
                                  + (["n = 2"] if counter else [])))
            names.append("S")
        if broadcast:
            xml += ('<template><name>R</name><location id="r"><name>R0</name></location><init ref="r"/>'
                    '<transition><source ref="r"/><target ref="r"/>')
            if r.random() < 0.7:
                xml += '<label kind="guard">%s</label>' % esc("%s < %d" % (self.clock(), 1 + r.randrange(3)))
            xml += '<label kind="synchronisation">b?</label><label kind="assignment">m = m + 1</label></transition></template>'
            names.append("R")
        xml += "<system>%s system %s;</system></nta>" % (" ".join(system), ", ".join(names))
        conditions = ["", r.choice(places), self.constraint(False)] + (["n >= 1"] if counter else [])
        return xml, conditions, counter

    def query(self, conditions, counter):
        r = self.r
        kind = r.random()
        cond = r.choice(conditions)
        if kind < 0.75:
            asked = r.sample(self.clocks, 1 + r.randrange(len(self.clocks)))
            if counter and r.random() < (0.7 if self.own else 0.4):
                asked.append("n")
            word = "sup" if r.random() < 0.75 else "inf"
            return "%s%s: %s" % (word, "{%s}" % cond if cond else "", ", ".join(asked))
        if kind < 0.9:
            return "E<> %s" % (cond or "deadlock")
        return "A[] %s" % ("not (%s)" % cond if cond else "not deadlock")


LARGEST = 1073741822


def chained(rng, name):
    """x0 .. x{k-1} over L0 .. Lk: Li is left at xi == c (invariant xi <= c in L0, or in every Li), resetting
    x{i+1}. So x0 >= k c in Lk and x0 <= k c in L{k-1} under the invariants in every Li."""
    k = rng.randrange(2, 5)
    c = rng.choice([LARGEST // k, LARGEST // k + 1, rng.randrange(1 << 28, LARGEST + 1)])
    each = rng.random() < 0.5
    clocks = ", ".join("x%d" % i for i in range(k))
    xml = '<?xml version="1.0" encoding="utf-8"?><nta><declaration>clock %s;</declaration><template><name>T</name>' % clocks
    for i in range(k + 1):
        xml += '<location id="L%d"><name>L%d</name>' % (i, i)
        if i < k and (i == 0 or each):
            xml += '<label kind="invariant">%s</label>' % esc("x%d <= %d" % (i, c))
        xml += "</location>"
    xml += '<init ref="L0"/>'
    for i in range(k):
        xml += '<transition><source ref="L%d"/><target ref="L%d"/><label kind="guard">%s</label>' % (
            i, i + 1, esc("x%d >= %d" % (i, c)))
        if i + 1 < k:
            xml += '<label kind="assignment">x%d = 0</label>' % (i + 1)
        xml += "</transition>"
    xml += "</template><system>P = T(); system P;</system></nta>"
    reach = k * c
    top = min(reach, LARGEST)
    queries = [("E<> P.L%d && x0 <= %d" % (k, c), "F"), ("E<> P.L%d && x0 < %d" % (k, top), "F"),
               ("A[] P.L%d imply x0 > %d" % (k, c), "T"), ("E<> P.L%d && x0 >= %d" % (k, top), "T"),
               ("inf{P.L%d}: x0" % k, "T %d" % reach),
               ("sup{P.L%d}: x0" % (k - 1), "T %d" % reach if each else "T \u221e")]
    requests = [{"cmd": "newXMLSystem3", "args": xml}]
    expected = []
    for _ in range(3):
        query, answer = rng.choice(queries)
        requests.append({"cmd": "setOptions", "args": rng.choice(OPTIONS + RANGE_OPTIONS)})
        requests.append({"cmd": "modelCheck", "args": query})
        expected.append(answer if reach <= LARGEST else "E $Out_of_range_reachable_clock_bound")
    return {"name": name, "argv": [], "requests": requests, "expected": expected}


RANGE_OPTIONS = ["--state-representation 0", "--extrapolation 1", "--extrapolation 2", "--extrapolation 3",
                 "--extrapolation 4"]

class SharedClockMaker:
    """A scalar set of processes with clocks of their own that a broadcast resets and copies, beside global
    clocks that no canonisation moves: the sends may end (a counter) or not, so that a global clock's bound
    is finite or grows without end while the instances' clocks are permuted on the way; one network in four
    copies an instance's clock into a global one."""

    def __init__(self, rng):
        self.r = rng

    def network(self):
        r = self.r
        size = r.choice([2, 3, 3, 4])
        top = 2 + r.randrange(3)
        ends = r.random() < 0.6
        self.second = r.random() < 0.4
        copies = r.random() < 0.25
        decl = "typedef scalar[%d] id_t; clock g%s; int[0,%d] n; broadcast chan go;" % (
            size, ", h" if self.second else "", top)
        receive = r.choice(["d = c, d = 0", "d = c", "d = 0", ""])
        if copies:
            receive = ", ".join(x for x in [receive, "g = c"] if x)
        send = "c = 0, n = n + 1" if ends else "c = 0, n = (n + 1) %% %d" % (top + 1)
        back = r.choice(["g > %d" % r.randrange(4), "d >= %d" % r.randrange(3), "c >= 1"])
        back_update = r.choice(["", "", "d = 0"] + (["h = 0"] if self.second else []))

        def edge(src, dst, guard, sync, update):
            text = '<transition><source ref="s%d"/><target ref="s%d"/>' % (src, dst)
            if guard:
                text += '<label kind="guard">%s</label>' % esc(guard)
            if sync:
                text += '<label kind="synchronisation">%s</label>' % sync
            if update:
                text += '<label kind="assignment">%s</label>' % update
            return text + "</transition>"

        xml = ('<?xml version="1.0" encoding="utf-8"?><nta><declaration>%s</declaration><template><name>S</name>'
               '<parameter>const id_t i</parameter><declaration>clock c, d;</declaration>'
               '<location id="s0"><name>L0</name><label kind="invariant">%s</label></location>'
               '<location id="s1"><name>L1</name><label kind="invariant">%s</label></location><init ref="s0"/>') % (
                   decl, esc("c <= %d" % (2 + r.randrange(3))), esc("c <= %d" % (1 + r.randrange(3))))
        xml += edge(0, 1, "c >= %d" % r.randrange(2), "go?", receive)
        xml += edge(0, 0, "n < %d" % top if ends else "", "go!", send)
        xml += edge(1, 0, back, "", back_update)
        if r.random() < 0.5:
            xml += edge(0, 1, "d < %d" % (1 + r.randrange(3)), "go?", "")
        xml += "</template><system>system S;</system></nta>"
        self.conditions = ["", "", "exists (j : id_t) S(j).L1", "forall (j : id_t) S(j).L0", "n == %d" % r.randrange(top + 1),
                           "g > %d" % r.randrange(5), "exists (j : id_t) S(j).L1 && S(j).c > 1"]
        return xml

    def query(self):
        r = self.r
        clocks = ["g"] + (["h"] if self.second else [])
        asked = r.sample(clocks, 1 + r.randrange(len(clocks)))
        if r.random() < 0.3:
            asked.append("n")
        cond = r.choice(self.conditions)
        word = "sup" if r.random() < 0.7 else "inf"
        return "%s%s: %s" % (word, "{%s}" % cond if cond else "", ", ".join(asked))


def shared_clock_sessions(seed, count):
    rng = random.Random(seed * 7919 + 1)
    made = []
    for k in range(count):
        m = SharedClockMaker(rng)
        requests = [{"cmd": "newXMLSystem3", "args": m.network()}]
        for _ in range(2 + rng.randrange(3)):
            requests.append({"cmd": "setOptions", "args": rng.choice(OPTIONS)})
            requests.append({"cmd": "modelCheck", "args": m.query()})
        made.append({"name": "bounds-shared-%d-%d" % (seed, k), "argv": [], "requests": requests})
    return made


def sessions(seed, count):
    """`count` sessions of the networks above, then a quarter as many of the shared clocks' family."""
    return random_sessions(seed, count) + shared_clock_sessions(seed, max(1, count // 4))


def random_sessions(seed, count):
    rng = random.Random(seed)
    made = []
    for k in range(count):
        m = Maker(rng)
        # Every other session: a scalar set with clocks of its own beside difference guards, depth-first.
        m.own = k % 2 == 1
        xml, conditions, counter = m.network()
        requests = [{"cmd": "newXMLSystem3", "args": xml}]
        for _ in range(2 + rng.randrange(3)):
            requests.append({"cmd": "setOptions", "args": rng.choice(DEPTH_FIRST if m.own else OPTIONS)})
            requests.append({"cmd": "modelCheck", "args": m.query(conditions, counter)})
        made.append({"name": "bounds-%d-%d" % (seed, k), "argv": [], "requests": requests})
    # Drawn apart, so that the sessions above stay those of the same seed and count.
    ranged = random.Random(seed * 7919 + 1)
    made += [chained(ranged, "bounds-range-%d-%d" % (seed, k)) for k in range(count // 10)]
    return made
