"""Random symbolic sessions of sup and inf queries over networks that copy clocks across processes: two or
three processes, two to four clocks (the last never reset outside a synchronisation), invariants, loops
that reset and copy clocks, and a binary or broadcast channel whose sender and receivers each copy a clock,
reset it or leave it (a copy the receiver's reset overwrites, a reset before the receiver's copy, a receiver
that copies what the sender wrote, a copy of a clock another process copies on). Each network is asked the
sup and inf of several clocks at once and of each alone, with and without a condition, in the three search
orders, with and without traces, and under the convex hull."""
import random

from xml_text import edge_labels, location

SETTINGS = [
    "--search-order %d --diagnostic %d --state-representation %d" % (o, d, r)
    for o, d, r in ((0, -1, 1), (1, -1, 1), (2, -1, 1), (0, 0, 1), (1, 1, 1), (2, 0, 1), (0, -1, 3),
                    (1, 0, 3), (2, -1, 3))
]


class Maker:
    def __init__(self, rng):
        self.rng = rng

    def pick(self, n):
        return self.rng.randrange(n)

    def sync_pair(self):
        t, source = self.rng.sample(self.clocks, 2)
        other = self.rng.choice([c for c in self.clocks if c != t])
        return self.rng.choice([
            ("%s = %s" % (t, source), "%s = 0" % t),
            ("%s = 0" % t, "%s = %s" % (t, source)),
            ("%s = %s" % (t, source), "%s = %s" % (other, t)),
            ("%s = %s" % (t, source), "%s = 0" % source),
            ("%s = %s" % (t, source), ""),
            ("", "%s = %s" % (t, source)),
        ])

    def edge(self, locations, sync="", update=""):
        source = self.pick(locations)
        target = source if self.pick(2) == 0 else self.pick(locations)
        guard = ""
        if self.pick(3) == 0:
            guard = "%s %s %d" % (self.rng.choice(self.clocks), self.rng.choice([">=", ">", "<=", "=="]),
                                  1 + self.pick(4))
        if not update and not sync:
            parts = [c + " = 0" for c in self.clocks[:-1] if self.pick(3) == 0]
            if self.pick(3) == 0:
                into, origin = self.rng.sample(self.clocks[:-1], 2) if len(self.clocks) > 2 else self.clocks
                parts.append("%s = %s" % (into, origin))
            update = ", ".join(parts)
        return '<transition><source ref="L%d"/><target ref="L%d"/>%s</transition>' % (
            source, target, edge_labels(guard, sync, update))

    def network(self):
        self.clocks = ["x", "y", "z", "w"][: 2 + self.pick(3)]
        broadcast = self.pick(2) == 0
        processes = 2 + self.pick(2)
        sender, receiver = self.sync_pair()
        xml = '<nta><declaration>clock %s; %schan s;</declaration>' % (
            ", ".join(self.clocks), "broadcast " if broadcast else "")
        places = []
        for p in range(processes):
            locations = 1 + self.pick(3)
            xml += "<template><name>T%d</name>" % p
            for l in range(locations):
                invariant = ""
                if self.pick(3) == 0:
                    invariant = "%s <= %d" % (self.rng.choice(self.clocks[:-1]), 1 + self.pick(4))
                xml += location("L%d" % l, "L%d" % l, invariant)
                places.append("P%d.L%d" % (p, l))
            xml += '<init ref="L0"/>'
            for _ in range(1 + self.pick(3)):
                xml += self.edge(locations)
            if p == 0:
                xml += self.edge(locations, "s!", sender)
            elif p == 1 or broadcast:
                xml += self.edge(locations, "s?", receiver)
            xml += "</template>"
        xml += "<system>%s system %s;</system></nta>" % (
            " ".join("P%d = T%d();" % (p, p) for p in range(processes)),
            ", ".join("P%d" % p for p in range(processes)))
        asked = self.rng.sample(self.clocks, 2 + self.pick(len(self.clocks) - 1))
        condition = "{%s}" % self.rng.choice(places) if self.pick(2) == 0 else ""
        queries = ["sup%s: %s" % (condition, ", ".join(asked)), "inf%s: %s" % (condition, ", ".join(asked))]
        queries += ["sup%s: %s" % (condition, c) for c in asked]
        return xml, queries


def sessions(seed, count):
    rng = random.Random(seed)
    made = []
    for k in range(count):
        xml, queries = Maker(rng).network()
        requests = [{"cmd": "newXMLSystem3", "args": xml}]
        for setting in SETTINGS:
            requests.append({"cmd": "setOptions", "args": setting})
            requests += [{"cmd": "modelCheck", "args": q} for q in queries]
        made.append({"name": "sync-%d-%d" % (seed, k), "argv": [], "requests": requests})
    return made
