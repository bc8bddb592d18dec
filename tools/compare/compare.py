#!/usr/bin/env python3
"""Compares two builds of the programs on the same inputs.

    compare.py --base COMMIT [--build DIR] [--sources N] [--seed S] [--jobs J]
               [--programs skirmond,skirmond-asm,...]

builds COMMIT's programs in a worktree of its own (build-compare/<hash>/,
kept for the next run), builds the working tree's programs in DIR, then runs
both builds from the same folder with the same file names on: N generated
sources (alone with the round log, beside a warrior that sits still with a
fixed position and the round log, in battles of two to four of them, through
skirmond-asm, skirmond-hill and skirmond-view), the fuzzing inputs kept in
fuzz/, the golden battles and every warrior of the shared warriors folder
under its hill's settings. Standard output, standard error and the exit
status must be equal byte for byte. Each kind of difference is printed with
a few of its inputs shrunk to the smallest that still shows it; the exit
status is 1 when there is any difference.

--base-build DIR and --new-build DIR compare two build folders as they are,
without building (the tests use it with two small scripts).
"""

import argparse
import collections
import multiprocessing
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import builds  # noqa: E402
import generate  # noqa: E402
import reduce  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TIMEOUT = 120
KEEP_EXAMPLES = 6  # inputs kept for each kind of difference, the smallest ones

# Settings a generated source is tried under: skirmond's options, and the
# same settings for the programs that take a hill.
PROFILES = [
    ("94nop", 40, [], ["--hill", "94nop"]),
    ("tiny", 20, ["-s", "800", "-c", "8000", "-p", "800", "-l", "20", "-d", "20"], ["--hill", "tiny"]),
    ("lp", 15, ["-s", "8000", "-c", "8000", "-p", "8", "-l", "200", "-d", "200"],
     ["--hill", "lp", "-c", "8000"]),
    ("94x", 10, ["-s", "55440", "-c", "20000", "-p", "10000", "-l", "200", "-d", "200"],
     ["--hill", "94x", "-c", "20000"]),
    ("odd", 15, ["-s", "127", "-c", "500", "-p", "3", "-l", "30", "-d", "31"],
     ["-s", "127", "-c", "500", "-p", "3", "-l", "30", "-d", "31"]),
]
PROFILE_WEIGHTS = [p[1] for p in PROFILES]

SITTING = b";redcode\n;name sits\n;assert 1\nJMP 0\n"


class Context:
    """What every worker needs: both builds' folders, the programs and the
    options both builds have, and the run's seed."""

    def __init__(self, base, new, programs, seed, usable):
        self.base = base
        self.new = new
        self.programs = programs
        self.seed = seed
        self.usable = usable  # program -> set of option names both builds know


CTX = None


def set_context(ctx):
    global CTX
    CTX = ctx


def run(binary, program, args, cwd):
    try:
        done = subprocess.run([program, *args], executable=binary, cwd=cwd, capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=TIMEOUT)
        return (done.returncode, done.stdout, done.stderr)
    except subprocess.TimeoutExpired:
        return ("timeout", b"", b"")


def run_both(program, args, cwd):
    old = run(os.path.join(CTX.base, program), program, args, cwd)
    new = run(os.path.join(CTX.new, program), program, args, cwd)
    return old, new


def write_files(folder, files):
    for name, data in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


class Result:
    def __init__(self):
        self.runs = collections.Counter()
        # signature -> [cases, program, the smallest few (size, case, old, new)]
        self.diffs = {}
        self.features = collections.Counter()
        self.diagnostics = collections.Counter()
        self.sources = 0
        self.notes = set()

    def add_difference(self, sig, program, examples, count=1):
        entry = self.diffs.setdefault(sig, [0, program, []])
        entry[0] += count
        entry[2] = sorted(entry[2] + examples, key=lambda e: e[0])[:KEEP_EXAMPLES]

    def merge(self, other):
        self.runs.update(other.runs)
        for sig, (count, program, examples) in other.diffs.items():
            self.add_difference(sig, program, examples, count)
        self.features.update(other.features)
        self.diagnostics.update(other.diagnostics)
        self.sources += other.sources
        self.notes |= other.notes


