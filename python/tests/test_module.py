"""The Python module: settings, assembly, battles, scores, pickling, threads
and what it does with hostile input."""

import os
import pickle
import resource
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from support import WARRIORS_DIR, example, run_program, skirmond

S = skirmond.Settings()
IMP = ";redcode-94\n;name Imp\n;assert 1\nmov.i $0, $1\n"
DIE = ";redcode-94\n;name Die\n;assert 1\ndat #0, #0\n"


def load(name, settings=S):
    return skirmond.Warrior.from_file(example(name), settings)


class SettingsTest(unittest.TestCase):
    def test_defaults_and_copies(self):
        self.assertEqual((S.coresize, S.cycles, S.maxprocs, S.maxlen, S.minsep), (8000, 80000, 8000, 100, 100))
        tiny = S.replace(coresize=800, minsep=20)
        self.assertEqual((tiny.coresize, tiny.minsep, tiny.cycles), (800, 20, 80000))
        self.assertEqual(S, skirmond.Settings())
        self.assertEqual(pickle.loads(pickle.dumps(tiny)), tiny)
        with self.assertRaises(AttributeError):
            S.coresize = 10

    def test_hills_match_the_hill_table(self):
        path = os.path.join(WARRIORS_DIR, "hills.tsv")
        if not os.path.exists(path):
            self.skipTest(f"{path} is absent")
        with open(path) as f:
            rows = [line.split() for line in f.read().splitlines()[1:] if line.strip()]
        self.assertEqual(sorted(skirmond.HILLS), sorted(r[0] for r in rows))
        for name, *numbers in rows:
            h = skirmond.Settings.hill(name)
            self.assertEqual([h.coresize, h.cycles, h.maxprocs, h.maxlen, h.minsep], [int(n) for n in numbers], name)
            self.assertEqual(skirmond.HILLS[name], h)
            # On the public hills only 94nop is the '94 draft without p-space.
            self.assertEqual(h.pspace_allowed, name != "94nop", name)
        with self.assertRaisesRegex(ValueError, "no hill named 'x'.*94nop"):
            skirmond.Settings.hill("x")

    def test_refusals(self):
        cases = [
            (dict(coresize=0), ValueError, "^core size must be > 0$"),
            (dict(coresize=-3), ValueError, "^core size must be > 0$"),
            (dict(coresize=65537), ValueError, "^core size must be <= 65536$"),
            (dict(cycles=0), ValueError, "^cycles must be > 0$"),
            (dict(maxprocs=0), ValueError, "^max processes must be > 0$"),
            (dict(minsep=0), ValueError, "^minimum warrior separation must be > 0$"),
            (dict(maxlen=0), ValueError, "^maximum warrior length must be > 0$"),
            (dict(cycles=2**31), ValueError, "cycles must be <= 2147483647"),
            (dict(maxprocs=10**100), ValueError, "maxprocs must be <= 2147483647"),
            (dict(coresize="8000"), TypeError, "coresize must be an int, not str"),
            (dict(coresize=8000.0), TypeError, "coresize must be an int, not float"),
            (dict(cycles=True), TypeError, "cycles must be an int, not bool"),
        ]
        for kwargs, error, text in cases:
            with self.subTest(kwargs), self.assertRaisesRegex(error, text):
                skirmond.Settings(**kwargs)
        with self.assertRaises(TypeError):
            S.replace(size=3)
        with self.assertRaisesRegex(TypeError, "pspace_allowed must be a bool, not int"):
            skirmond.Settings(pspace_allowed=0)

    def test_pspace_is_a_setting(self):
        nop = skirmond.Settings.hill("94nop")
        self.assertTrue(S.pspace_allowed)
        self.assertEqual(nop, S.replace(pspace_allowed=False))
        self.assertNotEqual(nop, S)
        self.assertEqual(pickle.loads(pickle.dumps(nop)), nop)
        self.assertEqual(repr(nop), "Settings(coresize=8000, cycles=80000, maxprocs=8000, maxlen=100, minsep=100, "
                                    "pspace_allowed=False)")


