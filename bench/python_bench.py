#!/usr/bin/env python3
"""The Python module's costs beside the program's and the C++ API's.

1. Call overhead: a 1-round, 1-cycle battle of two one-cell warriors through
   skirmond.battle (warriors assembled once), the same with both warriors
   assembled on every call, and the program started for the same battle.
2. Speed: a 200-round battle of example pairs through skirmond.battle and
   through the C++ API (skirmond_api_time, in-process), at one thread and at
   every thread, as the median of several repeats.
3. An evolver's evaluation step: 20 random candidates of 5 to 20
   instructions against 10 warriors of ../shared/warriors/94nop, 100 rounds
   a battle, through skirmond.score_many on every CPU, through skirmond.score
   candidate by candidate on one thread, and through skirmond.score candidate
   by candidate on every CPU, side by side; with SKIRMOND_REFERENCE_PYTHON
   naming the python folder of an older build, also through that module's
   score candidate by candidate (the candidates as load-file texts).

    make bench-python        # or: PYTHONPATH=build/python python3 bench/python_bench.py build
"""

import os
import statistics
import subprocess
import sys
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
if not (len(sys.argv) > 2 and sys.argv[2] == "--reference-step"):
    sys.path.insert(0, os.path.join(BUILD, "python"))
import skirmond  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "examples")
PROGRAM = os.path.join(BUILD, "skirmond")
API_TIME = os.path.join(BUILD, "skirmond_api_time")


def per_call(fn, calls):
    best = float("inf")
    for _ in range(3):
        t = time.perf_counter()
        for _ in range(calls):
            fn()
        best = min(best, (time.perf_counter() - t) / calls)
    return best


def overhead():
    imp = os.path.join(EXAMPLES, "imp.red")
    s = skirmond.Settings(cycles=1)
    w = skirmond.Warrior.from_file(imp, s)
    source = open(imp).read()
    battle = per_call(lambda: skirmond.battle([w, w], s, rounds=1, seed=1, threads=1), 5000)
    assemble = per_call(lambda: skirmond.battle([skirmond.assemble(source, s), skirmond.assemble(source, s)], s,
                                                rounds=1, seed=1, threads=1), 2000)
    program = per_call(lambda: subprocess.run([PROGRAM, "-r", "1", "-c", "1", imp, imp], check=True,
                                              stdout=subprocess.DEVNULL), 200)
    print("1-round, 1-cycle battle of two imps, per call:")
    print(f"  skirmond.battle, warriors assembled once   {battle * 1e6:9.1f} us")
    print(f"  skirmond.assemble x2 + skirmond.battle     {assemble * 1e6:9.1f} us")
    print(f"  the program started (fork, exec, wait)     {program * 1e6:9.1f} us"
          f"   ({program / battle:.0f}x the battle call)")


def time_in_python(threads, repeats, files):
    """The fastest of `repeats` 200-round battles in this process, and the first warrior's wins and ties."""
    s = skirmond.Settings()
    ws = [skirmond.Warrior.from_file(f, s, rounds=200) for f in files]
    times = []
    for _ in range(repeats):
        t = time.perf_counter()
        r = skirmond.battle(ws, s, rounds=200, seed=1, threads=threads)
        times.append(time.perf_counter() - t)
    return min(times), r.wins[0], r.ties[0]


def speed(processes=5, repeats=9):
    # The same battle runs at one of two or three speeds from one process to
    # the next (where the buffers fall in memory, which CPU the process gets),
    # so each side is the fastest over several fresh processes.
    pairs = [("dwarf.red", "paper.red"), ("scanner.red", "twominds.red"), ("paper.red", "paper.red")]
    print(f"200-round battle, seconds: the fastest of {repeats} battles in each of {processes} processes")
    print(f"  {'pair':24s} {'threads':>7s} {'python':>9s} {'c++ api':>9s} {'python/c++':>11s}")
    for threads in (1, skirmond.default_threads()):
        for a, b in pairs:
            files = [os.path.join(EXAMPLES, f) for f in (a, b)]
            py, cpp = [], []
            for _ in range(processes):
                out = subprocess.run([sys.executable, __file__, BUILD, "--time", str(threads), str(repeats), *files],
                                     check=True, capture_output=True, text=True).stdout.split()
                py.append((float(out[0]), int(out[1]), int(out[2])))
                out = subprocess.run([API_TIME, "200", str(repeats), str(threads), "1", *files], check=True,
                                     capture_output=True, text=True).stdout.split()
                cpp.append((float(out[out.index("best") + 1]), int(out[out.index("wins") + 1]),
                            int(out[out.index("ties") + 1])))
            same = {t[1:] for t in py} == {t[1:] for t in cpp} and len({t[1:] for t in py}) == 1
            p, c = min(t[0] for t in py), min(t[0] for t in cpp)
            print(f"  {a[:-4] + ' v ' + b[:-4]:24s} {threads:7d} {p:9.4f} {c:9.4f} {p / c:11.3f}"
                  f"{'' if same else '  (different numbers!)'}")


