"""skirmond.evolve: one seed giving one run on one thread, on many and on a
Dask cluster; a run killed with SIGKILL and resumed ending as the run never
stopped; Ctrl-C and the time limit ending with the last whole generation;
load files that skirmond-asm reassembles silently; the run's page in
headless Chromium."""

import importlib.util
import json
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

from support import BINARY, EXAMPLES, SOURCE_DIR, skirmond

HAVE_NUMPY = importlib.util.find_spec("numpy") is not None
S = skirmond.Settings()
ASM = os.path.join(os.path.dirname(BINARY), "skirmond-asm")


def small(**changes):
    from skirmond import evolve
    bench = evolve.load_warriors(EXAMPLES, S)
    numbers = dict(settings=S, benchmark=bench, seed=5, generations=4, islands=2, island_size=6, race=(4, 12),
                   race_share=0.5, migrate_every=2, hall_size=4)
    numbers.update(changes)
    return evolve.Config(**numbers)


def fingerprint(run):
    return json.dumps({"hall": [m.state() for m in run.hall],
                       "islands": [[m.state() for m in i] for i in run.islands]}, sort_keys=True)


def program(work, *args, **kw):
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(skirmond.__file__)))
    return subprocess.Popen([sys.executable, "-m", "skirmond.evolve", "--against", EXAMPLES, *args],
                            cwd=work, env=env, text=True, **{"stdout": subprocess.PIPE, "stderr": subprocess.PIPE, **kw})


def whole_generations(db):
    if not os.path.exists(db):
        return 0
    try:
        with sqlite3.connect(db, timeout=0.1) as c:
            return c.execute("SELECT count(*) FROM generation").fetchone()[0]
    except sqlite3.OperationalError:
        return 0