class AssemblyTest(unittest.TestCase):
    def test_example_warriors(self):
        for name in sorted(os.listdir(os.path.dirname(example("x")))):
            if name.endswith(".red"):
                with self.subTest(name):
                    w = load(name)
                    self.assertGreater(w.length, 0)
                    self.assertEqual(len(w.instructions), w.length)
                    self.assertEqual(w.author, "the skirmond developers")
                    with open(example(name)) as f:
                        self.assertEqual(skirmond.assemble(f.read(), S), w)
        imp = load("imp.red")
        self.assertEqual((imp.name, imp.length, imp.start, imp.pin), ("Treadmill", 1, 0, None))
        self.assertEqual(imp.instructions, (skirmond.Instruction("MOV", "I", "$", 0, "$", 1),))
        self.assertEqual(str(imp.instructions[0]), "MOV.I $0, $1")
        self.assertEqual(imp.cells, ((0, 1, 0x0580),))
        self.assertEqual(str(load("dwarf.red").instructions[2]), "JMP.B $-2, $0")

    def test_names_warnings_and_pin(self):
        w = skirmond.assemble("mov 0, 1\n", S, name="Given")
        self.assertEqual((w.name, w.author), ("Given", "Anonymous"))
        self.assertIn("Missing ';assert'", w.diagnostics.text)
        self.assertEqual([(d.line, d.severity) for d in w.diagnostics], [(0, "warning")])
        self.assertEqual(skirmond.assemble(b";redcode\n;assert 1\npin 7\nmov 0, 1\n", S).pin, 7)
        self.assertEqual(skirmond.assemble(";assert 1\ndat #ROUNDS, #WARRIORS\n", S, rounds=9, warriors=3).cells,
                         ((9, 3, 9),))

    def test_errors_carry_the_programs_messages(self):
        source = ";redcode\n;name Bad\nmov 0, \nfoo bar\n"
        with self.assertRaises(skirmond.AssemblyError) as caught:
            skirmond.assemble(source, S)
        e = caught.exception
        self.assertEqual((e.status, e.kind), (3, "failed"))
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "bad.red")
            with open(path, "w") as f:
                f.write(source)
            status, _, err = run_program(path, example("imp.red"))
            self.assertEqual(status, 1)
            self.assertEqual(err, e.text + "warrior 0 has no code\n")
            self.assertEqual(e.diagnostics.text, e.text)
            with self.assertRaises(skirmond.AssemblyError) as again:
                skirmond.Warrior.from_file(path, S)
            self.assertEqual(again.exception.diagnostics, e.diagnostics)
        self.assertIn("Syntax error", str(e))
        self.assertIsInstance(e, ValueError)
        copy = pickle.loads(pickle.dumps(e))
        self.assertEqual((copy.diagnostics, copy.text, copy.status, str(copy)), (e.diagnostics, e.text, e.status, str(e)))

    def test_bad_arguments(self):
        with self.assertRaises(FileNotFoundError):
            skirmond.Warrior.from_file("/nonexistent/x.red", S)
        cases = [
            (lambda: skirmond.assemble(3, S), TypeError),
            (lambda: skirmond.assemble(IMP, None), TypeError),
            (lambda: skirmond.assemble(IMP, S, name=5), TypeError),
            (lambda: skirmond.assemble(IMP, S, warriors=0), ValueError),
            (lambda: skirmond.Warrior.from_file("", S), ValueError),
            (lambda: skirmond.Warrior.from_file(7, S), TypeError),
            (lambda: skirmond.Warrior(), TypeError),
        ]
        for call, error in cases:
            with self.assertRaises(error):
                call()


class AssemblyMemoryTest(unittest.TestCase):
    def test_an_assembly_out_of_memory_is_a_memory_error(self):
        # In a child whose address space is bounded, so that the assembler's
        # lines cannot all be had: the failure is a MemoryError and still an
        # AssemblyError of kind out_of_memory.
        code = (
            "import resource, sys, skirmond\n"
            "src = b';assert 1\\n' + b''.join(b'l%d DAT %d\\n' % (i, i) for i in range(200000)) * 20\n"
            "size = int(next(l for l in open('/proc/self/status') if l.startswith('VmSize')).split()[1]) << 10\n"
            "resource.setrlimit(resource.RLIMIT_AS, (size + (300 << 20), size + (300 << 20)))\n"
            "try:\n"
            "    skirmond.assemble(src, skirmond.Settings())\n"
            "except MemoryError as e:\n"
            "    print(type(e).__name__, isinstance(e, skirmond.AssemblyError), e.kind, e.status)\n"
        )
        env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
        out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=120)
        self.assertEqual(out.stdout, "AssemblyMemoryError True out_of_memory -2\n", out.stderr)