def random_candidates(settings, count, rng):
    opcodes = [op for op in skirmond.OPCODES if op not in ("LDP", "STP")]
    value = lambda: rng.randint(-100, 100) if rng.random() < 0.8 else rng.randrange(settings.coresize)  # noqa: E731
    candidates = []
    for k in range(count):
        code = [skirmond.Instruction(rng.choice(opcodes), rng.choice(skirmond.MODIFIERS), rng.choice(skirmond.MODES),
                                     value(), rng.choice(skirmond.MODES), value()) for _ in range(rng.randint(5, 20))]
        candidates.append(skirmond.Warrior.from_instructions(code, settings, start=rng.randrange(len(code)),
                                                             name=f"candidate {k}"))
    return candidates


def load_file(w):
    return f";name {w.name}\n;assert 1\nORG {w.start}\n" + "".join(f"{i}\n" for i in w.instructions)


def reference_step(workload_file):
    """In a process with an older module on its path: the same steps through
    its score, candidate by candidate on every CPU, as load-file texts."""
    import json
    with open(workload_file) as f:
        workload = json.load(f)
    s = skirmond.Settings()
    opponents = [skirmond.Warrior.from_file(path, s) for path in workload["opponents"]]
    times, busy, scores = [], [], []
    for step, texts in enumerate(workload["steps"]):
        candidates = [skirmond.assemble(text, s) for text in texts]
        t, c = time.perf_counter(), os.times()
        scores.append([skirmond.score(c, opponents, s, rounds=100, seed=step + 1).score for c in candidates])
        wall, c2 = time.perf_counter() - t, os.times()
        times.append(wall)
        busy.append((c2.user - c.user + c2.system - c.system) / wall)
    print(json.dumps({"times": times, "busy": busy, "scores": scores}))


def population(steps=5):
    import random
    folder = os.path.join(HERE, "..", "..", "shared", "warriors", "94nop")
    if not os.path.isdir(folder):
        print(f"evaluation step: skipped, {folder} is absent")
        return
    s = skirmond.Settings.hill("94nop")
    opponents = [skirmond.Warrior.from_file(os.path.join(folder, f), s) for f in sorted(os.listdir(folder))
                 if f.endswith(".red")][:10]
    cpus = skirmond.default_threads()
    rows = {"score_many, every CPU": [], "score in turn, 1 thread": [], "score in turn, every CPU": []}
    busy = {what: [] for what in rows}

    def timed(what, call):
        t, c = time.perf_counter(), os.times()
        out = call()
        wall, c2 = time.perf_counter() - t, os.times()
        rows[what].append(wall)
        busy[what].append((c2.user - c.user + c2.system - c.system) / wall)
        return out

    reference = os.environ.get("SKIRMOND_REFERENCE_PYTHON")
    workload = {"opponents": [os.path.join(folder, f) for f in sorted(os.listdir(folder)) if f.endswith(".red")][:10],
            "steps": []}
    all_scores = []
    for step in range(steps):
        candidates = random_candidates(s, 20, random.Random(step))
        many = timed("score_many, every CPU",
                     lambda: skirmond.score_many(candidates, opponents, s, rounds=100, seed=step + 1))
        one = timed("score in turn, 1 thread",
                    lambda: [skirmond.score(c, opponents, s, rounds=100, seed=step + 1, threads=1) for c in candidates])
        each = timed("score in turn, every CPU",
                     lambda: [skirmond.score(c, opponents, s, rounds=100, seed=step + 1) for c in candidates])
        if list(many.scores) != one or one != each:
            print("  (different numbers!)")
        workload["steps"].append([load_file(c) for c in candidates])
        all_scores.append([x.score for x in one])
    if reference:
        import json
        import tempfile
        with tempfile.NamedTemporaryFile("w", suffix=".json") as f:
            json.dump(workload, f)
            f.flush()
            out = subprocess.run([sys.executable, __file__, BUILD, "--reference-step", f.name], check=True,
                                 capture_output=True, text=True, env=dict(os.environ, PYTHONPATH=reference)).stdout
        got = json.loads(out)
        rows["score in turn, reference"] = got["times"]
        busy["score in turn, reference"] = got["busy"]
        if got["scores"] != all_scores:
            print("  (the reference module's numbers differ!)")
    base = statistics.median(rows["score in turn, 1 thread"])
    print(f"evaluation step: 20 random candidates x 10 warriors of 94nop x 100 rounds, median of {steps} steps, "
          f"{cpus} CPUs")
    print(f"  {'call':28s} {'seconds':>8s} {'speed-up':>9s} {'per CPU':>8s} {'CPUs busy':>10s}")
    for what, times in rows.items():
        t = statistics.median(times)
        print(f"  {what:28s} {t:8.3f} {base / t:9.2f} {base / t / cpus:8.2f} {statistics.median(busy[what]):10.1f}")


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[2] == "--time":
        print(*time_in_python(int(sys.argv[3]), int(sys.argv[4]), sys.argv[5:]))
    elif len(sys.argv) > 2 and sys.argv[2] == "--reference-step":
        reference_step(sys.argv[3])
    elif len(sys.argv) > 2 and sys.argv[2] == "--population":
        population()
    else:
        overhead()
        speed()
        population()
