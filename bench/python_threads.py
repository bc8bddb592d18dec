#!/usr/bin/env python3
"""Threads of one Python call against separate processes, on every CPU.

Three workloads, each played two ways with the same rounds in all:

- battle: one skirmond.battle of a 94nop pair, ROUNDS rounds on THREADS
  threads, against THREADS processes each playing ROUNDS / THREADS rounds of
  the same pair on one thread;
- play_battles: 30 battles of 94nop pairs, each of ROUNDS rounds, against
  THREADS processes each playing the same 30 battles of ROUNDS / THREADS;
- score_many: 15 candidates against 10 opponents from 94nop, ROUNDS rounds a
  battle, against THREADS processes each scoring the same with ROUNDS /
  THREADS rounds.

The processes assemble their warriors, then wait for one signal and play at
once; their speed is every process's rounds over the time from the first
start to the last end. The two ways are taken in turns, REPEATS times; the
best of each is given with their ratio (threads / processes), the median of
the turns' own ratios (which holds when the load moves between turns) and
the load.

    make bench-python-threads            # or:
    python3 bench/python_threads.py build [--threads N] [--repeats R] [--only battle,play_battles,score_many]

It needs ../shared/warriors/94nop beside the source tree.
"""

import argparse
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
HILL = os.path.join(HERE, "..", "..", "shared", "warriors", "94nop")

# Rounds of each workload when played by threads; the processes share them.
WORKLOAD_ROUNDS = {"battle": 60000, "play_battles": 1500, "score_many": 150}


def warriors(skirmond, settings, names):
    return [skirmond.Warrior.from_file(os.path.join(HILL, n), settings) for n in names]


def hill_names():
    return sorted(n for n in os.listdir(HILL) if n.endswith(".red"))


def prepare(skirmond, workload, rounds, threads, seed):
    """A call that plays `workload` at `rounds` on `threads`, and its rounds in all."""
    s = skirmond.Settings()
    names = hill_names()
    if workload == "battle":
        pair = warriors(skirmond, s, ["binarypaper.red", "bluefunk.red"])
        return (lambda: skirmond.battle(pair, s, rounds=rounds, seed=seed, threads=threads)), rounds
    if workload == "play_battles":
        ws = warriors(skirmond, s, names[:60])
        matches = [skirmond.Match([ws[2 * k], ws[2 * k + 1]], seed=seed + k) for k in range(30)]
        return (lambda: skirmond.play_battles(matches, s, rounds=rounds, threads=threads)), rounds * len(matches)
    candidates = warriors(skirmond, s, names[:15])
    opponents = warriors(skirmond, s, names[15:25])
    return ((lambda: skirmond.score_many(candidates, opponents, s, rounds=rounds, seed=seed, threads=threads)),
            rounds * len(candidates) * len(opponents))


def worker(build, workload, rounds, seed):
    sys.path.insert(0, os.path.join(build, "python"))
    import skirmond
    call, played = prepare(skirmond, workload, rounds, 1, seed)
    print("ready", flush=True)
    sys.stdin.readline()
    start = time.monotonic()
    call()
    end = time.monotonic()
    print(json.dumps({"start": start, "end": end, "rounds": played}), flush=True)


def processes(build, workload, threads):
    """Rounds a second of `threads` processes sharing the workload's rounds."""
    share = WORKLOAD_ROUNDS[workload] // threads
    procs = [subprocess.Popen([sys.executable, os.path.abspath(__file__), build, "--worker", workload,
                               str(share), str(k + 1)],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True) for k in range(threads)]
    for p in procs:
        if p.stdout.readline().strip() != "ready":
            raise SystemExit("a worker did not start")
    for p in procs:
        p.stdin.write("go\n")
        p.stdin.flush()
    done = [json.loads(p.stdout.readline()) for p in procs]
    for p in procs:
        p.wait()
    wall = max(d["end"] for d in done) - min(d["start"] for d in done)
    return sum(d["rounds"] for d in done) / wall


def in_threads(skirmond, workload, threads):
    call, played = prepare(skirmond, workload, WORKLOAD_ROUNDS[workload], threads, 1)
    start = time.monotonic()
    call()
    return played / (time.monotonic() - start)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--threads", type=int, default=os.cpu_count())
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--only", default="battle,play_battles,score_many")
    parser.add_argument("--worker", nargs=3, metavar=("WORKLOAD", "ROUNDS", "SEED"))
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    if args.worker:
        worker(build, args.worker[0], int(args.worker[1]), int(args.worker[2]))
        return
    if not os.path.isdir(HILL):
        raise SystemExit(f"{HILL} is missing: the benchmark plays its warriors")
    sys.path.insert(0, os.path.join(build, "python"))
    import skirmond
    print(f"{args.threads} threads against {args.threads} processes, best of {args.repeats} in turns, "
          f"load average {os.getloadavg()[0]:.1f} at the start")
    print(f"{'workload':<14}{'threads rounds/s':>18}{'processes rounds/s':>20}{'ratio':>8}{'median of turns':>18}")
    for workload in args.only.split(","):
        t_rates, p_rates = [], []
        for _ in range(args.repeats):
            t_rates.append(in_threads(skirmond, workload, args.threads))
            p_rates.append(processes(build, workload, args.threads))
        # Each turn's two ways ran one after the other, so their ratio holds
        # even when the machine's load moves between turns.
        turns = sorted(t / p for t, p in zip(t_rates, p_rates))
        print(f"{workload:<14}{max(t_rates):>18.0f}{max(p_rates):>20.0f}{max(t_rates) / max(p_rates):>8.2f}"
              f"{turns[len(turns) // 2]:>18.2f}", flush=True)
    print(f"load average {os.getloadavg()[0]:.1f} at the end")


if __name__ == "__main__":
    main()
