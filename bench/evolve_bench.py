#!/usr/bin/env python3
"""make bench-evolve: skirmond.evolve and examples/python/evolver.py given the
same minutes, each then ranked on a hill it never saw.

The 94nop warriors of ../shared/warriors/94nop are dealt in name order into
two halves: the first, third, ... are the benchmark both evolvers breed
against; the others, plus the evolved best, make the hill skirmond-hill
ranks. Printed: the machine's load, each evolver's CPU use (CPU seconds over
wall seconds and the CPUs it may use, which taskset narrows), the evolver's
rounds a second over three more generations beside score_many alone on the
same calls, and each best warrior's rank and score on the hill beside the
hill's median.

    bench/evolve_bench.py BUILD [MINUTES]

BENCH_EVOLVE_ARGS adds options to skirmond.evolve's command line (to measure
a choice without it: "--islands 1 --island-size 120", "--race 200",
"--share-wins 0", "--max-length 20"); BENCH_EVOLVE_EXAMPLE=0 leaves the example out.
"""

import json
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def cpu_seconds():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def own_cpu_seconds():
    r = resource.getrusage(resource.RUSAGE_SELF)
    return r.ru_utime + r.ru_stime


def search_numbers(args):
    """The Config numbers of the search options among BENCH_EVOLVE_ARGS, so
    that the replay below searches as the run did."""
    from skirmond import evolve
    parsed = evolve.parser().parse_args(["--against", "-", *args])
    return evolve.search_config(parsed)


def run(command, env, **kw):
    cpu, wall = cpu_seconds(), time.monotonic()
    p = subprocess.run(command, env=env, capture_output=True, text=True, **kw)
    wall, cpu = time.monotonic() - wall, cpu_seconds() - cpu
    if p.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({p.returncode}):\n{p.stderr[-3000:]}")
    return p, wall, cpu


def rank_on_hill(hill_binary, hill_folder, warrior):
    files = sorted(os.path.join(hill_folder, n) for n in os.listdir(hill_folder)) + [warrior]
    p = subprocess.run([hill_binary, "--hill", "94nop", "--seed", "1", "--format", "json", *files],
                       capture_output=True, text=True, check=True)
    ranking = json.loads(p.stdout)["ranking"]
    mine = next(r for r in ranking if r["file"] == warrior)
    # The hill score a pair: the score over the opponents played.
    pairs = len(ranking) - 1
    median = statistics.median(r["score"] for r in ranking)
    return mine["rank"], len(ranking), mine["score"] / pairs, median / pairs


