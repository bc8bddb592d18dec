#!/usr/bin/python3
"""The replay page in a headless browser: skirmond-view writes a page for two
of the examples, the browser plays it to several cycles and the state the page
reports (cycle, process counts, a cell's owner, colour, drawn pixel and text)
must equal the state skirmond-view computes from the same record. Takes a
screenshot, and reports the page's size and time to first picture for a
160000-cycle round of two papers.

    browser_test.py SKIRMOND_VIEW SOURCE_DIR WORK_DIR

Exits 77 (skipped) when chromium is not installed."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

from chromium import chromium_command

SKIP = 77


def page_state(chromium, page, cycle, cell):
    out = subprocess.run(chromium + ["--virtual-time-budget=20000", "--dump-dom",
                                     "file://%s#cycle=%d&cell=%d" % (page, cycle, cell)],
                         capture_output=True, text=True, timeout=120)
    m = re.search(r'<pre id="state">(.*?)</pre>', out.stdout, re.S)
    if not m or not m.group(1):
        sys.exit("no state in the page at cycle %d:\n%s" % (cycle, out.stderr[-2000:]))
    return json.loads(m.group(1))


def main():
    view, source, work = sys.argv[1:4]
    if shutil.which("chromium") is None:
        print("SKIPPED: chromium is not installed (apt-get install -y chromium); the replay page was not tested")
        return SKIP
    os.makedirs(work, exist_ok=True)
    examples = os.path.join(source, "examples")
    battle = ["-c", "20000", "-F", "3000",
              os.path.join(examples, "dwarf.red"), os.path.join(examples, "paper.red")]
    page = os.path.join(work, "replay.html")
    subprocess.run([view, "-o", page] + battle, check=True)
    with tempfile.TemporaryDirectory() as profile:
        chromium = chromium_command(profile)
        failures = 0
        for cycle, cell in [(0, 0), (1, 3000), (777, 3003), (5000, 2345), (12345, 3010), (20000, 7), (10 ** 9, 3000)]:
            got = page_state(chromium, page, cycle, cell)
            want = json.loads(subprocess.run([view, "--state", str(cycle), "--cell", str(cell)] + battle,
                                             check=True, capture_output=True, text=True).stdout)
            drawn = got["cell"].pop("pixel")
            for key in ("first_picture_ms", "ready_ms"):
                got.pop(key)
            if got != want:
                print("cycle %d: the page shows\n  %s\nthe record says\n  %s" % (cycle, got, want))
                failures += 1
            if not got["cell"]["process"] and drawn != got["cell"]["colour"]:
                print("cycle %d: cell %d drawn %s, not %s" % (cycle, cell, drawn, got["cell"]["colour"]))
                failures += 1
        shot = os.path.join(work, "replay.png")
        subprocess.run(chromium + ["--window-size=900,640", "--virtual-time-budget=20000",
                                   "--screenshot=" + shot, "file://%s#cycle=3000" % page],
                       capture_output=True, timeout=120)
        if not os.path.exists(shot) or os.path.getsize(shot) < 1000:
            print("no screenshot at", shot)
            failures += 1
        else:
            print("screenshot:", shot)

        # The figures for a long round: two papers to the end of 160000 cycles.
        long_page = os.path.join(work, "papers.html")
        paper = os.path.join(examples, "paper.red")
        subprocess.run([view, "-1", "-c", "80000", "--seed", "2", "-o", long_page, paper, paper], check=True)
        state = page_state(chromium, long_page, 0, 0)
        print("two papers, 160000 cycles: %d bytes, first picture after %d ms, ready after %d ms"
              % (os.path.getsize(long_page), state["first_picture_ms"], state["ready_ms"]))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
