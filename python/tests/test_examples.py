"""The Python examples: the round robin and a short evolution on a
LocalCluster of two workers, and a short run of the hill climber."""

import importlib.util
import os
import subprocess
import sys
import unittest

from support import EXAMPLES, skirmond

SCRIPTS = os.path.join(EXAMPLES, "python")


def run_example(script, *args):
    return subprocess.run([sys.executable, os.path.join(SCRIPTS, script), *args],
                          capture_output=True, text=True, timeout=300)


class RoundRobinTest(unittest.TestCase):
    def test_two_workers_give_the_one_machine_table(self):
        if importlib.util.find_spec("distributed") is None:
            self.skipTest(f"dask.distributed is not installed for {sys.executable} "
                          "(apt-get install python3-distributed)")
        p = run_example("round_robin.py", EXAMPLES, "--hill", "94", "--rounds", "50", "--workers", "2", "--check")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn("5 warriors, 20 battles of 50 rounds", p.stdout)
        self.assertIn("played on 2 workers", p.stdout)
        self.assertIn("identical to the one-machine run", p.stdout)


class EvolverTest(unittest.TestCase):
    def test_a_short_evolution(self):
        if importlib.util.find_spec("distributed") is None:
            self.skipTest(f"dask.distributed is not installed for {sys.executable} "
                          "(apt-get install python3-distributed)")
        p = run_example("evolver.py", EXAMPLES, "--generations", "2", "--population", "10", "--rounds", "20",
                        "--workers", "2")
        self.assertEqual(p.returncode, 0, p.stderr)
        lines = p.stdout.splitlines()
        # On 94nop, the default, twominds.red is skipped: it holds LDP.
        self.assertIn("skipped twominds.red: the warrior file", p.stderr)
        self.assertEqual(lines[0], "10 warriors against 4 opponents, 20 rounds a battle")
        self.assertTrue(lines[1].startswith("generation   0: best"), lines[1])
        self.assertTrue(lines[2].startswith("generation   1: best"), lines[2])
        # The best warrior's load file assembles back to the warrior it printed.
        name = lines[3].split()[1]
        listing = "\n".join(lines[4:]) + "\n"
        w = skirmond.assemble(listing, skirmond.Settings())
        self.assertEqual(w.name, name)
        self.assertTrue(5 <= w.length <= 20, w.length)


class HillClimbTest(unittest.TestCase):
    def test_a_short_climb(self):
        p = run_example("hill_climb.py", "--seconds", "2", "--rounds", "50")
        self.assertEqual(p.returncode, 0, p.stderr)
        first, last = p.stdout.splitlines()[0], p.stdout.splitlines()[-1]
        self.assertTrue(first.startswith("start: step    4"), first)
        self.assertTrue(last.startswith("best: step "), last)
        self.assertGreaterEqual(float(last.split("score ")[1].split()[0]), float(first.split()[-1]))


if __name__ == "__main__":
    unittest.main()