def main():
    build = os.path.abspath(sys.argv[1])
    minutes = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    source = os.path.join(ROOT, "..", "shared", "warriors", "94nop")
    if not os.path.isdir(source):
        sys.exit(f"make bench-evolve needs the 94nop warriors in {source}")
    env = dict(os.environ, PYTHONPATH=os.path.join(build, "python"))
    sys.path.insert(0, env["PYTHONPATH"])
    import skirmond
    from skirmond import evolve

    # The CPUs this process may use (taskset narrows them), which the
    # evolver's threads also take.
    cpus = len(os.sched_getaffinity(0))
    names = sorted(n for n in os.listdir(source) if n.endswith(".red"))
    work = tempfile.mkdtemp(prefix="bench-evolve-")
    halves = {"benchmark": os.path.join(work, "benchmark"), "hill": os.path.join(work, "hill")}
    for k, name in enumerate(names):
        folder = halves["benchmark" if k % 2 == 0 else "hill"]
        os.makedirs(folder, exist_ok=True)
        os.symlink(os.path.join(source, name), os.path.join(folder, name))
    print(f"{len(names)} warriors of 94nop: {len(os.listdir(halves['benchmark']))} in the benchmark, "
          f"{len(os.listdir(halves['hill']))} on the hill; {minutes:g} minutes each on {cpus} CPUs")
    print("load before:", os.getloadavg())
    hill = os.path.join(build, "skirmond-hill")

    # skirmond.evolve
    out, db, page = os.path.join(work, "evolved"), os.path.join(work, "run.db"), os.path.join(work, "run.html")
    extra = os.environ.get("BENCH_EVOLVE_ARGS", "").split()
    if extra:
        print("skirmond.evolve with", *extra)
    p, wall, cpu = run([sys.executable, "-m", "skirmond.evolve", "--against", halves["benchmark"], "--minutes",
                        str(minutes), "--out", out, "--db", db, "--html", page, "--seed", "1", *extra], env)
    print(p.stderr.strip().splitlines()[-1])
    import sqlite3
    rows = sqlite3.connect(db).execute("SELECT count(*), sum(rounds), sum(seconds) FROM generation").fetchone()
    generations, rounds, seconds = rows
    print(f"skirmond.evolve: {generations} generations, {rounds:,} rounds in {seconds:.0f} s of scoring: "
          f"{rounds / seconds:,.0f} rounds/s; CPU busy {cpu / wall / cpus:.2f} of {cpus} CPUs "
          f"({cpu:.0f} CPU s in {wall:.0f} s)")
    print("load after:", os.getloadavg())
    rank, size, score, median = rank_on_hill(hill, halves["hill"], os.path.join(out, "best-1.red"))
    print(f"skirmond.evolve best: rank {rank} of {size}, {score:.1f} a pair against the hill's median {median:.1f}")

    # score_many alone on the same work: three more generations from the
    # run's last one, in this process, each call to score_many timed by
    # itself, so that what the generation spends outside it (breeding, the
    # choice of who races on, the islands) shows as the difference.
    s = skirmond.Settings.hill("94nop")
    bench = evolve.load_warriors(halves["benchmark"], s)
    state = json.loads(sqlite3.connect(db).execute(
        "SELECT state FROM generation ORDER BY number DESC LIMIT 1").fetchone()[0])
    calls = []
    local = evolve.LocalScorer()

    def timed(candidates, opponents, settings, rounds, seed, timeout):
        cpu0, wall0 = own_cpu_seconds(), time.monotonic()
        out = local(candidates, opponents, settings, rounds, seed, timeout)
        calls.append((len(candidates) * len(opponents) * rounds, time.monotonic() - wall0, own_cpu_seconds() - cpu0))
        return out

    config = evolve.Config(settings=s, benchmark=bench, seed=1, **search_numbers(extra))
    replay = evolve._Evolution(config, timed, None)
    replay.restore(state)
    cpu0, wall0 = own_cpu_seconds(), time.monotonic()
    for _ in range(3):
        replay.step()
    wall, cpu = time.monotonic() - wall0, own_cpu_seconds() - cpu0
    played, inside, inside_cpu = (sum(x) for x in zip(*calls))
    print(f"three more generations: {played / wall:,.0f} rounds/s, CPU busy {cpu / wall / cpus:.2f}; "
          f"score_many alone on the same {len(calls)} calls: {played / inside:,.0f} rounds/s, CPU busy "
          f"{inside_cpu / inside / cpus:.2f}; {wall - inside:.3f} s of {wall:.2f} s outside score_many")
    print("load after:", os.getloadavg())
    if os.environ.get("BENCH_EVOLVE_EXAMPLE", "1") == "0":
        return

    # The example, given the same time.
    example = os.path.join(ROOT, "examples", "python", "evolver.py")
    best_file = os.path.join(work, "example-best.red")
    p, wall, cpu = run([sys.executable, example, halves["benchmark"], "--population", "200", "--generations",
                        "1000000", "--minutes", str(minutes), "--best", best_file], env)
    lines = [x for x in p.stdout.splitlines() if x.startswith("generation")]
    print(f"evolver.py: {len(lines)} generations; CPU busy {cpu / wall / cpus:.2f}; last: {lines[-1].strip()}")
    rank, size, score, median = rank_on_hill(hill, halves["hill"], best_file)
    print(f"evolver.py best: rank {rank} of {size}, {score:.1f} a pair against the hill's median {median:.1f}")
    print("load after:", os.getloadavg())
    print(f"files kept in {work}")


if __name__ == "__main__":
    main()
