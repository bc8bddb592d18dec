#!/usr/bin/env python3
"""A round robin of a folder of warriors, spread over a Dask cluster.

Every warrior in the folder is assembled here, once, and sent pickled to the
workers; each pair of warriors is one task, which plays the pair's battle
there. The table (per warrior: wins, ties, losses and hill score over all its
pairs) is the same whichever worker plays which pair, since every battle takes
the same seed; --check plays every pair here as well and compares.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/round_robin.py examples
    PYTHONPATH=build/python /usr/bin/python3 examples/python/round_robin.py DIR --scheduler tcp://host:8786

Without --scheduler it starts a LocalCluster of --workers processes. A remote
cluster's workers need the skirmond module on their own PYTHONPATH.

Use the interpreter the module is built for (the build names it; Debian's
/usr/bin/python3, which python3-distributed serves).
"""

import argparse
import itertools
import os
import sys
import time

try:
    import skirmond
except ImportError:
    sys.exit(f"round_robin.py needs the skirmond module, which {sys.executable} cannot import: build it with "
             "`make python` and run this with PYTHONPATH=build/python and the interpreter the build names "
             "(Debian's /usr/bin/python3)")
try:
    from dask.distributed import Client, LocalCluster
except ImportError:
    sys.exit(f"round_robin.py needs dask.distributed, which {sys.executable} cannot import: "
             "apt-get install python3-distributed, and run it with /usr/bin/python3")


def play_pair(i, j, a, b, settings, rounds, seed):
    """One task: warrior i against warrior j."""
    r = skirmond.battle([a, b], settings, rounds=rounds, seed=seed, threads=1)
    return i, j, r.wins[0], r.ties[0], r.wins[1]


def table_of(count, outcomes, rounds):
    """Per warrior: [wins, ties, losses, score] summed over its pairs."""
    rows = [[0, 0, 0, 0.0] for _ in range(count)]
    for i, j, wins_i, ties, wins_j in sorted(outcomes):
        for me, won, lost in ((i, wins_i, wins_j), (j, wins_j, wins_i)):
            rows[me][0] += won
            rows[me][1] += ties
            rows[me][2] += lost
            rows[me][3] += (3 * won + ties) * 100 / rounds if rounds else 0.0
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
    pairs = list(itertools.combinations(range(len(warriors)), 2))
    print(f"{len(warriors)} warriors, {len(pairs)} pairs of {args.rounds} rounds")

    cluster = None
    if args.scheduler:
        client = Client(args.scheduler)
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        client = Client(cluster)
    try:
        start = time.perf_counter()
        remote = client.scatter(warriors)
        futures = [client.submit(play_pair, i, j, remote[i], remote[j], settings, args.rounds, args.seed,
                                 pure=False) for i, j in pairs]
        outcomes = client.gather(futures)
        seconds = time.perf_counter() - start
        workers = len(client.scheduler_info()["workers"])
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    table = table_of(len(warriors), outcomes, args.rounds)
    print(f"played on {workers} workers in {seconds:.1f} s")
    print(f"{'warrior':30s} {'wins':>6s} {'ties':>6s} {'losses':>6s} {'score':>8s}")
    for k in sorted(range(len(warriors)), key=lambda k: -table[k][3]):
        wins, ties, losses, score = table[k]
        print(f"{warriors[k].name[:30]:30s} {wins:6d} {ties:6d} {losses:6d} {score:8.1f}")

    if args.check:
        here = [play_pair(i, j, warriors[i], warriors[j], settings, args.rounds, args.seed) for i, j in pairs]
        if table_of(len(warriors), here, args.rounds) != table:
            print("the cluster's table differs from the one-machine run", file=sys.stderr)
            return 1
        print("the table is identical to the one-machine run")
    return 0


if __name__ == "__main__":
    sys.exit(main())
