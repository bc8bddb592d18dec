"""The module's battles against the program's output on the golden battles:
the same warriors, settings and -F give the same table and round log."""

import csv
import os
import unittest

from support import SOURCE_DIR, WARRIORS_DIR, require_warriors, run_program, skirmond

CASES = os.path.join(SOURCE_DIR, "tests", "golden", "cases.tsv")


def golden_cases():
    with open(CASES) as f:
        rows = [r for r in csv.reader(f, delimiter="\t") if r and not r[0].startswith("#")]
    return [(name, hill, int(position), files) for name, hill, position, *files in rows]


class GoldenTest(unittest.TestCase):
    def setUp(self):
        require_warriors(self)

    def test_tables_match_the_program(self):
        for name, hill, position, files in golden_cases():
            with self.subTest(name):
                s = skirmond.Settings.hill(hill)
                paths = [os.path.join(WARRIORS_DIR, f) for f in files]
                warriors = [skirmond.Warrior.from_file(p, s, rounds=100, warriors=len(paths)) for p in paths]
                status, out, err = run_program(
                    "-r", "100", "-F", str(position), "-m", "-s", str(s.coresize), "-c", str(s.cycles),
                    "-p", str(s.maxprocs), "-l", str(s.maxlen), "-d", str(s.minsep), *paths)
                self.assertEqual(status, 0, err)
                r = skirmond.battle(warriors, s, rounds=100, fixed_position=position)
                self.assertEqual(r.text(matrix=True), out)
                printed = [tuple(int(n) for n in line.split()) for line in out.splitlines()]
                self.assertEqual(list(r.table), printed)

    def test_round_logs_match_the_program(self):
        for name, hill, position, files in golden_cases()[:4]:
            with self.subTest(name):
                s = skirmond.Settings.hill(hill)
                paths = [os.path.join(WARRIORS_DIR, f) for f in files]
                warriors = [skirmond.Warrior.from_file(p, s, rounds=30, warriors=len(paths)) for p in paths]
                status, out, err = run_program(
                    "-r", "30", "-F", str(position), "-1", "-s", str(s.coresize), "-c", str(s.cycles),
                    "-p", str(s.maxprocs), "-l", str(s.maxlen), "-d", str(s.minsep), *paths)
                self.assertEqual(status, 0, err)
                r = skirmond.battle(warriors, s, rounds=30, fixed_position=position, round_log=True)
                logged = "".join(f"{c}:{left}:{p}:{o}\n" for c, left, p, o in r.log)
                self.assertEqual(logged + r.text(), out)


if __name__ == "__main__":
    unittest.main()