@unittest.skipUnless(HAVE_NUMPY, f"NumPy is not installed for {sys.executable} (apt-get install python3-numpy)")
class EvolveTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="evolve-test-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)

    def test_one_seed_one_run_on_any_threads_and_a_cluster(self):
        from skirmond import evolve
        config = small()
        one = evolve.evolve(config, scorer=evolve.LocalScorer(threads=1))
        self.assertEqual(one.generations, 4)
        self.assertEqual(len(one.hall), 4)
        self.assertEqual([m.rounds for m in one.hall], [16] * 4)  # the whole race
        # Scores are kept best first and every island holds distinct warriors.
        for island in one.islands:
            self.assertEqual([m.score for m in island], sorted((m.score for m in island), reverse=True))
            self.assertEqual(len({m.genome.key() for m in island}), len(island))
        self.assertEqual(fingerprint(evolve.evolve(config, scorer=evolve.LocalScorer(threads=15))), fingerprint(one))
        self.assertNotEqual(fingerprint(evolve.evolve(small(seed=6), scorer=evolve.LocalScorer())), fingerprint(one))
        # Children kept on their first stage alone, unless entrants are measured.
        self.assertLess(min(m.rounds for i in one.islands for m in i), 16)
        measured = evolve.evolve(small(measure_entrants=True))
        self.assertEqual({m.rounds for i in measured.islands for m in i}, {16})
        if importlib.util.find_spec("distributed") is None:
            self.skipTest("dask.distributed is not installed (apt-get install python3-distributed)")
        from dask.distributed import Client, LocalCluster
        with LocalCluster(n_workers=2, threads_per_worker=2, processes=True, dashboard_address=None) as cluster, \
                Client(cluster) as client:
            self.assertEqual(fingerprint(evolve.evolve(config, scorer=evolve.DaskScorer(client))), fingerprint(one))

    def test_reseeding_weak_mutations_and_shared_wins_keep_one_seed_one_run(self):
        from skirmond import evolve
        numbers = dict(tie_points=0.5, weak_mutations=2, reseed_after=1, share_wins=1.0, doubt=2.0)
        config = small(generations=7, **numbers)
        whole = evolve.evolve(config, scorer=evolve.LocalScorer(threads=1))
        self.assertEqual(fingerprint(evolve.evolve(config, scorer=evolve.LocalScorer(threads=15))), fingerprint(whole))
        # Islands that stood still were refilled, and their newcomers raced.
        born = [m for i in whole.islands for m in i] + whole.hall
        self.assertTrue(any("reseeding" in m.origin for m in born), [m.origin for m in born])
        # A tie counts half in the fitness, the bench score stays the hill's.
        m = whole.hall[0]
        ties = m.counts[:, 1].sum() * 100.0 / m.rounds
        self.assertAlmostEqual(m.score, m.bench_score - 0.5 * ties)
        # Rare wins change a warrior's place, not the score kept.
        for island in evolve.evolve(small(share_wins=1.0)).islands:
            for x in island:
                self.assertEqual(x.score, x.bench_score)
        # Stopped after three generations and resumed, it is the same run.
        db = os.path.join(self.work, "run.db")
        evolve.evolve(small(generations=3, **numbers), db=db)
        resumed = evolve.evolve(config, db=db, resume=True)
        self.assertEqual(fingerprint(resumed), fingerprint(whole))

    def test_whole_hints_and_the_screen_keep_one_seed_one_run(self):
        import numpy as np
        from skirmond import evolve
        numbers = dict(whole_hints=True, screen=2, screen_keep=0.5)
        config = small(generations=6, **numbers)
        whole = evolve.evolve(config, scorer=evolve.LocalScorer(threads=1))
        self.assertEqual(fingerprint(evolve.evolve(config, scorer=evolve.LocalScorer(threads=15))), fingerprint(whole))
        db = os.path.join(self.work, "run.db")
        evolve.evolve(small(generations=3, **numbers), db=db)
        self.assertEqual(fingerprint(evolve.evolve(config, db=db, resume=True)), fingerprint(whole))
        # The screen's rounds stay out of the records: every warrior kept has
        # played each benchmark warrior as often, and a stage or the race.
        for m in [m for i in whole.islands for m in i] + whole.hall:
            self.assertEqual(set(m.counts.sum(axis=1).tolist()), {m.rounds})
            self.assertIn(m.rounds, (4, 16))
        self.assertNotEqual(fingerprint(evolve.evolve(small(generations=6, whole_hints=True))), fingerprint(whole))
        # Whole hints: most new instructions are the benchmark's own tuples.
        hints = np.concatenate([w.to_array() for w in evolve.load_warriors(EXAMPLES, S)])
        known = {tuple(r) for r in hints[:, (0, 1, 2, 4)].tolist()}
        rng = np.random.default_rng(3)
        for whole_hints, low, high in ((True, 0.75, 1.0), (False, 0.0, 0.5)):
            rows = evolve.Operators(S, hints=hints, whole=whole_hints).instructions(rng, 2000)[:, (0, 1, 2, 4)]
            share = np.mean([tuple(r) in known for r in rows.tolist()])
            self.assertTrue(low <= share <= high, (whole_hints, share))

    def test_operators_keep_warriors_whole(self):
        import numpy as np
        from skirmond import evolve
        ops = evolve.Operators(S, min_length=2, max_length=6,
                               hints=np.concatenate([w.to_array() for w in evolve.load_warriors(EXAMPLES, S)]))
        rng = np.random.default_rng(1)
        pool = [ops.random_warrior(rng) for _ in range(20)]
        lengths, kinds = set(), set()
        for k in range(3000):
            a, b = pool[k % 20], pool[(7 * k + 3) % 20]
            child = ops.mutate(rng, ops.crossover(rng, a, b) if k % 3 == 0 else a)
            self.assertTrue(2 <= len(child.code) <= 6 and 0 <= child.start < len(child.code), child)
            w = child.warrior(S)  # every row a valid instruction
            kinds.update(op for op, *_ in child.code.tolist())
            lengths.add(w.length)
            pool[k % 20] = child
        self.assertEqual(lengths, set(range(2, 7)))
        self.assertFalse({skirmond.OPCODES.index("LDP"), skirmond.OPCODES.index("STP")} & kinds)

    def test_a_killed_run_resumes_to_the_run_never_stopped(self):
        args = ["--generations", "8", "--seed", "3", "--islands", "2", "--island-size", "8"]
        whole = program(self.work, *args, "--db", "whole.db", "--out", "whole")
        _, err = whole.communicate(timeout=120)
        self.assertEqual(whole.returncode, 0, err)

        killed = program(self.work, *args, "--db", "killed.db", "--out", "killed")
        db = os.path.join(self.work, "killed.db")
        while whole_generations(db) < 3 and killed.poll() is None:
            time.sleep(0.005)
        killed.send_signal(signal.SIGKILL)
        killed.communicate()
        self.assertEqual(killed.returncode, -signal.SIGKILL, "the run ended before it could be killed")
        kept = whole_generations(db)
        self.assertLess(kept, 8)
        # Without --resume the store is not overwritten.
        again = program(self.work, *args, "--db", "killed.db", "--out", "killed")
        _, err = again.communicate(timeout=60)
        self.assertEqual(again.returncode, 2)
        self.assertIn("already holds a run", err)
        resumed = program(self.work, *args, "--db", "killed.db", "--out", "killed", "--resume")
        _, err = resumed.communicate(timeout=120)
        self.assertEqual(resumed.returncode, 0, err)

        def states(name):
            with sqlite3.connect(os.path.join(self.work, name)) as c:
                return c.execute("SELECT number, best, median, rounds, state FROM generation ORDER BY number"
                                 ).fetchall()

        self.assertEqual(states("killed.db"), states("whole.db"))
        for k in range(1, 5):
            with open(os.path.join(self.work, "whole", f"best-{k}.red")) as a, \
                    open(os.path.join(self.work, "killed", f"best-{k}.red")) as b:
                self.assertEqual(a.read(), b.read())

    def test_ctrl_c_and_the_time_limit_end_with_the_last_whole_generation(self):
        # Ctrl-C: status 130, the generations committed so far written out.
        run = program(self.work, "--db", "c.db", "--out", "c", "--island-size", "10", "--generations", "1000")
        db = os.path.join(self.work, "c.db")
        while whole_generations(db) < 2 and run.poll() is None:
            time.sleep(0.005)
        run.send_signal(signal.SIGINT)
        _, err = run.communicate(timeout=30)
        self.assertEqual(run.returncode, 130, err)
        self.assertIn("(stopped by Ctrl-C)", err)
        self.assertTrue(os.path.exists(os.path.join(self.work, "c", "best-1.red")))
        self.assertIn(f"{whole_generations(db)} generations (stopped by Ctrl-C)", err)
        # The time limit: a run of a few seconds ends at about its time.
        start = time.monotonic()
        run = program(self.work, "--minutes", "0.05", "--out", "t", "--island-size", "6", "--islands", "2")
        out, err = run.communicate(timeout=60)
        self.assertEqual(run.returncode, 0, err)
        self.assertLess(time.monotonic() - start, 10)
        self.assertIn("(time up)", err)
        # Not a terminal: plain lines, one a generation.
        lines = [x for x in err.splitlines() if x.startswith("generation ")]
        self.assertTrue(lines and all("\r" not in x and "rounds/s" in x and "left" in x for x in lines), err)

    def test_the_progress_line_stays_on_one_line_in_a_terminal(self):
        # Standard error on a terminal: each generation rewrites the line in
        # place, and the line ends once, when the run ends.
        import pty
        leader, follower = pty.openpty()
        run = program(self.work, "--generations", "3", "--out", "p", "--island-size", "6", "--islands", "2",
                      stderr=follower)
        os.close(follower)
        shown = b""
        while True:
            try:
                piece = os.read(leader, 4096)
            except OSError:  # the terminal is gone once the program has ended
                break
            if not piece:
                break
            shown += piece
        os.close(leader)
        run.communicate(timeout=60)
        self.assertEqual(run.returncode, 0, shown)
        text = shown.decode()
        progress = text[text.index("\r\x1b[Kgeneration 0:"):]
        self.assertEqual(progress.count("\r\x1b[Kgeneration "), 3, text)
        self.assertEqual(progress.split("\r\x1b[K")[-1].count("\n"), progress.count("\n"), text)
        self.assertTrue(all("\n" not in line for line in progress.split("\r\x1b[K")[1:-1]), text)

    def test_load_files_reassemble_silently(self):
        from skirmond import evolve
        if not os.path.exists(ASM):
            self.skipTest(f"skirmond-asm is not built ({ASM})")
        run = evolve.evolve(small(generations=2))
        paths = evolve.write_best(run, S, os.path.join(self.work, "out"), 5, 5)
        self.assertEqual([os.path.basename(p) for p in paths], [f"best-{k}.red" for k in range(1, 5)])
        for path, member in zip(paths, run.hall):
            with open(path) as f:
                text = f.read()
            for line in (";name ", ";author ", ";strategy ", ";assert "):
                self.assertIn("\n" + line if line != ";name " else line, text)
            p = subprocess.run([ASM, path], capture_output=True, text=True)
            self.assertEqual((p.returncode, p.stderr), (0, ""), path)
            self.assertEqual(skirmond.Warrior.from_file(path, S).cells, member.warrior(S).cells)
            self.assertEqual(skirmond.Warrior.from_file(path, S).diagnostics, ())

    def test_the_page_in_headless_chromium(self):
        from skirmond import evolve
        driver_path = shutil.which("chromedriver")
        if shutil.which("chromium") is None or driver_path is None or importlib.util.find_spec("selenium") is None:
            self.skipTest("the page is tested in Chromium through Selenium "
                          "(apt-get install chromium chromium-driver python3-selenium)")
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        from selenium.webdriver.common.by import By
        sys.path.insert(0, os.path.join(SOURCE_DIR, "tests"))
        from chromium import chromium_command

        config = small(generations=5)
        run = evolve.evolve(config)
        page = os.path.join(self.work, "run.html")
        with open(page, "w") as f:
            f.write(evolve.html_page(run, S, config.benchmark, config.seed))
        options = webdriver.ChromeOptions()
        command = chromium_command(os.path.join(self.work, "profile"))
        options.binary_location = command[0]
        for flag in command[1:]:
            options.add_argument(flag)
        options.add_argument("--window-size=1000,1400")
        browser = webdriver.Chrome(service=Service(driver_path), options=options)
        try:
            browser.get("file://" + page)
            self.assertEqual(browser.title, "skirmond.evolve: seed 5")
            best = browser.find_element(By.ID, "best-line").get_attribute("points").split()
            self.assertEqual(len(best), 5)
            self.assertEqual(len(browser.find_elements(By.CSS_SELECTOR, "#islands tr")), 1 + 2)
            rows = browser.find_elements(By.CSS_SELECTOR, "#heatmap tr")
            self.assertEqual(len(rows), 1 + len(run.hall))
            cells = rows[1].find_elements(By.CSS_SELECTOR, "td.h")
            self.assertEqual(len(cells), len(config.benchmark))
            per = (3 * run.hall[0].counts[:, 0] + run.hall[0].counts[:, 1]) * 100.0 / run.hall[0].rounds
            self.assertEqual([c.text for c in cells], [f"{v:.0f}" for v in per])
            # The first listing is open and holds the best warrior's code.
            listing = browser.find_element(By.CSS_SELECTOR, "details.listing pre").text
            self.assertIn(str(run.hall[0].genome.normal(8000).code.shape[0]), listing)
            self.assertIn("ORG ", listing)
            browser.save_screenshot(os.environ.get("SKIRMOND_EVOLVE_SCREENSHOT",
                                                   os.path.join(self.work, "evolve.png")))
        finally:
            browser.quit()


if __name__ == "__main__":
    unittest.main()
