"""What an optimiser leans on: pickling by name and by value, warriors as
data, diagnostics as data, paths, seeds, score_many, and stopping a call
(timeout, progress, Ctrl-C) with every thread joined."""

import functools
import inspect
import multiprocessing
import os
import pickle
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from support import BINARY, SOURCE_DIR, WARRIORS_DIR, example, require_warriors, skirmond

S = skirmond.Settings()
IMP = ";redcode-94\n;name Imp\n;assert 1\nmov.i $0, $1\n"


def load(name, settings=S):
    return skirmond.Warrior.from_file(example(name), settings)


def native_threads():
    return len(os.listdir("/proc/self/task"))


def hill_warriors():
    """Every warrior of the shared folder under its hill's settings."""
    with open(os.path.join(WARRIORS_DIR, "hills.tsv")) as f:
        hills = [line.split()[0] for line in f.read().splitlines()[1:] if line.strip()]
    for hill in hills:
        folder = os.path.join(WARRIORS_DIR, hill)
        s = skirmond.Settings.hill(hill)
        for name in sorted(os.listdir(folder)):
            if name.endswith(".red"):
                yield hill, s, skirmond.Warrior.from_file(os.path.join(folder, name), s)


class PickleTest(unittest.TestCase):
    def test_functions_and_classes_pickle_by_name(self):
        import skirmond.distributed
        for thing in [skirmond.battle, skirmond.score, skirmond.score_many, skirmond.assemble,
                      skirmond.default_threads, skirmond.Warrior, skirmond.Warrior.from_file,
                      skirmond.Warrior.from_instructions, skirmond.Settings.hill, skirmond.Result, skirmond.Score,
                      skirmond.Instruction, skirmond.AssemblyError, skirmond.distributed.score_many,
                      skirmond.play_battles, skirmond.Match]:
            with self.subTest(thing):
                self.assertEqual(pickle.loads(pickle.dumps(thing)), thing)

    def test_results_pickle_and_compare_by_value(self):
        dwarf, paper = load("dwarf.red"), load("paper.red")
        table = skirmond.score_many([dwarf, paper], [paper, dwarf], S, rounds=20, seed=4)
        with self.assertRaises(skirmond.AssemblyError) as caught:
            skirmond.assemble("mov 0,\n", S)
        values = {
            "Result": (skirmond.battle([dwarf, paper], S, rounds=20, seed=3, round_log=True),
                       skirmond.battle([dwarf, paper], S, rounds=20, seed=3, round_log=True)),
            "Score": (skirmond.score(dwarf, [paper], S, rounds=20, seed=3),
                      skirmond.score(dwarf, [paper], S, rounds=20, seed=3)),
            "PopulationScores": (table, skirmond.score_many([dwarf, paper], [paper, dwarf], S, rounds=20, seed=4)),
            "Warrior": (dwarf, load("dwarf.red")),
            "Settings": (S.replace(coresize=800), skirmond.Settings(coresize=800)),
            "Instruction": (dwarf.instructions[0], skirmond.Instruction(*dwarf.instructions[0])),
        }
        for what, (x, y) in values.items():
            with self.subTest(what):
                self.assertEqual(x, y)
                self.assertEqual(hash(x), hash(y))
                copy = pickle.loads(pickle.dumps(x))
                self.assertEqual(copy, x)
                self.assertIs(type(copy), type(x))
        self.assertEqual(values["Score"][0].opponents[0], pickle.loads(pickle.dumps(values["Score"][0].opponents[0])))
        self.assertNotEqual(values["Result"][0], skirmond.battle([dwarf, paper], S, rounds=20, seed=4))
        e = pickle.loads(pickle.dumps(caught.exception))
        self.assertEqual((e.diagnostics, e.text, e.kind), (caught.exception.diagnostics, caught.exception.text, "failed"))

    def test_a_process_pool_plays_the_same_scores(self):
        dwarf, paper, imp = load("dwarf.red"), load("paper.red"), load("imp.red")
        jobs = [(w, [dwarf, paper, imp], S) for w in (dwarf, paper, imp)]
        play = functools.partial(skirmond.score, rounds=30, seed=8, threads=1)
        with multiprocessing.get_context("spawn").Pool(2) as pool:
            far = pool.starmap(play, jobs)
        self.assertEqual(far, [play(*job) for job in jobs])


