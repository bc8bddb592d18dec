#!/usr/bin/python3
"""The kept hill's page in a headless browser: a hill of the examples, a
variant and a warrior whose name and author are markup, kept in a store by
skirmond-hill challenge and written by skirmond-hill show --html. The page
opened with #state reports each matrix cell's numbers and drawn colour, the
ranking's text and the plot's points; each must agree with the store. Takes
a screenshot.

    hill_browser_test.py SKIRMOND_HILL SOURCE_DIR WORK_DIR

Exits 77 (skipped) when chromium is not installed."""
import hashlib
import json
import math
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile

from chromium import chromium_command

SKIP = 77

# A strong warrior (the paper) whose name and author are markup.
HOSTILE_NAME = b";name <script>document.title='owned'</script>"
HOSTILE_AUTHOR = b";author <b>&amp; \"quoted\" 'single'</b>"


def colour(wins, losses, ties):
    """The heat map's colour of a cell, as the page promises it."""
    rounds = wins + losses + ties
    f = (wins - losses) / rounds if rounds else 0.0
    target = (46, 160, 67) if f >= 0 else (214, 39, 40)
    a = abs(f)
    # Rounded halves up, as C's lround does for these positive values.
    return "rgb(%d, %d, %d)" % tuple(math.floor(255 + a * (t - 255) + 0.5) for t in target)