class PickleTest(unittest.TestCase):
    def test_round_trip(self):
        for w in [load("twominds.red"), skirmond.assemble(";assert 1\npin 3\nmov 0, 1\n", S, name="p")]:
            copy = pickle.loads(pickle.dumps(w))
            self.assertEqual(copy, w)
            self.assertEqual((copy.instructions, copy.pin, copy.diagnostics), (w.instructions, w.pin, w.diagnostics))
        a, b = load("dwarf.red"), load("paper.red")
        r = skirmond.battle([a, b], S, rounds=20, seed=3, round_log=True)
        copy = pickle.loads(pickle.dumps(r))
        self.assertEqual((copy.table, copy.log, copy.seed, copy.names), (r.table, r.log, r.seed, r.names))

    def test_hostile_states_are_refused(self):
        good = load("imp.red").__getstate__()
        bad = {
            "field beyond the core": good[:7] + (((8000, 1, 0x580),),) + good[8:],
            "packed word beyond the set": good[:7] + (((0, 1, 0x4000),),) + good[8:],
            "start beyond the cells": good[:5] + (5,) + good[6:],
            "core too large": good[:6] + (70000,) + good[7:],
            "short state": good[:4],
            "cell not a triple": good[:7] + (((0, 1),),) + good[8:],
        }
        for what, state in bad.items():
            w = skirmond.Warrior.__new__(skirmond.Warrior)
            with self.subTest(what), self.assertRaises((ValueError, TypeError)):
                w.__setstate__(state)


