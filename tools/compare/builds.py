"""The two builds a comparison runs: an older commit built in a git worktree
of its own (kept by commit hash, so a second comparison against the same
commit builds nothing), and the working tree's build directory."""

import os
import subprocess
import sys

PROGRAMS = ["skirmond", "skirmond-asm", "skirmond-hill", "skirmond-view"]


def log(text):
    print(text, file=sys.stderr, flush=True)


def git(root, *args):
    return subprocess.run(["git", "-C", root, *args], check=True, capture_output=True,
                          text=True).stdout.strip()


def resolve(root, commit):
    """The full hash of `commit`, or None when the repository lacks it."""
    done = subprocess.run(["git", "-C", root, "rev-parse", "--verify", "--quiet", commit + "^{commit}"],
                          capture_output=True, text=True)
    return done.stdout.strip() if done.returncode == 0 else None


def program_targets(build_dir):
    """The programs' targets the configured build directory offers."""
    listed = subprocess.run(["cmake", "--build", build_dir, "--target", "help"],
                            capture_output=True, text=True).stdout
    names = {line.split()[-1] for line in listed.splitlines() if line.startswith("... ")}
    return [p for p in PROGRAMS if p in names]


def build_programs(build_dir, jobs):
    targets = program_targets(build_dir)
    if targets:
        subprocess.run(["cmake", "--build", build_dir, "-j", str(jobs), "--target", *targets],
                       check=True, stdout=subprocess.DEVNULL)
    return targets


def build_base(root, commit_hash, cache, jobs):
    """Builds the programs of `commit_hash` under cache/<hash>; returns its build folder."""
    place = os.path.join(cache, commit_hash)
    source = os.path.join(place, "src")
    build = os.path.join(place, "build")
    stamp = os.path.join(place, "built")
    if os.path.exists(stamp):
        log(f"base {commit_hash[:12]}: built before, in {build}")
        return build
    os.makedirs(place, exist_ok=True)
    if not os.path.isdir(os.path.join(source, ".git")) and not os.path.isfile(os.path.join(source, ".git")):
        log(f"base {commit_hash[:12]}: checking out into {source}")
        subprocess.run(["git", "-C", root, "worktree", "add", "--detach", "--force", source, commit_hash],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    log(f"base {commit_hash[:12]}: building its programs")
    subprocess.run(["cmake", "-S", source, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                    "-DSKIRMOND_TESTS=OFF", "-DSKIRMOND_PYTHON=OFF", "-DSKIRMOND_BENCH=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    targets = build_programs(build, jobs)
    with open(stamp, "w") as f:
        f.write(" ".join(targets) + "\n")
    return build


def build_work(build_dir, root, jobs):
    if not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        subprocess.run(["cmake", "-S", root, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release"],
                       check=True, stdout=subprocess.DEVNULL)
    log(f"working tree: building its programs in {build_dir}")
    build_programs(build_dir, jobs)
    return build_dir
