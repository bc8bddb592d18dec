#!/usr/bin/env python3
"""An evolver: warriors bred from random instructions, scored on a Dask cluster.

A population of random warriors (5 to 20 instructions each, built as data
with skirmond.Warrior.from_instructions, no Redcode text written or parsed)
plays every generation against the same opponents (the first ten warriors of
a folder), through skirmond.distributed.score_many. The better half is kept;
the rest is replaced by children of two kept parents (one-point crossover,
then mutation of an opcode, a modifier, a mode or a value). Every generation
takes the same battle seed, so a score compares with the last generation's.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/evolver.py ../shared/warriors/94nop
    PYTHONPATH=build/python /usr/bin/python3 examples/python/evolver.py examples --generations 2 --population 10

Without --scheduler it starts a LocalCluster of --workers processes; the
best warrior's load file is printed at the end.

Use the interpreter the module is built for (the build names it; Debian's
/usr/bin/python3, which python3-distributed serves).
"""

import argparse
import os
import random
import sys
import time

try:
    import skirmond
    import skirmond.distributed
except ImportError:
    sys.exit(f"evolver.py needs the skirmond module, which {sys.executable} cannot import: build it with "
             "`make python` and run this with PYTHONPATH=build/python and the interpreter the build names "
             "(Debian's /usr/bin/python3)")
try:
    from dask.distributed import Client, LocalCluster
except ImportError:
    sys.exit(f"evolver.py needs dask.distributed, which {sys.executable} cannot import: "
             "apt-get install python3-distributed, and run it with /usr/bin/python3")

# Opcodes an evolved warrior is made of; the p-space ones are left out so
# that its rounds stay independent.
OPCODES = [op for op in skirmond.OPCODES if op not in ("LDP", "STP")]


def random_instruction(rng, coresize):
    near = lambda: rng.randint(-100, 100) if rng.random() < 0.8 else rng.randrange(coresize)  # noqa: E731
    return skirmond.Instruction(rng.choice(OPCODES), rng.choice(skirmond.MODIFIERS), rng.choice(skirmond.MODES),
                                near() % coresize, rng.choice(skirmond.MODES), near() % coresize)


def mutate(rng, code, coresize):
    code = list(code)
    k = rng.randrange(len(code))
    field = rng.randrange(6)
    i = code[k]
    if field == 0:
        i = i._replace(opcode=rng.choice(OPCODES))
    elif field == 1:
        i = i._replace(modifier=rng.choice(skirmond.MODIFIERS))
    elif field in (2, 4):
        i = i._replace(**{("a_mode" if field == 2 else "b_mode"): rng.choice(skirmond.MODES)})
    else:
        name = "a_value" if field == 3 else "b_value"
        i = i._replace(**{name: (getattr(i, name) + rng.randint(-10, 10)) % coresize})
    code[k] = i
    if rng.random() < 0.1 and len(code) < 20:
        code.insert(rng.randrange(len(code) + 1), random_instruction(rng, coresize))
    elif rng.random() < 0.1 and len(code) > 5:
        del code[rng.randrange(len(code))]
    return code


def crossover(rng, a, b):
    cut_a, cut_b = rng.randint(1, len(a)), rng.randint(0, len(b) - 1)
    child = list(a[:cut_a]) + list(b[cut_b:])
    return child[:20] if len(child) >= 5 else child + list(b[:5 - len(child)])


def warrior_of(code, settings, start, name):
    start = min(start, len(code) - 1)
    return skirmond.Warrior.from_instructions(code, settings, start=start, name=name, author="evolver.py")


def load_opponents(folder, settings, count):
    warriors = []
    for name in sorted(os.listdir(folder)):
        if name.endswith(".red") and len(warriors) < count:
            try:
                warriors.append(skirmond.Warrior.from_file(os.path.join(folder, name), settings))
            except skirmond.AssemblyError as e:
                print(f"skipped {name}: {str(e).splitlines()[0]}", file=sys.stderr)
    return warriors


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("folder", help="a folder of .red files; the first --opponents of them are the opponents")
    p.add_argument("--hill", default="94nop", help="the hill's settings (default 94nop)")
    p.add_argument("--population", type=int, default=50)
    p.add_argument("--opponents", type=int, default=10)
    p.add_argument("--generations", type=int, default=20)
    p.add_argument("--rounds", type=int, default=100)
    p.add_argument("--seed", type=int, default=1, help="the battles' seed and the breeding's")
    p.add_argument("--scheduler", help="a Dask scheduler's address; default: a LocalCluster")
    p.add_argument("--workers", type=int, default=2, help="the LocalCluster's worker processes (default 2)")
    p.add_argument("--minutes", type=float, help="stop after the generation under way when this long has passed")
    p.add_argument("--best", help="also write the best warrior's load file here")
    args = p.parse_args()

    settings = skirmond.Settings.hill(args.hill)
    opponents = load_opponents(args.folder, settings, args.opponents)
    rng = random.Random(args.seed)
    population = [([random_instruction(rng, settings.coresize) for _ in range(rng.randint(5, 20))], 0)
                  for _ in range(args.population)]
    print(f"{len(population)} warriors against {len(opponents)} opponents, {args.rounds} rounds a battle")

    cluster = None
    if args.scheduler:
        client = Client(args.scheduler)
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=max(1, (os.cpu_count() or 2) // args.workers),
                               processes=True, dashboard_address=None)
        client = Client(cluster)
    try:
        best = None
        began = time.monotonic()
        for generation in range(args.generations):
            if args.minutes is not None and time.monotonic() - began >= 60 * args.minutes:
                break
            start = time.perf_counter()
            warriors = [warrior_of(code, settings, s, f"g{generation}w{k}") for k, (code, s) in enumerate(population)]
            table = skirmond.distributed.score_many(client, warriors, opponents, settings, rounds=args.rounds,
                                                    seed=args.seed)
            ranked = sorted(range(len(population)), key=lambda k: -table.scores[k].score)
            if best is None or table.scores[ranked[0]].score > best[0]:
                best = (table.scores[ranked[0]].score, warriors[ranked[0]])
            print(f"generation {generation:3d}: best {table.scores[ranked[0]].score:7.1f}  "
                  f"median {table.scores[ranked[len(ranked) // 2]].score:7.1f}  "
                  f"({time.perf_counter() - start:.2f} s)")
            kept = [population[k] for k in ranked[:max(2, len(ranked) // 2)]]
            children = []
            while len(kept) + len(children) < args.population:
                (a, sa), (b, _) = rng.sample(kept, 2)
                children.append((mutate(rng, crossover(rng, a, b), settings.coresize), sa))
            population = kept + children
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    score, warrior = best
    print(f"best: {warrior.name} with score {score:.1f}")
    text = f";name {warrior.name}\n;author {warrior.author}\nORG {warrior.start}\n"
    text += "".join(f"{i}\n" for i in warrior.instructions)
    print(text, end="")
    if args.best:
        with open(args.best, "w") as f:
            f.write(";assert 1\n" + text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