class BattleTest(unittest.TestCase):
    def setUp(self):
        self.dwarf, self.paper, self.imp = load("dwarf.red"), load("paper.red"), load("imp.red")

    def test_counts_add_up_and_repeat(self):
        r = skirmond.battle([self.dwarf, self.paper, self.imp], S, rounds=30, seed=11)
        self.assertEqual((r.warriors, r.rounds, r.seed), (3, 30, 11))
        for k in range(3):
            self.assertEqual(sum(r.table[k]), 30)
            self.assertEqual(r.wins[k] + r.ties[k] + r.losses[k], 30)
            self.assertEqual((r.wins[k], r.losses[k]), (r.table[k][0], r.table[k][-1]))
        again = skirmond.battle([self.dwarf, self.paper, self.imp], S, rounds=30, seed=11, threads=1)
        self.assertEqual(again.table, r.table)
        self.assertEqual(r.names, ("Pebble Thrower", "Paper Lanterns", "Treadmill"))
        self.assertIsInstance(skirmond.battle([self.dwarf, self.imp], S).seed, int)

    def test_round_log_matches_the_program(self):
        r = skirmond.battle([self.dwarf, self.paper], S, rounds=25, fixed_position=1234, round_log=True)
        status, out, _ = run_program("-r", "25", "-F", "1234", "-1", example("dwarf.red"), example("paper.red"))
        self.assertEqual(status, 0)
        logged = "".join(f"{c}:{left}:{p}:{o}\n" for c, left, p, o in r.log)
        self.assertEqual(logged + r.text(), out)
        self.assertEqual(skirmond.battle([self.dwarf, self.paper], S, rounds=5).log, ())

    def test_refusals(self):
        tiny = skirmond.Settings.hill("tiny")
        too_long = skirmond.assemble(";assert 1\n" + "dat 0, 0\n" * 30, S)
        cases = [
            (lambda: skirmond.battle([self.dwarf] * 81, S), "^warriors too large to fit into core$"),
            (lambda: skirmond.battle([self.dwarf, too_long], S.replace(minsep=20)),
             "^minimum separation must be >= longest warrior$"),
            (lambda: skirmond.battle([self.dwarf, self.imp], tiny), "^warrior 0 was not assembled for this core$"),
            (lambda: skirmond.battle([], S), "^no warrior$"),
            (lambda: skirmond.battle([self.imp] * 5000, S), "at most 4096 warriors"),
            (lambda: skirmond.battle([self.imp], S, rounds=-1), "rounds must be >= 0"),
            (lambda: skirmond.battle([self.imp], S, rounds=2**31), "rounds must be <= 2147483647"),
            (lambda: skirmond.battle([self.imp], S, rounds=10**7, round_log=True), "at most 1000000 rounds"),
            (lambda: skirmond.battle([self.imp], S, fixed_position=-1), "fixed_position must be >= 0"),
            (lambda: skirmond.battle([self.imp], S, threads=5000), "threads must be <= 1024"),
            (lambda: skirmond.score(self.imp, [self.dwarf, too_long], S.replace(minsep=20)),
             "^opponent 1: minimum separation must be >= longest warrior$"),
        ]
        for call, text in cases:
            with self.subTest(text), self.assertRaisesRegex(ValueError, text):
                call()
        for call in [lambda: skirmond.battle(self.imp, S), lambda: skirmond.battle("ab", S),
                     lambda: skirmond.battle([self.imp, "x"], S), lambda: skirmond.battle([self.imp], S, seed="1"),
                     lambda: skirmond.score(self.imp, [3], S), lambda: skirmond.score("x", [self.imp], S)]:
            with self.assertRaises(TypeError):
                call()

    def test_pspace_warriors_only_where_the_settings_allow_them(self):
        nop = skirmond.Settings.hill("94nop")
        with self.assertRaises(skirmond.AssemblyError) as caught:
            load("twominds.red", nop)
        self.assertEqual([(d.line, d.severity, d.message) for d in caught.exception.diagnostics],
                         [(14, "error", "LDP and STP are not allowed: no p-space on hill 94nop")])
        self.assertEqual(caught.exception.kind, "failed")
        twominds = load("twominds.red", skirmond.Settings.hill("94"))
        self.assertEqual(sum(skirmond.battle([twominds, self.imp], skirmond.Settings.hill("94"), rounds=4).table[0]),
                         4)
        # A warrior built from instructions is refused by the battle.
        built = skirmond.Warrior.from_instructions([("JMP", "B", "$", 1, "$", 0), ("STP", "B", "#", 1, "#", 1)], nop)
        for call in (lambda: skirmond.battle([self.imp, built], nop, rounds=2),
                     lambda: skirmond.score(self.imp, [built], nop),
                     lambda: skirmond.play_battles([skirmond.Match((built, self.imp))], nop)):
            with self.assertRaisesRegex(ValueError, "warrior . holds STP at offset 1; LDP and STP are not allowed: "
                                                    "no p-space on hill 94nop$"):
                call()
        self.assertEqual(skirmond.battle([self.imp, built], S, rounds=2).rounds, 2)

    def test_a_built_warrior_longer_than_the_maximum_length_is_refused(self):
        code = [("MOV", "I", "$", 0, "$", 1)] * 101
        built = skirmond.Warrior.from_instructions(code, S)
        wide = S.replace(minsep=1000)
        with self.assertRaisesRegex(ValueError, "^warrior 1 is 101 instructions long, longer than the maximum "
                                                "length 100$"):
            skirmond.battle([self.imp, built], wide)
        self.assertEqual(skirmond.battle([self.imp, built], wide.replace(maxlen=101)).rounds, 1)

    def test_arguments_after_the_settings_are_given_by_name(self):
        calls = [lambda: skirmond.battle([self.imp, self.dwarf], S, 10),
                 lambda: skirmond.score(self.imp, [self.dwarf], S, 10, 7, 4),
                 lambda: skirmond.score_many([self.imp], [self.dwarf], S, 10, 7, 4),
                 lambda: skirmond.play_battles([skirmond.Match((self.imp, self.dwarf))], S, 10),
                 lambda: skirmond.assemble(IMP, S, "name"),
                 lambda: skirmond.Warrior.from_file(example("imp.red"), S, "name"),
                 lambda: skirmond.Warrior.from_instructions([("DAT", "F", "#", 0, "#", 0)], S, 0)]
        for k, call in enumerate(calls):
            with self.subTest(k), self.assertRaisesRegex(TypeError, "positional argument"):
                call()

    def test_score_is_the_hill_score_of_each_pair(self):
        opponents = [self.paper, self.imp, load("scanner.red"), load("twominds.red")]
        s = skirmond.score(self.dwarf, opponents, S, rounds=40, seed=5)
        self.assertEqual((s.candidate, s.rounds, s.seed, len(s.opponents)), ("Pebble Thrower", 40, 5, 4))
        total = 0
        for o, rival in zip(s.opponents, opponents):
            r = skirmond.battle([self.dwarf, rival], S, rounds=40, seed=5)
            self.assertEqual((o.name, o.wins, o.ties, o.losses), (rival.name, r.wins[0], r.ties[0], r.losses[0]))
            self.assertAlmostEqual(o.score, (3 * r.wins[0] + r.ties[0]) * 100 / 40)
            total += o.score
        self.assertAlmostEqual(s.score, total)
        self.assertEqual(s.wins, sum(o.wins for o in s.opponents))
        one = skirmond.score(self.dwarf, opponents, S, rounds=40, seed=5, threads=1)
        self.assertEqual([(o.wins, o.ties) for o in one.opponents], [(o.wins, o.ties) for o in s.opponents])
        self.assertEqual(skirmond.score(self.dwarf, [], S).score, 0)
        self.assertEqual(skirmond.score(self.dwarf, [self.imp], S, rounds=0).score, 0)


