"""Random warriors built as data play exactly as the program plays the same
warriors written as load files, and never crash the module."""

import os
import tempfile
import unittest

from support import BINARY, run_program, skirmond

try:
    from hypothesis import HealthCheck, given, settings, strategies as st
except ImportError:  # pragma: no cover
    given = None

TINY = skirmond.Settings.hill("tiny")

if given is not None:
    def instructions(coresize):
        value = st.integers(-(coresize - 1), coresize - 1)
        return st.builds(skirmond.Instruction, st.sampled_from(skirmond.OPCODES), st.sampled_from(skirmond.MODIFIERS),
                         st.sampled_from(skirmond.MODES), value, st.sampled_from(skirmond.MODES), value)

    @st.composite
    def warriors(draw, s):
        code = draw(st.lists(instructions(s.coresize), min_size=1, max_size=s.maxlen))
        start = draw(st.integers(0, len(code) - 1))
        pin = draw(st.none() | st.integers(-5, 5))
        return code, start, pin


def load_file(code, start, pin, name):
    head = f";redcode\n;name {name}\n;assert 1\nORG {start}\n" + (f"PIN {pin}\n" if pin is not None else "")
    return head + "".join(f"{i}\n" for i in code)


@unittest.skipIf(given is None, "Hypothesis is not installed (apt-get install python3-hypothesis)")
class RandomWarriorTest(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(BINARY):
            self.skipTest(f"{BINARY} is not built")

    if given is not None:
        @settings(max_examples=100, deadline=None, database=None, suppress_health_check=[HealthCheck.too_slow])
        @given(warriors(TINY), warriors(TINY), st.integers(TINY.minsep, TINY.coresize - TINY.minsep),
               st.integers(1, 12))
        def test_battles_equal_the_programs(self, a, b, position, rounds):
            s = TINY
            built = [skirmond.Warrior.from_instructions(code, s, start=start, pin=pin, name=f"w{k}")
                     for k, (code, start, pin) in enumerate((a, b))]
            for w, (code, start, _) in zip(built, (a, b)):
                self.assertEqual((w.length, w.start), (len(code), start))
            r = skirmond.battle(built, s, rounds=rounds, fixed_position=position, seed=1)
            with tempfile.TemporaryDirectory() as d:
                paths = []
                for k, (code, start, pin) in enumerate((a, b)):
                    paths.append(os.path.join(d, f"w{k}.red"))
                    with open(paths[-1], "w") as f:
                        f.write(load_file(code, start, pin, f"w{k}"))
                    self.assertEqual(skirmond.Warrior.from_file(paths[-1], s).cells, built[k].cells)
                status, out, err = run_program("-r", str(rounds), "-F", str(position), "-s", str(s.coresize),
                                               "-c", str(s.cycles), "-p", str(s.maxprocs), "-l", str(s.maxlen),
                                               "-d", str(s.minsep), *paths)
            self.assertEqual(status, 0, err)
            self.assertEqual(r.text(), out)


if __name__ == "__main__":
    unittest.main()