class InstructionTest(unittest.TestCase):
    def test_lists_and_text(self):
        self.assertEqual(len(skirmond.OPCODES), 18)
        self.assertEqual(skirmond.OPCODES[:3], ("DAT", "SPL", "MOV"))
        self.assertEqual(skirmond.MODIFIERS, ("F", "A", "B", "AB", "BA", "X", "I"))
        self.assertEqual(skirmond.MODES, ("$", "#", "@", "<", ">", "*", "{", "}"))
        self.assertEqual(str(skirmond.Instruction("SPL", "B", "#", -3, "}", 4000)), "SPL.B #-3, }4000")

    def test_the_shared_warriors_come_back_from_their_instructions(self):
        require_warriors(self)
        imp = skirmond.assemble(IMP, S)
        for hill, s, w in hill_warriors():
            with self.subTest(f"{hill}: {w.name}"):
                copy = skirmond.Warrior.from_instructions(w.instructions, s, start=w.start, name=w.name,
                                                          author=w.author, pin=w.pin)
                self.assertEqual(copy.cells, w.cells)
                self.assertEqual(copy.instructions, w.instructions)
                if not (w.version or w.date):
                    self.assertEqual(copy, w)
                if hill == "94nop":
                    rival = imp if s == S else skirmond.assemble(IMP, s)
                    self.assertEqual(skirmond.battle([copy, rival], s, rounds=8, seed=5).table,
                                     skirmond.battle([w, rival], s, rounds=8, seed=5).table)

    def test_text_is_the_load_file_the_assembler_program_writes(self):
        asm = os.path.join(os.path.dirname(BINARY), "skirmond-asm")
        if not os.path.exists(asm):
            self.skipTest(f"{asm} is not built")
        for name in ["dwarf.red", "paper.red", "scanner.red", "twominds.red"]:
            with self.subTest(name):
                p = subprocess.run([asm, "--hill", "94", example(name)], capture_output=True, text=True, timeout=60)
                self.assertEqual(p.returncode, 0, p.stderr)
                listing = [line for line in p.stdout.splitlines() if line and line[0] not in ";" and
                           not line.startswith(("ORG", "PIN"))]
                self.assertEqual([str(i) for i in load(name).instructions], listing)

    def test_values_wrap_like_the_assembler_and_bad_data_is_refused(self):
        w = skirmond.Warrior.from_instructions([("MOV", "I", "$", -1, "@", 7999), ("DAT", "F", "#", 4001, "#", 0)],
                                               S, start=1, name="w", author="me")
        self.assertEqual(w.cells, ((7999, 7999, w.cells[0][2]), (4001, 0, w.cells[1][2])))
        self.assertEqual([str(i) for i in w.instructions], ["MOV.I $-1, @-1", "DAT.F #-3999, #0"])
        self.assertEqual((w.start, w.name, w.author, w.pin, w.length, w.coresize), (1, "w", "me", None, 2, 8000))
        self.assertEqual(w, skirmond.assemble(";name w\n;author me\n;assert 1\nORG 1\nmov.i $-1, @-1\n"
                                              "dat.f #4001, #0\n", S))
        ok = ("MOV", "I", "$", 0, "$", 1)
        cases = [
            ([], ValueError, "at least one instruction"),
            ([("MOVE", "I", "$", 0, "$", 1)], ValueError, r"instructions\[0\]: the opcode must be one of DAT, SPL"),
            ([ok, ("MOV", "Q", "$", 0, "$", 1)], ValueError, r"instructions\[1\]: the modifier must be one of F, A"),
            ([("MOV", "I", "%", 0, "$", 1)], ValueError, "a mode must be one of"),
            ([("MOV", "I", "$", 8000, "$", 1)], ValueError, "the A-value must be <= 7999, not 8000"),
            ([("MOV", "I", "$", 0, "$", -8000)], ValueError, "the B-value must be >= -7999"),
            ([("MOV", "I", "$", 0.5, "$", 1)], TypeError, "must be an int, not float"),
            ([("MOV", "I", "$", 0)], TypeError, "must be an Instruction"),
            ([(2, "I", "$", 0, "$", 1)], TypeError, "names must be str"),
            ("MOV.I $0, $1", TypeError, "sequence of Instruction"),
        ]
        for instructions, error, text in cases:
            with self.subTest(instructions), self.assertRaisesRegex(error, text):
                skirmond.Warrior.from_instructions(instructions, S)
        with self.assertRaisesRegex(ValueError, "start must be <= 0"):
            skirmond.Warrior.from_instructions([ok], S, start=1)
        with self.assertRaises(TypeError):
            skirmond.Warrior.from_instructions([ok], S, name=None)
        tiny = skirmond.Settings.hill("tiny")
        small = skirmond.Warrior.from_instructions([ok], tiny)
        with self.assertRaisesRegex(ValueError, "not assembled for this core"):
            skirmond.battle([small, load("imp.red")], S)