def main():
    hill, source, work = sys.argv[1:4]
    if shutil.which("chromium") is None:
        print("SKIPPED: chromium is not installed (apt-get install -y chromium); the hill page was not tested")
        return SKIP
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    files = {}
    for w in ("dwarf", "imp", "paper", "scanner", "twominds"):
        with open(os.path.join(source, "examples", w + ".red"), "rb") as f:
            files[w + ".red"] = f.read()
    files["dwarf8.red"] = files["dwarf.red"].replace(b"Pebble Thrower", b"Pebble Thrower 2").replace(
        b"equ     4", b"equ     8")
    files["hostile.red"] = re.sub(rb";author [^\n]*", HOSTILE_AUTHOR.replace(b"\\", b"\\\\"),
                                  re.sub(rb";name [^\n]*", HOSTILE_NAME, files["paper.red"]))
    for name, text in files.items():
        with open(os.path.join(work, name), "wb") as f:
            f.write(text)
    db = os.path.join(work, "hill.db")
    page = os.path.join(work, "hill.html")
    run = lambda *args: subprocess.run([hill] + list(args), cwd=work, check=True, capture_output=True)
    # Hill 94, which allows the p-space of twominds.red.
    run("challenge", "--db", db, "--hill", "94", "--seed", "11", "-r", "40", "--size", "5", "dwarf.red", "imp.red",
        "paper.red")
    run("challenge", "--db", db, "hostile.red", "scanner.red", "dwarf8.red", "twominds.red")
    run("show", "--db", db, "--html", page)

    store = sqlite3.connect(db)
    failures = []
    with tempfile.TemporaryDirectory() as profile:
        chromium = chromium_command(profile)
        out = subprocess.run(chromium + ["--virtual-time-budget=5000", "--dump-dom", "file://%s#state" % page],
                             capture_output=True, text=True, timeout=120)
        m = re.search(r'<pre id="state" hidden="">(.*?)</pre>', out.stdout, re.S)
        if not m or not m.group(1):
            sys.exit("no state in the page:\n" + out.stderr[-2000:])
        state = json.loads(m.group(1).replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&"))

        # The markup in the names is text: the page's one script is its own.
        if state["scripts"] != 1 or state["title"] != "skirmond-hill: the kept hill (94)":
            failures.append("a name ran as markup: %d scripts, title %r" % (state["scripts"], state["title"]))
        names = [row[6] for row in state["ranking"]]
        if "<script>document.title='owned'</script>" not in names:
            failures.append("the hostile name is not shown as text: %s" % names)
        authors = [row[7] for row in state["ranking"]]
        if "<b>&amp; \"quoted\" 'single'</b>" not in authors:
            failures.append("the hostile author is not shown as text: %s" % authors)

        # Each row is a member; its source's SHA-256 keys its pairs.
        digest = [hashlib.sha256(files[row[8]]).digest() for row in state["ranking"]]
        members = {bytes(w) for (w,) in store.execute(
            "SELECT warrior FROM standing WHERE challenge = (SELECT max(id) FROM challenge) AND pushed_off = 0")}
        if set(digest) != members or len(digest) != 5:
            failures.append("the ranking's rows are not the hill's members")

        def pair(a, b):
            row = store.execute("SELECT wins_first, wins_second, ties FROM pair_result WHERE first_source = ? "
                                "AND second_source = ? AND rounds = 40 AND seed = 11", (a, b)).fetchone()
            if row:
                return row
            row = store.execute("SELECT wins_second, wins_first, ties FROM pair_result WHERE first_source = ? "
                                "AND second_source = ? AND rounds = 40 AND seed = 11", (b, a)).fetchone()
            return row

        if len(state["cells"]) != 5 * 4:
            failures.append("%d cells, not 20" % len(state["cells"]))
        for c in state["cells"]:
            want = pair(digest[c["row"]], digest[c["col"]])
            got = (c["wins"], c["losses"], c["ties"])
            if tuple(want) != got:
                failures.append("cell %d,%d shows %s, the store has %s" % (c["row"], c["col"], got, want))
            score = (3 * want[0] + want[2]) * 100 / 40
            if c["text"] != "%.0f" % score or ("score %.2f" % score) not in c["title"]:
                failures.append("cell %d,%d: text %r, title %r, score %.2f" % (c["row"], c["col"], c["text"],
                                                                                c["title"], score))
            if c["colour"] != colour(*want):
                failures.append("cell %d,%d drawn %s, not %s" % (c["row"], c["col"], c["colour"], colour(*want)))

        # Each point is a member's rank after a challenge, as the store keeps it;
        # a lower rank is drawn lower, a later challenge further right.
        ranks = {}
        for challenge, warrior, rank in store.execute(
                "SELECT challenge, warrior, rank FROM standing WHERE pushed_off = 0"):
            if bytes(warrior) in digest:
                ranks[(digest.index(bytes(warrior)), challenge)] = rank
        points = {(p["member"], p["challenge"]): p for p in state["points"]}
        if set(points) != set(ranks):
            failures.append("the plot's points %s are not the standings %s" % (sorted(points), sorted(ranks)))
        for key, p in points.items():
            if ranks.get(key) != p["rank"]:
                failures.append("point %s shows rank %d, the store %s" % (key, p["rank"], ranks.get(key)))
        by_rank = {}
        for p in state["points"]:
            by_rank.setdefault(p["rank"], set()).add(p["y"])
        ys = [by_rank[k] for k in sorted(by_rank)]
        if any(len(y) != 1 for y in ys) or [min(y) for y in ys] != sorted(min(y) for y in ys):
            failures.append("ranks are not drawn one height each, top to bottom: %s" % by_rank)
        xs = {}
        for p in state["points"]:
            xs.setdefault(p["challenge"], set()).add(p["x"])
        if any(len(x) != 1 for x in xs.values()) or [min(xs[k]) for k in sorted(xs)] != sorted(
                min(x) for x in xs.values()):
            failures.append("challenges are not drawn one place each, left to right: %s" % xs)

        # A round robin's page (no store): its cells are the run's pairs.
        run_page = os.path.join(work, "run.html")
        names = ["hostile.red", "paper.red", "imp.red"]
        pairs = json.loads(run("--seed", "4", "-r", "30", "--format", "json", "--html", run_page, *names).stdout)
        out = subprocess.run(chromium + ["--virtual-time-budget=5000", "--dump-dom", "file://%s#state" % run_page],
                             capture_output=True, text=True, timeout=120)
        m = re.search(r'<pre id="state" hidden="">(.*?)</pre>', out.stdout, re.S)
        got = json.loads(m.group(1).replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&")) if m else {}
        files = [row[-1] for row in got.get("ranking", [])]
        cells = {(files[c["row"]], files[c["col"]]): (c["wins"], c["losses"], c["ties"]) for c in got.get("cells", [])}
        want = {}
        for p in pairs["pairs"]:
            a, b = p["files"]
            want[(a, b)] = (p["wins"][0], p["wins"][1], p["ties"])
            want[(b, a)] = (p["wins"][1], p["wins"][0], p["ties"])
        if cells != want or got.get("scripts") != 1 or got.get("points"):
            failures.append("the round robin's page shows %s, the run %s" % (cells, want))

        # A round robin of 100 warriors with long names stays as wide as the
        # window, each row one line.
        crowd = os.path.join(work, "crowd")
        os.makedirs(crowd)
        with open(os.path.join(source, "examples", "dwarf.red")) as f:
            dwarf = f.read()
        for k in range(100):
            with open(os.path.join(crowd, "w%03d.red" % k), "w") as f:
                f.write(dwarf.replace("equ     4", "equ     %d" % (k + 3)).replace(
                    "Pebble Thrower", "A warrior with a rather long name, number %d of the crowd" % k))
        crowd_page = os.path.join(work, "crowd.html")
        run("--seed", "4", "-r", "1", "-c", "200", "--html", crowd_page, crowd)
        out = subprocess.run(chromium + ["--window-size=1280,900", "--virtual-time-budget=5000", "--dump-dom",
                                         "file://%s#state" % crowd_page], capture_output=True, text=True, timeout=120)
        m = re.search(r'<pre id="state" hidden="">(.*?)</pre>', out.stdout, re.S)
        fit = json.loads(m.group(1).replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&"))["fit"] if m else {}
        if not fit or fit["page"] > fit["window"] or fit["tallest_row"] > 2 * fit["line"]:
            failures.append("the page of 100 warriors does not fit its window: %s" % fit)

        shot = os.path.join(work, "hill-report.png")
        subprocess.run(chromium + ["--window-size=1000,1300", "--virtual-time-budget=5000",
                                   "--screenshot=" + shot, "file://%s" % page],
                       capture_output=True, timeout=120)
        if not os.path.exists(shot) or os.path.getsize(shot) < 1000:
            failures.append("no screenshot at " + shot)
        else:
            print("screenshot:", shot)
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
