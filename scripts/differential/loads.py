"""Sessions of progress_answers.py's loads alone: models whose load grows with a number in them, arrays of
every kind of cell read back, hybrid clocks, and the answers to the reports of long loads and their
queries."""
import random

import progress_answers

IGNORED_KEYS = progress_answers.IGNORED_KEYS


def sessions(seed, count):
    rnd = random.Random(seed)
    return [progress_answers.large_load(rnd, n) for n in range(count)]
