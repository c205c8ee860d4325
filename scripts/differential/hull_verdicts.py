"""Random symbolic sessions under the convex hull and the exact store: one random network of one to three
processes per session (two or three clocks, guards and invariants up to 5, sometimes over clock differences,
resets to 0 and now and then clock copies, urgent and committed locations, a bounded integer, a broadcast
whose receivers may be guarded by clocks; half of them enter one location by two edges that leave x and y at
different distances, as the reported models do), asked reachability, safety, deadlock and sup queries under the
exact store and under the hull with every trace option, in breadth- and depth-first order."""
import random

from xml_text import escape as escaped

SETTINGS = [
    "--state-representation 0 --search-order 0 --diagnostic -1",
    "--state-representation 0 --search-order 0 --diagnostic 0",
] + [
    "--state-representation 3 --search-order %d --diagnostic %d" % (order, diagnostic)
    for order in (0, 1)
    for diagnostic in (-1, 0, 1, 2)
]


class Maker:
    """copy_family: every network copies clocks, between any two of them, beside guards over differences; in
    half of those with three clocks the last is only reset and copied from."""

    def __init__(self, rng, copy_family=False):
        self.rng = rng
        self.copy_family = copy_family

    def pick(self, n):
        return self.rng.randrange(n)

    def any_clock(self):
        return self.rng.choice(self.compared)

    def constraint(self, equality=True):
        ops = ["<", "<=", ">", ">=", "=="][: 5 if equality else 4]
        return "%s %s %d" % (self.any_clock(), self.rng.choice(ops), self.pick(6))

    def difference(self, equality=True):
        a, b = self.rng.sample(self.compared, 2)
        ops = ["<", "<=", ">", ">=", "=="][: 5 if equality else 4]
        return "%s - %s %s %d" % (a, b, self.rng.choice(ops), self.pick(7) - 3)

    def fork_edges(self, locations):
        """L0 -> L1 twice, at x == a and, resetting y, at x == a + gap; then on from L1."""
        a = self.pick(3)
        self.fork_gap = 2 + self.pick(3)
        target = "L2" if locations > 2 else "L0"
        self.fork_next = "P0." + target
        text = '<transition><source ref="L0"/><target ref="L1"/><label kind="guard">x == %d</label></transition>' % a
        text += ('<transition><source ref="L0"/><target ref="L1"/><label kind="guard">x == %d</label>'
                 '<label kind="assignment">y = 0</label></transition>' % (a + self.fork_gap))
        text += '<transition><source ref="L1"/><target ref="%s"/>' % target
        if self.pick(2) == 0:
            text += '<label kind="guard">%s</label>' % escaped(self.difference(False))
        return text + "</transition>"

    def edge(self, locations, sync):
        source = self.pick(locations)
        target = source if self.pick(3) == 0 else self.pick(locations)
        guard = [self.constraint() for _ in range(self.pick(3))]
        if self.differences and self.pick(2) == 0:
            guard.append(self.difference(False))
        update = [c + " = 0" for c in self.clocks if self.pick(3) == 0]
        if self.copies and self.pick(3) == 0:
            into, origin = self.rng.sample(self.clocks, 2) if self.copy_family else self.clocks[:2]
            if self.compared != self.clocks and self.pick(2) == 0:
                into, origin = self.rng.choice(self.compared), self.clocks[-1]
            update.append("%s = %s" % (into, origin))
        if self.pick(3) == 0:
            guard.append("n < 2")
            update.append("n = n + 1")
        elif self.pick(4) == 0:
            guard.append("n > 0")
        text = '<transition><source ref="L%d"/><target ref="L%d"/>' % (source, target)
        if guard:
            text += '<label kind="guard">%s</label>' % escaped(" && ".join(guard))
        if sync:
            text += '<label kind="synchronisation">%s</label>' % sync
        if update:
            text += '<label kind="assignment">%s</label>' % ", ".join(update)
        return text + "</transition>"

    def network(self):
        self.clocks = ["x", "y", "z"][: 2 + self.pick(2)]
        self.differences = self.pick(3) == 0
        self.copies = self.pick(6) == 0
        broadcast = self.pick(3) == 0
        fork = self.pick(2) == 0
        self.compared = self.clocks
        if self.copy_family:
            self.copies = True
            self.differences = self.pick(3) != 0
            # Now and then the last clock only keeps a time for copies: no guard or query compares it.
            if len(self.clocks) == 3 and self.pick(2) == 0:
                self.compared = self.clocks[:2]
        xml = '<?xml version="1.0" encoding="utf-8"?><nta><declaration>clock %s; int[0,2] n;%s</declaration>' % (
            ", ".join(self.clocks), " broadcast chan b;" if broadcast else "")
        places = []
        processes = 1 + self.pick(3)
        for p in range(processes):
            locations = 2 + self.pick(2)
            xml += "<template><name>T%d</name>" % p
            for l in range(locations):
                xml += '<location id="L%d"><name>L%d</name>' % (l, l)
                if self.pick(5) < 2:
                    xml += '<label kind="invariant">%s</label>' % escaped(
                        "%s <= %d" % (self.any_clock(), 2 + self.pick(4)))
                if l > 0 and self.pick(8) == 0:
                    xml += "<urgent/>" if self.pick(2) == 0 else "<committed/>"
                xml += "</location>"
                places.append("P%d.L%d" % (p, l))
            xml += '<init ref="L0"/>'
            if p == 0 and fork:
                xml += self.fork_edges(locations)
            for e in range(2 + self.pick(3)):
                sync = ""
                if broadcast and e == 0:
                    sync = "b!" if p == 0 else "b?"
                xml += self.edge(locations, sync)
            xml += "</template>"
        names = ["P%d" % p for p in range(processes)]
        xml += "<system>%s system %s;</system></nta>" % (
            " ".join("P%d = T%d();" % (p, p) for p in range(processes)), ", ".join(names))
        if fork:
            # A distance of x and y between those of the fork's two branches holds only in the hull of P0.L1.
            goal = "(P0.L1 && x - y == %d) || %s" % (1 + self.pick(self.fork_gap - 1), self.fork_next)
        else:
            goal = "(%s && %s)" % (self.rng.choice(places),
                                   self.difference() if self.pick(2) == 0 else self.constraint())
            if self.pick(2) == 0:
                goal += " || " + self.rng.choice(places)
        queries = ["E<> " + goal, "A[] !(%s)" % goal,
                   "sup: " + self.any_clock(), "sup{%s}: %s" % (self.rng.choice(places), self.any_clock())]
        if self.copy_family:
            # A copied clock's distance to another, and the bounds of every clock where it is asked.
            goal = "%s && %s" % (self.rng.choice(places), self.difference())
            queries += ["E<> " + goal, "A[] !(%s)" % goal,
                        "sup{%s}: %s" % (self.rng.choice(places), ", ".join(self.clocks)),
                        "inf{%s}: %s" % (self.rng.choice(places), ", ".join(self.clocks))]
        # The deadlock predicate is refused beside receivers that clocks may guard.
        if not broadcast:
            queries += ["E<> deadlock", "A[] not deadlock", "E<> deadlock && " + self.rng.choice(places)]
        return xml, queries


def sessions(seed, count, copy_family=False, settings=SETTINGS, prefix="hull"):
    rng = random.Random(seed)
    made = []
    for k in range(count):
        xml, queries = Maker(rng, copy_family).network()
        requests = [{"cmd": "newXMLSystem3", "args": xml}]
        for setting in settings:
            requests.append({"cmd": "setOptions", "args": setting})
            requests += [{"cmd": "modelCheck", "args": q} for q in queries]
        made.append({"name": "%s-%d-%d" % (prefix, seed, k), "argv": [], "requests": requests})
    return made