DIAG_QUOTED = re.compile(r"'[^'\n]*'")
DIAG_DIGITS = re.compile(r"[0-9]+")
CHECK_LINE = re.compile(r"^[^:\n]*(?::[0-9]+)?: (error|warning): (.*)$")
SUMMARY = re.compile(r"^(Number of (errors|warnings)|Duplicate errors/warnings)")


# Quoted words that belong to the message itself, not to the line.
MESSAGE_WORDS = {"'opcode'", "'modifier'", "'A-term'", "'B-term'", "';assert'"}


def diag_key(text):
    text = DIAG_QUOTED.sub(lambda m: m.group() if m.group() in MESSAGE_WORDS else "'…'", text.strip())
    return DIAG_DIGITS.sub("N", text)


def note_diagnostics(result, program, out):
    """Counts the distinct diagnostics a run of the new build printed: the
    assembler's reports in either form (class and line, then the indented
    message; or file:line: class: message) and the programs' own lines."""
    status, stdout, stderr = out
    lines = stderr.decode("latin-1").split("\n")
    lines += [x for x in stdout.decode("latin-1").split("\n")
              if x.startswith("can not load warrior") or CHECK_LINE.match(x)]
    klass = None
    for line in lines:
        if line.startswith(program + ": "):
            line = line[len(program) + 2:]
        m = CHECK_LINE.match(line)
        if line.startswith("Error") or line.startswith("Warning"):
            klass = "error" if line.startswith("Error") else "warning"
        elif line.startswith("        ") and klass:
            result.diagnostics[f"{klass}: {diag_key(line)}"] += 1
            klass = None
        elif m:
            result.diagnostics[f"{m.group(1)}: {diag_key(m.group(2))}"] += 1
        elif line.strip() and not SUMMARY.match(line):
            result.diagnostics[f"{program}: {diag_key(line)}"] += 1


def check(result, kind, program, args, files, cwd, split=None):
    """Runs one case in both builds and records any difference. With
    split, the case runs many files at once (files named in args); when it
    differs, each file runs alone so that every difference has its own file."""
    if program not in CTX.programs:
        return None
    old, new = run_both(program, args, cwd)
    result.runs[program] += 1
    note_diagnostics(result, program, new)
    sig = reduce.signature(f"{program} ({kind})", old, new)
    if sig and split:
        fixed = [a for a in args if a not in files]
        for name in files:
            check(result, kind, program, fixed + [name], {name: files[name]}, cwd)
        return new
    if sig:
        case = {"kind": kind, "program": program, "args": list(args), "files": dict(files)}
        size = sum(len(d) for d in files.values())
        result.add_difference(sig, program, [(size, case, old, new)])
    return new


def pick(files, names):
    return {n: files[n] for n in names if n in files}


