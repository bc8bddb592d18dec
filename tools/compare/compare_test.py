#!/usr/bin/env python3
"""The comparison's own tests: the generator repeats itself by seed, the
reducer leaves an input no token of which can go, and a whole comparison of
two small stand-in programs finds the one planted difference, groups it and
prints its input shrunk."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import generate  # noqa: E402
import reduce  # noqa: E402


class Generator(unittest.TestCase):
    def test_same_seed_same_sources_and_features_named(self):
        for index in range(200):
            first = generate.generate(7, index)
            self.assertEqual(first, generate.generate(7, index))
            # Every feature a source claims is one the reach summary prints.
            self.assertLessEqual(first[1], set(generate.FEATURES), index)
        self.assertNotEqual([generate.generate(7, i)[0] for i in range(20)],
                            [generate.generate(8, i)[0] for i in range(20)])

    def test_every_feature_is_reached(self):
        seen = set()
        for index in range(3000):
            seen |= generate.generate(1, index)[1]
        self.assertEqual(set(generate.FEATURES) - seen, set())


class Reducer(unittest.TestCase):
    def test_leaves_only_what_keeps_the_difference(self):
        source = b";redcode\nstart  mov 0, 1\nx EQU 5\n\tjmp start ; back\ndat #x, bad+1\nend\n"

        def differs(files):
            data = files["w.red"]
            return b"EQU" in data and b"bad" in data

        small, tries = reduce.reduce_files({"w.red": source}, differs)
        self.assertTrue(differs(small))
        self.assertEqual(small["w.red"].replace(b"\n", b""), b"EQUbad")
        # No single token of the result can go.
        data = small["w.red"]
        for token in re.findall(rb"[A-Za-z_]+|.", data, re.S):
            self.assertFalse(differs({"w.red": data.replace(token, b"", 1)}))

    def test_signature_ignores_numbers_quotes_and_order(self):
        old = (3, b"", b"Error in line 3: 'mod ho'\n        Missing 'opcode'\nNumber of errors: 2\n")
        new = (3, b"", b"Error in line 7: 'jmp x'\n        Missing 'opcode'\nNumber of errors: 1\n")
        self.assertEqual(reduce.signature("k", old, new), "k: stderr: (the order of lines, or numbers or quoted texts only)")
        lost = (3, b"", b"Number of errors: 1\n")
        self.assertEqual(reduce.signature("k", old, lost),
                         "k: stderr: -        Missing '_' | -Error in line #: '_'")
        self.assertIsNone(reduce.signature("k", old, old))
        self.assertTrue(reduce.signature("k", old, (1,) + old[1:]).startswith("k: status 3 -> 1"))


def stand_in(folder, body):
    """A program called skirmond in `folder`: a shell script that reads the
    last file named on its command line."""
    os.makedirs(folder)
    path = os.path.join(folder, "skirmond")
    with open(path, "w") as f:
        f.write("#!/bin/sh\nfor last; do :; done\n" + body)
    os.chmod(path, 0o755)


class WholeComparison(unittest.TestCase):
    def test_planted_difference_found_grouped_and_shrunk(self):
        with tempfile.TemporaryDirectory() as tmp:
            base, new = os.path.join(tmp, "base"), os.path.join(tmp, "new")
            stand_in(base, 'echo "loaded $last"\n')
            # The new build says one more thing about any file with a SPL.
            stand_in(new, 'grep -q SPL "$last" && echo "Error: no SPL" >&2\necho "loaded $last"\n')
            command = [sys.executable, os.path.join(HERE, "compare.py"), "--base-build", base, "--new-build", new,
                       "--sources", "60", "--seed", "3", "--jobs", "4", "--no-corpus", "--programs", "skirmond",
                       "--shrink", "1"]
            done = subprocess.run(command, capture_output=True, text=True, timeout=300)
            self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
            out = done.stdout
            kinds = re.findall(r"^    (skirmond \(.*)$", out, re.M)
            self.assertIn("skirmond (alone): stderr: +Error: no SPL", kinds)
            # One kind of difference a way of running, however many sources showed it.
            self.assertEqual(len(kinds), len(set(kinds)))
            shrunk = re.findall(r"^    (s\d+\.red):\n      \| (.*)\n(?!      \|)", out, re.M)
            self.assertTrue(shrunk, out)
            # The last file of a battle keeps the SPL, the others go.
            self.assertIn("SPL\\ (no line end)", {text for _, text in shrunk})
            self.assertLessEqual({text for _, text in shrunk}, {"SPL\\ (no line end)", "(empty)"})
            total = int(re.search(r"^compare: (\d+) differences", out, re.M).group(1))
            self.assertGreater(total, len(kinds))
            self.assertIn("=== generator's reach", out)

            same = subprocess.run(command[:3] + [base, "--new-build", base] + command[6:],
                                  capture_output=True, text=True, timeout=300)
            self.assertEqual(same.returncode, 0, same.stdout + same.stderr)
            self.assertIn("compare: no difference", same.stdout)


if __name__ == "__main__":
    unittest.main()