class DiagnosticsTest(unittest.TestCase):
    def test_entries_name_the_line_and_its_text(self):
        source = ";redcode\n;name Bad\nmov 0, \nfoo bar\nfoo bar\r\n"
        with self.assertRaises(skirmond.AssemblyError) as caught:
            skirmond.assemble(source, S)
        e = caught.exception
        errors = [d for d in e.diagnostics if d.severity == "error"]
        self.assertEqual([(d.line, d.message, d.text) for d in errors], [(3, "Syntax error", "mov 0, ")])
        self.assertTrue(all(d.severity in ("error", "warning") for d in e.diagnostics))
        self.assertIn("Error in line 3: 'mov 0, '\n        Syntax error\n", e.text)
        self.assertTrue(e.text.endswith("Number of errors: 1\nNumber of warnings: 2\n\n"), e.text)

    def test_an_empty_warrior_is_refused_naming_it(self):
        for source, name in [("", "Unknown"), (";name Nothing\n;assert 1\n; no code\n", "Nothing")]:
            with self.subTest(source), self.assertRaises(skirmond.AssemblyError) as caught:
                skirmond.assemble(source, S)
            self.assertEqual(caught.exception.kind, "no_code")
            self.assertIn(f"warrior '{name}' holds no instruction", str(caught.exception))
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "empty.red")
            open(path, "w").close()
            with self.assertRaisesRegex(skirmond.AssemblyError, "empty.red' did not assemble: warrior 'Unknown'"):
                skirmond.Warrior.from_file(path, S)

    def test_paths_of_every_kind(self):
        with tempfile.TemporaryDirectory() as d:
            raw = os.path.join(os.fsencode(d), b"caf\xe9-\xff.red")
            with open(raw, "w") as f:
                f.write(IMP)
            import pathlib
            for path in [raw, os.fsdecode(raw), pathlib.Path(os.fsdecode(raw))]:
                with self.subTest(path):
                    self.assertEqual(skirmond.Warrior.from_file(path, S).name, "Imp")
            bad = os.path.join(os.fsencode(d), b"\xff.red")
            with open(bad, "w") as f:
                f.write("mov 0,\n")
            with self.assertRaisesRegex(skirmond.AssemblyError, r"warrior file '.*\\xff.red' did not assemble"):
                skirmond.Warrior.from_file(bad, S)
            unreadable = os.path.join(d, "locked.red")
            with open(unreadable, "w") as f:
                f.write(IMP)
            os.chmod(unreadable, 0)
            cases = [(d, IsADirectoryError), (os.path.join(d, "missing.red"), FileNotFoundError),
                     (os.path.join(d, "missing", "x.red"), FileNotFoundError)]
            if os.geteuid() != 0:
                cases.append((unreadable, PermissionError))
            for path, error in cases:
                with self.subTest(path), self.assertRaises(error) as caught:
                    skirmond.Warrior.from_file(path, S)
                self.assertEqual(caught.exception.filename, path)
                # The library's errno, as Python's own open() reports it.
                with self.assertRaises(OSError) as opened:
                    open(path, "rb").close()
                self.assertEqual((caught.exception.errno, str(caught.exception)),
                                 (opened.exception.errno, str(opened.exception)))
        with self.assertRaises(TypeError):
            skirmond.Warrior.from_file(3, S)