def generated_chunk(start, count):
    """Generates sources start .. start+count-1 and runs every case on them."""
    result = Result()
    rng = random.Random(f"{CTX.seed}:chunk:{start}")
    folder = tempfile.mkdtemp(prefix="compare-")
    try:
        files = {"sit.red": SITTING}
        by_profile = collections.defaultdict(list)
        meta = {}
        for index in range(start, start + count):
            data, features = generate.generate(CTX.seed, index)
            name = f"s{index:06d}.red"
            files[name] = data
            result.features.update(features)
            result.sources += 1
            profile = rng.choices(PROFILES, PROFILE_WEIGHTS)[0]
            by_profile[profile[0]].append(name)
            meta[name] = profile
        write_files(folder, files)
        loadable = collections.defaultdict(list)
        for name, profile in meta.items():
            settings = profile[2]
            alone = check(result, "alone", "skirmond", ["-r", "1", "-1", *settings, name],
                          pick(files, [name]), folder)
            if alone is not None and alone[0] == 0:
                loadable[profile[0]].append(name)
            coresize = int(settings[settings.index("-s") + 1]) if "-s" in settings else 8000
            minsep = int(settings[settings.index("-d") + 1]) if "-d" in settings else 100
            position = rng.randint(minsep, coresize - minsep)
            check(result, "beside a sitting warrior", "skirmond",
                  ["-r", "2", "-1", "-F", str(position), *settings, "sit.red", name],
                  pick(files, ["sit.red", name]), folder)
        profiles = {p[0]: p for p in PROFILES}
        views = 0
        for pname, names in by_profile.items():
            profile = profiles[pname]
            settings, hill_settings = profile[2], profile[3]
            coresize = int(settings[settings.index("-s") + 1]) if "-s" in settings else 8000
            minsep = int(settings[settings.index("-d") + 1]) if "-d" in settings else 100
            good = list(loadable[pname])
            rng.shuffle(good)
            # Battles of two to four loadable warriors, now and then one that is not.
            while len(good) >= 2:
                n = min(len(good), rng.randint(2, 4))
                group, good = good[:n], good[n:]
                if rng.random() < 0.1:
                    group[rng.randrange(n)] = rng.choice(names)
                position = rng.randint(minsep, coresize - minsep)
                flags = [f for f in ("-m", "-1") if rng.random() < 0.5]
                check(result, "battle", "skirmond", ["-r", "3", "-F", str(position), *flags, *settings, *group],
                      pick(files, group), folder)
                if n == 2 and views < 2 and "--state" in CTX.usable.get("skirmond-view", ()):
                    views += 1
                    check(result, "state", "skirmond-view",
                          ["-F", str(position), *settings, "--state", str(rng.randint(0, 300)),
                           "--cell", str(rng.randint(0, coresize - 1)), *group],
                          pick(files, group), folder)
            usable_asm = CTX.usable.get("skirmond-asm", set())
            if all(o in usable_asm for o in hill_settings if o.startswith("-")):
                check(result, "load files", "skirmond-asm", [*hill_settings, *names], pick(files, names), folder,
                      split=True)
                if "--check" in usable_asm:
                    check(result, "check", "skirmond-asm", ["--check", *hill_settings, *names],
                          pick(files, names), folder, split=True)
            usable_hill = CTX.usable.get("skirmond-hill", set())
            needed = ["--seed", "--format", "-j"] + [o for o in hill_settings if o.startswith("-")]
            hill_group = loadable[pname][:6]
            if len(hill_group) >= 2 and all(o in usable_hill for o in needed):
                check(result, "round robin", "skirmond-hill",
                      ["--seed", str(rng.randint(1, 10**6)), "-j", "1", "-r", "2", "--format",
                       rng.choice(["json", "table", "csv"]), *hill_settings, *hill_group],
                      pick(files, hill_group), folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return result


def corpus_case(kind, program, args, files, split=None):
    """One case on files of the project or the warriors folder."""
    result = Result()
    folder = tempfile.mkdtemp(prefix="compare-")
    try:
        write_files(folder, files)
        check(result, kind, program, args, files, folder, split)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return result


def corpus_batch(cases):
    result = Result()
    for case in cases:
        result.merge(corpus_case(*case))
    return result


def read(path):
    with open(path, "rb") as f:
        return f.read()


def hill_table(warriors):
    table = {}
    path = os.path.join(warriors, "hills.tsv")
    if os.path.exists(path):
        with open(path) as f:
            for line in f.read().splitlines()[1:]:
                hill, core, cycles, procs, length, sep = line.split("\t")
                table[hill] = ["-s", core, "-c", cycles, "-p", procs, "-l", length, "-d", sep]
    return table


FUZZ_VALUE_OPTIONS = set("rcFspdl")


def fuzz_cli_args(data):
    """The argument vector of a command-line fuzzing input, each warrior name
    mapped onto one of a few fixture files, rounds kept at three at most."""
    args = [a.decode("latin-1") for a in data.split(b"\0")]
    if args and args[-1] == "":
        args.pop()
    fixtures = ["fixture0.red", "fixture1.red", "fixture2.red", "missing.red", "folder"]
    out = []
    expect_value = None
    for a in args:
        if expect_value:
            if expect_value == "r" and a[:1].isdigit() and int(re.match(r"[0-9]+", a).group()) > 3:
                a = "3"
            out.append(a)
            expect_value = None
        elif a.startswith("-") and a != "-":
            out.append(a)
            for ch in a[1:]:
                if ch in FUZZ_VALUE_OPTIONS:
                    expect_value = ch
                    break
                if ch not in "1mbk":
                    break
        else:
            out.append(fixtures[(ord(a[0]) if a else 0) % len(fixtures)])
    return out


def corpus_cases(options):
    """Every case on inputs that are not generated, in batches."""
    batches = []
    fixtures = {
        "fixture0.red": b";redcode\n;name one cell\n;assert CORESIZE >= 2\nMOV.I $0, $1\nEND\n",
        "fixture1.red": b";redcode\n;name bomber\n;assert 1\nstep EQU (CORESIZE / 4 + 1)\n"
                        b"ORG top\nbomb DAT #0, #0\ntop ADD.AB #step, bomb\nMOV.I bomb, @bomb\nJMP top\nEND\n",
        "fixture2.red": b";redcode\n;name reader\n;assert MAXLENGTH >= 1\nLDP.AB #0, r\nSPL 0, 1\n"
                        b"STP.B r, #1\nr JMP -2, <-10\n",
        "folder/.keep": b"",
    }
    fuzz = os.path.join(ROOT, "fuzz")
    asm_inputs = []
    cli_inputs = []
    for sub in sorted(os.listdir(fuzz)):
        if sub == "regressions" or sub.startswith("corpus"):
            for entry, target in (("asm", asm_inputs), ("cli", cli_inputs)):
                d = os.path.join(fuzz, sub, entry)
                if os.path.isdir(d):
                    target += [os.path.join(d, n) for n in sorted(os.listdir(d))][:3000]
    cases = []
    for path in asm_inputs:
        data = read(path)
        if len(data) < 12:
            continue
        h = [data[i] | data[i + 1] << 8 for i in range(0, 12, 2)]
        core, length, procs, sep, cycles = h[0] or 8000, h[1] or 100, h[2] or 8000, h[3] or 100, h[4] or 80000
        settings = ["-s", str(core), "-c", str(cycles), "-p", str(procs), "-l", str(length), "-d", str(sep)]
        files = {"fuzz.red": data[12:]}
        cases.append(("fuzz input, alone", "skirmond", ["-r", "1", "-1", *settings, "fuzz.red"], files))
    for path in cli_inputs:
        cases.append(("fuzz command line", "skirmond", fuzz_cli_args(read(path)), fixtures))
    batches += [cases[i:i + 50] for i in range(0, len(cases), 50)]

    warriors = options.warriors
    hills = hill_table(warriors)
    if not hills:
        return batches, [f"no warriors folder at {warriors}: its warriors and the golden battles are left out"]
    golden = os.path.join(ROOT, "tests", "golden", "cases.tsv")
    cases = []
    if os.path.exists(golden):
        with open(golden) as f:
            for line in f:
                if line.startswith("#") or not line.strip():
                    continue
                name, hill, position, *names = line.rstrip("\n").split("\t")
                files = {n: read(os.path.join(warriors, n)) for n in names}
                for log in ([], ["-1"]):
                    cases.append(("golden battle", "skirmond",
                                  ["-r", "100", "-F", position, *log, *hills[hill], *names], files))
    batches += [[c] for c in cases]
    for hill in sorted(hills):
        folder = os.path.join(warriors, hill)
        if not os.path.isdir(folder):
            continue
        names = [f"{hill}/{n}" for n in sorted(os.listdir(folder)) if n.endswith(".red")]
        files = {n: read(os.path.join(warriors, n)) for n in names}
        cases = [("hill warrior, alone", "skirmond", ["-r", "1", "-1", *hills[hill], n], {n: files[n]})
                 for n in names]
        batches += [cases[i:i + 20] for i in range(0, len(cases), 20)]
        batches.append([("hill warriors", "skirmond-asm", ["--hill", hill, *names], files, True)])
        batches.append([("hill warriors", "skirmond-asm", ["--check", "--hill", hill, *names], files, True)])
        batches.append([("hill round robin", "skirmond-hill",
                         ["--seed", "29", "-j", "1", "-r", "1", "--format", "json", "--hill", hill, *names], files)])
    return batches, []


def help_text(binary, program):
    out = run(binary, program, ["--help"], ROOT)
    usage = run(binary, program, [], ROOT)
    return (out[1] + out[2] + usage[1] + usage[2]).decode("latin-1")


OPTION_WORDS = re.compile(r"(?<![A-Za-z0-9-])(--?[A-Za-z0-9][A-Za-z0-9-]*)")


def known_options(base, new, programs):
    """The options each program's usage names in both builds."""
    usable = {}
    for program in programs:
        if program == "skirmond":
            continue
        both = None
        for build in (base, new):
            words = set(OPTION_WORDS.findall(help_text(os.path.join(build, program), program)))
            both = words if both is None else both & words
        usable[program] = both
    return usable


def show_bytes(data):
    """A file's bytes as text: printable as is, the rest as escapes."""
    out = []
    for b in data:
        if b == 10:
            out.append("\n")
        elif b == 9:
            out.append("\\t")
        elif b == 13:
            out.append("\\r")
        elif 32 <= b < 127 and b != 92:
            out.append(chr(b))
        elif b == 92:
            out.append("\\\\")
        else:
            out.append(f"\\x{b:02x}")
    text = "".join(out)
    if not text:
        return "(empty)\n"
    return text if text.endswith("\n") else text + "\\ (no line end)\n"


def shrink(job):
    sig, case = job
    kind = case["program"] + " (" + case["kind"] + ")"
    folder = tempfile.mkdtemp(prefix="compare-shrink-")
    generated = [n for n in case["files"] if n not in ("sit.red",) and not n.startswith("folder/")
                 and not n.startswith("fixture")]

    def still_differs(files):
        sub = tempfile.mkdtemp(dir=folder)
        try:
            write_files(sub, files)
            old, new = run_both(case["program"], case["args"], sub)
            return reduce.signature(kind, old, new) == sig
        finally:
            shutil.rmtree(sub, ignore_errors=True)

    try:
        keep = {n: d for n, d in case["files"].items() if n not in generated}
        part = {n: case["files"][n] for n in generated}

        def differs_part(p):
            return still_differs(dict(keep, **p))

        small, tries = reduce.reduce_files(part, differs_part) if part else (part, 0)
        files = dict(keep, **small)
        # Then the options the difference does not need, each with its value.
        args = list(case["args"])
        i = 0
        while i < len(args):
            if not args[i].startswith("-") or args[i] == "-":
                i += 1
                continue
            width = 2 if i + 1 < len(args) and not args[i + 1].startswith("-") and args[i + 1] not in files else 1
            trial = args[:i] + args[i + width:]
            tries += 1
            sub = tempfile.mkdtemp(dir=folder)
            try:
                write_files(sub, files)
                old, new = run_both(case["program"], trial, sub)
            finally:
                shutil.rmtree(sub, ignore_errors=True)
            if reduce.signature(kind, old, new) == sig:
                args = trial
            else:
                i += width
        write_files(folder, files)
        old, new = run_both(case["program"], args, folder)
        return dict(case, files=files, args=args), old, new, tries
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def show_output_difference(old, new):
    import difflib
    lines = []
    if old[0] != new[0]:
        lines.append(f"    exit status: base {old[0]}, new {new[0]}")
    for name, i in (("stdout", 1), ("stderr", 2)):
        if old[i] != new[i]:
            a = old[i].decode("latin-1").splitlines(keepends=True)
            b = new[i].decode("latin-1").splitlines(keepends=True)
            lines.append(f"    {name} (- base, + new):")
            for d in difflib.unified_diff(a, b, "base", "new", n=2):
                if d.startswith("---") or d.startswith("+++"):
                    continue
                lines.append("      " + d.rstrip("\n"))
    return "\n".join(lines)


def quote(arg):
    return arg if re.fullmatch(r"[A-Za-z0-9_./:=+-]+", arg) else "'" + arg.replace("'", "'\\''") + "'"


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--base", help="the commit to compare the working tree with")
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="the working tree's build folder")
    parser.add_argument("--base-build", help="compare this build folder as it is instead of building --base")
    parser.add_argument("--new-build", help="compare this build folder as it is instead of building the tree")
    parser.add_argument("--cache", default=os.path.join(ROOT, "build-compare"),
                        help="where the base commits are checked out and built")
    parser.add_argument("--sources", type=int, default=100000, help="generated sources (default 100000)")
    parser.add_argument("--seed", type=int, default=1, help="the generator's seed (default 1)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2, help="cases run at once")
    parser.add_argument("--programs", default=",".join(builds.PROGRAMS), help="programs to compare, by commas")
    parser.add_argument("--no-corpus", action="store_true",
                        help="only the generated sources: no fuzz inputs, golden battles or hill warriors")
    parser.add_argument("--shrink", type=int, default=3, help="inputs shrunk for each kind of difference")
    parser.add_argument("--shrink-kinds", type=int, default=40,
                        help="kinds of difference shrunk, the most frequent first (default 40)")
    parser.add_argument("--warriors", default=os.environ.get("SKIRMOND_WARRIORS_DIR",
                                                             os.path.join(ROOT, "..", "shared", "warriors")))
    options = parser.parse_args(argv)

    started = time.time()
    if options.base_build:
        base = os.path.abspath(options.base_build)
        label = base
    else:
        if not options.base:
            parser.error("give --base COMMIT (make compare BASE=COMMIT) or --base-build DIR")
        commit = builds.resolve(ROOT, options.base)
        if commit is None:
            print(f"compare: no commit {options.base} in this repository", file=sys.stderr)
            return 2
        try:
            base = builds.build_base(ROOT, commit, os.path.abspath(options.cache), options.jobs)
        except subprocess.CalledProcessError as e:
            print(f"compare: building {options.base} failed: {' '.join(e.cmd)}", file=sys.stderr)
            return 2
        label = f"{options.base} ({commit[:12]})"
    if options.new_build:
        new = os.path.abspath(options.new_build)
    else:
        try:
            new = builds.build_work(os.path.abspath(options.build), ROOT, options.jobs)
        except subprocess.CalledProcessError as e:
            print(f"compare: building the working tree failed: {' '.join(e.cmd)}", file=sys.stderr)
            return 2
    build_seconds = time.time() - started

    wanted = [p for p in options.programs.split(",") if p]
    programs = []
    for p in wanted:
        missing = [where for where, d in (("base", base), ("working tree", new))
                   if not os.access(os.path.join(d, p), os.X_OK)]
        if missing:
            print(f"compare: {p} is not built in the {' and the '.join(missing)}: skipped")
        else:
            programs.append(p)
    usable = known_options(base, new, programs)
    for program, needs in (("skirmond-view", ["--state", "--cell"]),
                           ("skirmond-asm", ["--check", "--hill"]),
                           ("skirmond-hill", ["--seed", "--format", "-j"])):
        if program in usable:
            lacking = [o for o in needs if o not in usable[program]]
            if lacking:
                print(f"compare: {program} lacks {', '.join(lacking)} in one build: the cases that need them are skipped")

    ctx = Context(base, new, programs, options.seed, usable)
    set_context(ctx)
    total = Result()
    chunk = 100
    jobs = [(generated_chunk, (s, min(chunk, options.sources - s))) for s in range(0, options.sources, chunk)]
    notes = []
    if not options.no_corpus:
        batches, notes = corpus_cases(options)
        jobs += [(corpus_batch, (b,)) for b in batches]
    for n in notes:
        print("compare: " + n)
    print(f"compare: base {label}, working tree {new}; {options.sources} generated sources, seed {options.seed}, "
          f"{options.jobs} jobs", flush=True)
    run_started = time.time()
    with multiprocessing.Pool(options.jobs, initializer=set_context, initargs=(ctx,)) as pool:
        done = 0
        for r in pool.imap_unordered(call, jobs):
            total.merge(r)
            done += 1
            if sys.stderr.isatty() and done % 20 == 0:
                print(f"\r{done}/{len(jobs)}", end="", file=sys.stderr, flush=True)
        if sys.stderr.isatty():
            print(file=sys.stderr)
        run_seconds = time.time() - run_started

        groups = collections.OrderedDict(sorted(total.diffs.items()))
        shrink_jobs = []
        # The most frequent kinds are shrunk; past --shrink-kinds the rest
        # show their smallest input as it was.
        by_count = sorted(groups, key=lambda g: -groups[g][0])
        for sig in by_count[: options.shrink_kinds]:
            for _, case, _, _ in groups[sig][2][: options.shrink]:
                shrink_jobs.append((sig, case))
        shrunk = collections.defaultdict(list)
        shrink_started = time.time()
        for (sig, _), res in zip(shrink_jobs, pool.imap(shrink, shrink_jobs)):
            shrunk[sig].append(res)
        shrink_seconds = time.time() - shrink_started

    per_program = collections.Counter()
    for sig, (count, program, _) in groups.items():
        per_program[program] += count
    for number, (sig, (count, _, _)) in enumerate(groups.items(), 1):
        print()
        print(f"=== difference {number} of {len(groups)}: {count} case(s)")
        print(f"    {sig}")
        shown = shrunk[sig] or [(case, old, new_out, None) for _, case, old, new_out in groups[sig][2][:1]]
        for case, old, new_out, tries in shown:
            if tries is None:
                print("--- not shrunk (past --shrink-kinds); in a folder holding the files below:")
            else:
                print(f"--- shrunk in {tries} tries; in a folder holding the files below:")
            print("    $ " + " ".join(quote(a) for a in [case["program"], *case["args"]]))
            for name in sorted(case["files"]):
                if name.startswith("folder/") or name.startswith("fixture"):
                    continue
                print(f"    {name}:")
                for line in show_bytes(case["files"][name]).splitlines():
                    print("      | " + line)
            print(show_output_difference(old, new_out))

    print()
    print("=== generator's reach: sources that used each feature")
    for feature in generate.FEATURES:
        print(f"    {feature:32s} {total.features.get(feature, 0)}")
    print(f"=== distinct diagnostics the working tree's programs printed: {len(total.diagnostics)}")
    for text, count in sorted(total.diagnostics.items(), key=lambda kv: (-kv[1], kv[0])):
        print(f"    {count:8d}  {text}")
    print()
    runs = ", ".join(f"{p} {total.runs[p]}" for p in programs)
    print(f"compare: {total.sources} generated sources; runs of each build: {runs}")
    print(f"compare: builds {build_seconds:.0f} s, runs {run_seconds:.0f} s, shrinking {shrink_seconds:.0f} s")
    if groups:
        counts = ", ".join(f"{p} {per_program[p]}" for p in programs)
        print(f"compare: {sum(per_program.values())} differences of {len(groups)} kinds ({counts})")
        return 1
    print("compare: no difference")
    return 0


def call(job):
    function, args = job
    return function(*args)


if __name__ == "__main__":
    sys.exit(main())
