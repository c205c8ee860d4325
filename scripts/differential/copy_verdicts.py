"""Random symbolic sessions of networks that copy clocks: hull_verdicts.py's networks (one to three
processes, two or three clocks, invariants, resets, urgent and committed locations, a bounded integer, guarded
broadcast receivers), each of which copies clocks between any two of them, mostly beside guards over clock
differences, and is asked reachability and safety of a clock difference, sup and inf of every clock and the
deadlock queries under every extrapolation (but none) and search order, with the exact, reducing, bit-state and
convex-hull stores and with trace options."""
import importlib.util
import os

_spec = importlib.util.spec_from_file_location(
    "hull_verdicts", os.path.join(os.path.dirname(os.path.abspath(__file__)), "hull_verdicts.py"))
hull_verdicts = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(hull_verdicts)

# Without extrapolation (1) a search over these cyclic networks need not end. Location-based bounds (3, 4)
# refuse clock differences, and the engine ends after that refusal: those settings come last.
SETTINGS = (
    ["--extrapolation %d --search-order %d --state-representation 0 --diagnostic -1" % (e, o)
     for e in (0, 2) for o in (0, 1)]
    + ["--extrapolation %d --search-order %d --state-representation %d --diagnostic %d" % (e, o, r, d)
       for e in (0, 2) for o, r, d in ((0, 1, -1), (1, 2, -1), (0, 3, -1), (1, 3, 0), (0, 0, 0), (1, 0, 1),
                                       (0, 0, 2))]
    + ["--extrapolation %d --search-order %d --state-representation %d --diagnostic %d" % (e, o, r, d)
       for e in (3, 4) for o, r, d in ((0, 0, -1), (1, 0, -1), (0, 1, 0), (0, 3, -1))]
)


def sessions(seed, count):
    return hull_verdicts.sessions(seed, count, copy_family=True, settings=SETTINGS, prefix="copy")