class SeedTest(unittest.TestCase):
    def test_none_draws_a_fresh_seed_that_replays(self):
        dwarf, paper = load("dwarf.red"), load("paper.red")
        results = [skirmond.battle([dwarf, paper], S, rounds=10) for _ in range(5)]
        seeds = [r.seed for r in results]
        self.assertEqual(len(set(seeds)), 5)
        self.assertTrue(all(0 <= s < 2**32 for s in seeds))
        for r in results:
            self.assertEqual(skirmond.battle([dwarf, paper], S, rounds=10, seed=r.seed), r)
        self.assertEqual(len({skirmond.score(dwarf, [paper], S, rounds=1).seed for _ in range(5)}), 5)

    def test_range(self):
        imp = load("imp.red")
        top = skirmond.battle([imp, imp], S, rounds=3, seed=2**32 - 1)
        self.assertEqual(top.seed, 2**32 - 1)
        for seed in [-1, 2**32, -2**40]:
            for call in [lambda: skirmond.battle([imp], S, seed=seed), lambda: skirmond.score(imp, [imp], S, seed=seed),
                         lambda: skirmond.score_many([imp], [imp], S, seed=seed)]:
                with self.subTest(seed), self.assertRaisesRegex(ValueError, "seed must be"):
                    call()

    def test_signatures_show_types(self):
        p = inspect.signature(skirmond.battle).parameters
        self.assertIs(p["rounds"].annotation, int)
        self.assertEqual(inspect.signature(skirmond.battle).return_annotation, skirmond.Result)
        self.assertEqual(inspect.signature(skirmond.Warrior.from_instructions).return_annotation, skirmond.Warrior)
        self.assertTrue(os.path.exists(os.path.join(os.path.dirname(skirmond.__file__), "py.typed")))


class ScoreManyTest(unittest.TestCase):
    def test_equals_score_candidate_by_candidate_at_any_thread_count(self):
        names = ["dwarf.red", "paper.red", "imp.red", "scanner.red", "twominds.red"]
        warriors = [load(n) for n in names]
        candidates, opponents = warriors + warriors[:2], warriors[1:]
        expected = [skirmond.score(c, opponents, S, rounds=25, seed=12, threads=1) for c in candidates]
        for threads in [1, 3, None]:
            with self.subTest(threads=threads):
                table = skirmond.score_many(candidates, opponents, S, rounds=25, seed=12, threads=threads)
                self.assertEqual(list(table.scores), expected)
                r = table.results
                self.assertEqual(r.shape, (len(candidates), len(opponents), 3))
                for c, s in enumerate(expected):
                    self.assertEqual([tuple(row) for row in r[c]], [(o.wins, o.ties, o.losses) for o in s.opponents])
        empty = skirmond.score_many([], opponents, S, seed=1)
        self.assertEqual((empty.scores, empty.results.shape), ((), (0, 4, 3)))

    def test_works_without_numpy_but_for_results(self):
        script = ("import sys\n"
                  "sys.modules['numpy'] = None\n"
                  "import skirmond\n"
                  "s = skirmond.Settings()\n"
                  "imp = skirmond.assemble(';assert 1\\nmov 0, 1\\n', s)\n"
                  "table = skirmond.score_many([imp], [imp, imp], s, rounds=5, seed=1)\n"
                  "print(table.scores[0].ties)\n"
                  "try:\n"
                  "    table.results\n"
                  "except ImportError:\n"
                  "    print('no numpy')\n")
        p = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
        self.assertEqual((p.returncode, p.stdout), (0, "10\nno numpy\n"), p.stderr)

    def test_refusals_name_the_pair(self):
        too_long = skirmond.assemble(";assert 1\n" + "dat 0, 0\n" * 30, S)
        imp = load("imp.red")
        with self.assertRaisesRegex(ValueError, "^candidate 1, opponent 0: minimum separation must be >= longest"):
            skirmond.score_many([imp, too_long], [imp], S.replace(minsep=20))
        with self.assertRaises(TypeError):
            skirmond.score_many([imp, "x"], [imp], S)


class PlayBattlesTest(unittest.TestCase):
    def test_each_match_equals_battle_alone_at_any_thread_count(self):
        dwarf, paper, imp, twominds = (load(n) for n in ["dwarf.red", "paper.red", "imp.red", "twominds.red"])
        matches = [skirmond.Match((dwarf, paper), 5, None), skirmond.Match((paper, dwarf), 6, 4000),
                   skirmond.Match((imp, twominds, dwarf), 7), skirmond.Match((twominds, paper), 8, 2500),
                   skirmond.Match((imp,), 9)]
        expected = [skirmond.battle(list(m.warriors), S, rounds=30, seed=m.seed, fixed_position=m.fixed_position,
                                    threads=1) for m in matches]
        for threads in [1, 4, None]:
            with self.subTest(threads=threads):
                self.assertEqual(skirmond.play_battles(matches, S, rounds=30, threads=threads), tuple(expected))
        self.assertEqual(skirmond.play_battles([], S), ())
        drawn = skirmond.play_battles([skirmond.Match((dwarf, paper))], S, rounds=5)[0]
        self.assertEqual(drawn, skirmond.battle([dwarf, paper], S, rounds=5, seed=drawn.seed))
        with self.assertRaisesRegex(ValueError, "^battle 1: minimum separation must be >= longest"):
            too_long = skirmond.assemble(";assert 1\n" + "dat 0, 0\n" * 30, S)
            skirmond.play_battles([skirmond.Match((imp, imp)), skirmond.Match((imp, too_long))], S.replace(minsep=20))


