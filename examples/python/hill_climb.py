#!/usr/bin/env python3
"""Hill climbing on one constant of a bomber.

The bomber below drops a DAT every STEP cells. Starting from STEP = 4, each
step of the climb tries a nearby STEP, scores the changed bomber against the
example warriors with skirmond.score (every opponent on its own thread), and
keeps the change when the score went up. Every candidate plays with the same
seed, so two candidates meet the same placements and their scores compare
fairly. It stops after --seconds (about a minute by default).

    PYTHONPATH=build/python /usr/bin/python3 examples/python/hill_climb.py

Use the interpreter the module is built for (the build names it; Debian's
/usr/bin/python3).
"""

import argparse
import os
import random
import sys
import time

try:
    import skirmond
except ImportError:
    sys.exit(f"hill_climb.py needs the skirmond module, which {sys.executable} cannot import: build it with "
             "`make python` and run this with PYTHONPATH=build/python and the interpreter the build names "
             "(Debian's /usr/bin/python3)")

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
OPPONENTS = ["dwarf.red", "imp.red", "paper.red", "scanner.red", "twominds.red"]

BOMBER = """;redcode-94
;name Pebble Thrower, step {step}
;author hill_climb.py
;assert 1
        org     throw
throw   add.ab  #{step}, pebble
        mov.i   pebble, @pebble
        jmp     throw
pebble  dat     #0, #0
        end
"""


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--seconds", type=float, default=60, help="time to climb for (default 60)")
    p.add_argument("--rounds", type=int, default=200, help="rounds against each opponent (default 200)")
    p.add_argument("--seed", type=int, default=2024, help="the battles' seed and the climb's")
    args = p.parse_args()

    settings = skirmond.Settings()
    opponents = [skirmond.Warrior.from_file(os.path.join(EXAMPLES, f), settings) for f in OPPONENTS]
    rng = random.Random(args.seed)

    def evaluate(step):
        bomber = skirmond.assemble(BOMBER.format(step=step), settings)
        return skirmond.score(bomber, opponents, settings, rounds=args.rounds, seed=args.seed).score

    best_step, best = 4, evaluate(4)
    print(f"start: step {best_step:4d}  score {best:7.1f}")
    start, tried = time.perf_counter(), 1
    while time.perf_counter() - start < args.seconds:
        reach = rng.choice([1, 3, 10, 50, 300])
        step = (best_step + rng.randint(-reach, reach)) % settings.coresize or 1
        s = evaluate(step)
        tried += 1
        if s > best:
            best_step, best = step, s
            print(f"{time.perf_counter() - start:5.1f} s: step {best_step:4d}  score {best:7.1f}  ({tried} tried)")
    print(f"best: step {best_step} with score {best:.1f} after {tried} candidates "
          f"({tried * len(opponents) * args.rounds} rounds in {time.perf_counter() - start:.1f} s)")


if __name__ == "__main__":
    main()