class ThreadTest(unittest.TestCase):
    def test_battles_in_python_threads(self):
        pairs = [(load(a), load(b)) for a, b in
                 [("dwarf.red", "paper.red"), ("scanner.red", "imp.red"), ("twominds.red", "dwarf.red"),
                  ("paper.red", "scanner.red")]]
        expected = [skirmond.battle(list(p), S, rounds=60, seed=9, threads=1).table for p in pairs]
        got = [None] * len(pairs)

        def play(k):
            got[k] = skirmond.battle(list(pairs[k]), S, rounds=60, seed=9, threads=1).table

        threads = [threading.Thread(target=play, args=(k,)) for k in range(len(pairs))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(got, expected)

    def test_the_gil_is_released(self):
        # Two imps tie after the whole budget (no early end with a round log):
        # a long battle. While it runs on another thread, this one keeps
        # running Python code.
        long = S.replace(cycles=30_000_000)
        imp = skirmond.assemble(IMP, long)
        ticks = 0
        t = threading.Thread(target=skirmond.battle, args=([imp, imp], long), kwargs=dict(round_log=True))
        start = time.perf_counter()
        t.start()
        while t.is_alive():
            ticks += 1
            time.sleep(0.001)
        self.assertGreater(time.perf_counter() - start, 0.02)
        self.assertGreater(ticks, 10)


class HostileInputTest(unittest.TestCase):
    """Input an optimiser gone wrong might send: exceptions or results, never
    a crash, a hang or unbounded memory."""

    def test_random_bytes_and_a_huge_source(self):
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        rng = __import__("random").Random(1)
        for n in [1, 100, 10_000, 1_000_000]:
            data = bytes(rng.randrange(256) for _ in range(min(n, 100_000))) * max(1, n // 100_000)
            try:
                skirmond.assemble(data, S)
            except skirmond.AssemblyError as e:
                self.assertTrue(e.diagnostics)
                self.assertIn("did not assemble", str(e).encode().decode("ascii", "replace"))
        big = (";redcode\n;assert 1\n" + "mov 0, 1 ; a line of a very long warrior\n" * 250_000).encode()
        self.assertGreater(len(big), 10_000_000)
        with self.assertRaises(skirmond.AssemblyError):
            skirmond.assemble(big, S)
        comments = b";redcode\n;assert 1\n" + b"; nothing but a comment\n" * 420_000 + b"mov 0, 1\n"
        self.assertEqual(skirmond.assemble(comments, S).length, 1)
        grown_mb = (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) / 1024
        self.assertLess(grown_mb, 500)

    def test_huge_settings_and_many_warriors(self):
        huge = skirmond.Settings(coresize=65536, cycles=2**31 - 1, maxprocs=2**31 - 1, maxlen=2**31 - 1, minsep=64)
        die = skirmond.assemble(DIE, huge)
        imp = skirmond.assemble(IMP, huge)
        r = skirmond.battle([imp, die], huge, rounds=3, seed=1)
        self.assertEqual(r.wins, (3, 0))
        # A process queue for a thousand warriors of 2**31 processes each
        # cannot be had; one of 8000 each can.
        with self.assertRaises(MemoryError):
            skirmond.battle([die] * 999 + [imp], huge, rounds=2, seed=1)
        many_settings = huge.replace(maxprocs=8000)
        many = skirmond.battle([die] * 999 + [imp], many_settings, rounds=2, seed=1)
        self.assertEqual((many.warriors, many.wins[999]), (1000, 2))
        self.assertEqual(len(many.table[0]), 1001)
        s = skirmond.score(imp, [die] * 1000, huge, rounds=1)
        self.assertEqual((s.wins, s.score), (1000, 300_000))


if __name__ == "__main__":
    unittest.main()