class StopTest(unittest.TestCase):
    """Every playing call stops on a timeout, on an exception from progress
    and on Ctrl-C, and leaves no thread behind."""

    @classmethod
    def setUpClass(cls):
        cls.imp = skirmond.assemble(IMP, S)
        cls.long = S.replace(cycles=2**31 - 1)
        cls.long_imp = skirmond.assemble(IMP, cls.long)

    def calls(self):
        """Calls that would play for minutes."""
        imp, long, long_imp = self.imp, self.long, self.long_imp
        return {
            "battle of 10**7 rounds": lambda **kw: skirmond.battle([imp, imp], S, rounds=10**7, **kw),
            "score": lambda **kw: skirmond.score(imp, [imp] * 4, S, rounds=10**6, **kw),
            "score_many": lambda **kw: skirmond.score_many([imp] * 3, [imp] * 3, S, rounds=10**6, **kw),
            "one round of 2**31-1 cycles": lambda **kw: skirmond.battle([long_imp, long_imp], long, rounds=1, **kw),
        }

    def test_timeout_and_progress(self):
        before = native_threads()
        for what, call in self.calls().items():
            with self.subTest(what):
                seen = []
                start = time.monotonic()
                with self.assertRaises(TimeoutError):
                    call(timeout=0.5, progress=lambda done, total: seen.append((done, total)))
                self.assertLess(time.monotonic() - start, 0.7)
                self.assertEqual(native_threads(), before)
                self.assertTrue(all(t == seen[0][1] for _, t in seen))
        seen = []
        r = skirmond.battle([self.imp, load("dwarf.red")], S, rounds=20, seed=1,
                            progress=lambda done, total: seen.append((done, total)))
        self.assertEqual(seen[-1], (20, 20))
        self.assertEqual(r, skirmond.battle([self.imp, load("dwarf.red")], S, rounds=20, seed=1))
        with self.assertRaises(TypeError):
            skirmond.battle([self.imp], S, progress=3)
        with self.assertRaises(ValueError):
            skirmond.battle([self.imp], S, timeout=-1)

    def test_an_exception_from_progress_stops_the_call(self):
        class Enough(Exception):
            pass

        def progress(done, total):
            raise Enough

        before = native_threads()
        for what, call in self.calls().items():
            with self.subTest(what):
                start = time.monotonic()
                with self.assertRaises(Enough):
                    call(progress=progress)
                self.assertLess(time.monotonic() - start, 1.0)
                self.assertEqual(native_threads(), before)

    def test_ctrl_c(self):
        if threading.current_thread() is not threading.main_thread():
            self.skipTest("signals reach the main thread only")
        previous = signal.signal(signal.SIGINT, signal.default_int_handler)
        try:
            before = native_threads()
            for what, call in self.calls().items():
                with self.subTest(what):
                    sent = []
                    timer = threading.Timer(1.0, lambda: (sent.append(time.monotonic()),
                                                          os.kill(os.getpid(), signal.SIGINT)))
                    timer.start()
                    try:
                        with self.assertRaises(KeyboardInterrupt):
                            call()
                        latency = time.monotonic() - sent[0]
                    finally:
                        timer.cancel()
                        timer.join()
                    self.assertLess(latency, 0.2)
                    self.assertEqual(native_threads(), before)
                    # The process is still sound: a further battle plays as ever.
                    dwarf, paper = load("dwarf.red"), load("paper.red")
                    self.assertEqual(skirmond.battle([dwarf, paper], S, rounds=10, seed=2, threads=2),
                                     skirmond.battle([dwarf, paper], S, rounds=10, seed=2, threads=1))
        finally:
            signal.signal(signal.SIGINT, previous)


if __name__ == "__main__":
    unittest.main()
