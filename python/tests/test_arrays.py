"""Warriors as arrays: the same warrior in and out, fields reduced into the
core as the assembler reduces them, and refusals that name the row."""

import importlib.util
import sys
import unittest

from support import example, skirmond


@unittest.skipIf(importlib.util.find_spec("numpy") is None,
                 f"NumPy is not installed for {sys.executable} (apt-get install python3-numpy)")
class ArrayTest(unittest.TestCase):
    def test_round_trip_and_reduction(self):
        import numpy as np

        s = skirmond.Settings()
        for name in ("dwarf.red", "paper.red", "scanner.red", "twominds.red"):
            w = skirmond.Warrior.from_file(example(name), s)
            code = w.to_array()
            self.assertEqual(code.shape, (w.length, 6))
            self.assertEqual(code.dtype, np.int64)
            back = skirmond.Warrior.from_array(code, s, start=w.start, name=w.name, author=w.author, pin=w.pin)
            self.assertEqual(back.cells, w.cells, name)
            self.assertEqual([tuple(r) for r in code[:, [3, 5]]],
                             [(i.a_value, i.b_value) for i in w.instructions])
        # Fields of any size land where the assembler puts them.
        mov = skirmond.OPCODES.index("MOV")
        i_mod = skirmond.MODIFIERS.index("I")
        for a, b, expected in ((1, -1, "MOV.I $1, $-1"), (8001, -8001, "MOV.I $1, $-1"),
                               (4000, 12000, "MOV.I $4000, $4000"), (-3 * 8000 - 7, 10**12, None),
                               (2**31 + 5, -2**40 - 3, None)):
            w = skirmond.Warrior.from_array([[mov, i_mod, 0, a, 0, b]], s)
            source = skirmond.assemble(f";assert 1\nmov.i ${a}, ${b}\n", s)
            self.assertEqual(w.cells, source.cells, (a, b))
            if expected:
                self.assertEqual(str(w.instructions[0]), expected)

    def test_refusals(self):
        import numpy as np

        s = skirmond.Settings()
        cases = [
            ([[len(skirmond.OPCODES), 0, 0, 0, 0, 0]], ValueError, r"code\[0\]: the opcode"),
            ([[0, 0, 0, 0, 0, 0], [0, -1, 0, 0, 0, 0]], ValueError, r"code\[1\]: the modifier"),
            ([[0, 0, 0, 0, len(skirmond.MODES), 0]], ValueError, "the B-mode"),
            ([[0, 0, 0, 0, 0]], ValueError, "shape"),
            (np.zeros((0, 6), dtype=int), ValueError, "at least one instruction"),
            (np.zeros((1, 6)), TypeError, "whole numbers"),
        ]
        for code, error, text in cases:
            with self.subTest(text=text), self.assertRaisesRegex(error, text):
                skirmond.Warrior.from_array(code, s)


if __name__ == "__main__":
    unittest.main()
