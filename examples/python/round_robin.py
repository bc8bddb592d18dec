#!/usr/bin/env python3
"""A round robin of a folder of warriors, spread over a Dask cluster.

Every warrior in the folder is assembled here, once; every warrior then plays
every other one, as warrior 0 of the battle, through
skirmond.distributed.score_many, which cuts the grid of battles into blocks
that keep every worker busy. The table (per warrior: wins, ties, losses and
hill score over its battles) is the same whichever worker plays which block,
since every battle takes the same seed; --check plays the grid here as well
with skirmond.score_many and compares.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/round_robin.py examples
    PYTHONPATH=build/python /usr/bin/python3 examples/python/round_robin.py DIR --scheduler tcp://host:8786

Without --scheduler it starts a LocalCluster of --workers processes. A remote
cluster's workers need the skirmond package on their own PYTHONPATH.

Use the interpreter the module is built for (the build names it; Debian's
/usr/bin/python3, which python3-distributed serves).
"""

import argparse
import os
import sys
import time

try:
    import skirmond
    import skirmond.distributed
except ImportError:
    sys.exit(f"round_robin.py needs the skirmond module, which {sys.executable} cannot import: build it with "
             "`make python` and run this with PYTHONPATH=build/python and the interpreter the build names "
             "(Debian's /usr/bin/python3)")
try:
    from dask.distributed import Client, LocalCluster
except ImportError:
    sys.exit(f"round_robin.py needs dask.distributed, which {sys.executable} cannot import: "
             "apt-get install python3-distributed, and run it with /usr/bin/python3")


def table_of(table):
    """Per warrior: [wins, ties, losses, score] over its battles against the others."""
    rows = []
    for me, s in enumerate(table.scores):
        others = [o for k, o in enumerate(s.opponents) if k != me]
        rows.append([sum(o.wins for o in others), sum(o.ties for o in others), sum(o.losses for o in others),
                     sum(o.score for o in others)])
    return rows


def load_folder(folder, settings):
    warriors = []
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".red"):
            continue
        try:
            warriors.append(skirmond.Warrior.from_file(os.path.join(folder, name), settings))
        except skirmond.AssemblyError as e:
            print(f"skipped {name}: {str(e).splitlines()[0]}", file=sys.stderr)
    return warriors


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("folder", help="a folder of .red files")
    p.add_argument("--hill", default="94nop", help="the hill's settings (default 94nop)")
    p.add_argument("--rounds", type=int, default=100)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--scheduler", help="a Dask scheduler's address; default: a LocalCluster")
    p.add_argument("--workers", type=int, default=2, help="the LocalCluster's worker processes (default 2)")
    p.add_argument("--check", action="store_true", help="also play every pair here and compare the tables")
    args = p.parse_args()

    settings = skirmond.Settings.hill(args.hill)
    warriors = load_folder(args.folder, settings)
    battles = len(warriors) * (len(warriors) - 1)
    print(f"{len(warriors)} warriors, {battles} battles of {args.rounds} rounds (every pair both ways)")

    cluster = None
    if args.scheduler:
        client = Client(args.scheduler)
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        client = Client(cluster)
    try:
        start = time.perf_counter()
        grid = skirmond.distributed.score_many(client, warriors, warriors, settings, rounds=args.rounds,
                                               seed=args.seed)
        seconds = time.perf_counter() - start
        workers = len(client.scheduler_info()["workers"])
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    table = table_of(grid)
    print(f"played on {workers} workers in {seconds:.1f} s")
    print(f"{'warrior':30s} {'wins':>6s} {'ties':>6s} {'losses':>6s} {'score':>8s}")
    for k in sorted(range(len(warriors)), key=lambda k: -table[k][3]):
        wins, ties, losses, score = table[k]
        print(f"{warriors[k].name[:30]:30s} {wins:6d} {ties:6d} {losses:6d} {score:8.1f}")

    if args.check:
        here = skirmond.score_many(warriors, warriors, settings, rounds=args.rounds, seed=args.seed)
        if here != grid or table_of(here) != table:
            print("the cluster's table differs from the one-machine run", file=sys.stderr)
            return 1
        print("the table is identical to the one-machine run")
    return 0


if __name__ == "__main__":
    sys.exit(main())
