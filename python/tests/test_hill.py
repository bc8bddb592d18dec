"""python3 -m skirmond.hill on a LocalCluster: the pairs a skirmond-hill store
lacks are played on the cluster and written as skirmond-hill writes them, so
that skirmond-hill then plays none and prints what it prints without a
store; --check agrees; a store that is not ours is refused untouched; each
side reads the rows the other writes."""

import importlib.util
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest

from support import EXAMPLES, example, skirmond  # noqa: F401

HILL = os.environ.get("SKIRMOND_HILL_BINARY", "")
NAMES = ["dwarf.red", "imp.red", "paper.red", "scanner.red", "twominds.red"]
# Hill 94, which allows the p-space of twominds.red.
RUN = ["--hill", "94", "--seed", "11", "-r", "20"]


def rows(db):
    with sqlite3.connect(db) as c:
        return sorted(c.execute("SELECT * FROM pair_result").fetchall())


@unittest.skipIf(importlib.util.find_spec("distributed") is None,
                 f"dask.distributed is not installed for {sys.executable} (apt-get install python3-distributed)")
@unittest.skipUnless(os.path.exists(HILL), "skirmond-hill is not built with its store")
class HillOnClusterTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)
        self.files = [example(n) for n in NAMES]

    def hill(self, *args):
        return subprocess.run([HILL, *args], capture_output=True, text=True, timeout=300)

    def cluster(self, *args):
        return subprocess.run([sys.executable, "-m", "skirmond.hill", *args], capture_output=True, text=True,
                              timeout=300, env=os.environ)

    def test_cluster_fills_the_store_as_skirmond_hill_would(self):
        db = os.path.join(self.dir, "hill.db")
        reference = os.path.join(self.dir, "reference.db")
        # Three warriors' pairs first, by skirmond-hill itself.
        self.assertEqual(self.hill("--db", db, *RUN, *self.files[:3]).returncode, 0)
        p = self.cluster("--db", db, "--workers", "2", "--check", *RUN, *self.files)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stdout, "7 of 10 pairs played on the cluster, 3 were stored\n"
                                   "check: 10 of 10 pairs as on this machine\n")
        plain = self.hill(*RUN, "--format", "json", *self.files)
        self.assertEqual(self.hill("--db", reference, *RUN, *self.files).returncode, 0)
        self.assertEqual(rows(db), rows(reference))
        # The rows are skirmond-hill's own, so its run on the store prints what
        # it prints without one, and the cluster finds nothing left to play.
        self.assertEqual(self.hill("--db", db, *RUN, "--format", "json", *self.files).stdout, plain.stdout)
        p = self.cluster("--db", db, "--workers", "1", *RUN, *self.files)
        self.assertEqual(p.stdout, "0 of 10 pairs played on the cluster, 10 were stored\n")

    def test_foreign_store_is_refused_untouched(self):
        other = os.path.join(self.dir, "other.db")
        with sqlite3.connect(other) as c:
            c.execute("CREATE TABLE t (a)")
        before = open(other, "rb").read()
        p = self.cluster("--db", other, *RUN, *self.files)
        self.assertEqual(p.returncode, 3)
        self.assertEqual(p.stderr, f"skirmond.hill: {other}: not a skirmond-hill store; left untouched\n")
        self.assertEqual(open(other, "rb").read(), before)

    def test_absent_or_empty_store_becomes_skirmond_hills(self):
        """As skirmond-hill does, an absent or empty file becomes a new store, the very store skirmond-hill
        makes; --check names a pair that differs by its files."""
        def schema(db):
            with sqlite3.connect(db) as c:
                return (sorted(c.execute("SELECT type, name, tbl_name, sql FROM sqlite_schema").fetchall()),
                        c.execute("PRAGMA application_id").fetchone(), c.execute("PRAGMA user_version").fetchone())
        reference = os.path.join(self.dir, "reference.db")
        self.assertEqual(self.hill("--db", reference, *RUN, *self.files[:2]).returncode, 0)
        empty = os.path.join(self.dir, "empty.db")
        open(empty, "wb").close()
        for db in (os.path.join(self.dir, "absent.db"), empty):
            p = self.cluster("--db", db, "--workers", "1", *RUN, *self.files[:2])
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertEqual(schema(db), schema(reference))
            self.assertEqual(rows(db), rows(reference))
        with sqlite3.connect(empty) as c:
            c.execute("UPDATE pair_result SET position = position + 1")
        p = self.cluster("--db", empty, "--workers", "1", "--check", *RUN, *self.files[:2])
        self.assertEqual(p.returncode, 1)
        self.assertIn(f"check: {self.files[0]} against {self.files[1]}: the store has", p.stderr)

    def test_warrior_left_out_is_named_before_its_diagnostics(self):
        # On 94nop, the default, twominds.red holds LDP; the reason follows
        # the file's name, so the diagnostics end the report.
        # The store is absent, and made new, as skirmond-hill makes one; the
        # warrior left out makes the status 1.
        p = self.cluster("--db", os.path.join(self.dir, "missing.db"), "--workers", "1", "--seed", "1",
                         *self.files[:2], self.files[4])
        self.assertEqual(p.returncode, 1, p.stderr)
        self.assertEqual(p.stderr.splitlines()[:4], [
            f"skirmond.hill: {self.files[4]} left out: the source did not assemble:",
            "Error in line 14: 'think   ldp.ab  #0, res                 '",
            "        LDP and STP are not allowed: no p-space on hill 94nop",
            "Number of errors: 1"])

@unittest.skipUnless(os.path.exists(HILL), "skirmond-hill is not built with its store")
class OneStoreTest(unittest.TestCase):
    """The store as skirmond.hill keys and writes it is skirmond-hill's: each
    side finds the other's rows, with the same positions and numbers."""

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)
        self.files = [example(n) for n in NAMES]
        self.sources = [open(f, "rb").read() for f in self.files]
        self.settings = skirmond.Settings.hill("94")
        self.warriors = [skirmond.assemble(s, self.settings, warriors=2, rounds=20) for s in self.sources]

    def hill(self, *args):
        return subprocess.run([HILL, *args], capture_output=True, text=True, timeout=300)

    def test_each_side_reads_the_others_rows(self):
        import skirmond.hill as sh
        db = os.path.join(self.dir, "hill.db")
        # skirmond-hill writes the first three warriors' pairs.
        self.assertEqual(self.hill("--db", db, *RUN, *self.files[:3]).returncode, 0)
        store = sh.open_store(db)
        self.addCleanup(store.close)
        pairs = [(a, b) for a in range(5) for b in range(a + 1, 5)]
        key = {p: sh._key(self.settings, 20, 11, self.sources[p[0]], self.sources[p[1]]) for p in pairs}
        position = {p: sh.pair_position(11, self.sources[p[0]], self.sources[p[1]], self.settings) for p in pairs}
        played = dict(zip(pairs, sh.play_pairs([(self.warriors[a], self.warriors[b], position[(a, b)])
                                                for a, b in pairs], self.settings, 20)))
        # Python finds every row skirmond-hill wrote, as it would have played it.
        first = [p for p in pairs if p[1] < 3]
        self.assertEqual({p: sh.stored(store, key[p]) for p in first},
                         {p: (position[p],) + played[p] for p in first})
        # Python writes the rest; skirmond-hill then finds all ten, in rows
        # equal to those it writes itself.
        rest = [p for p in pairs if p[1] >= 3]
        sh.keep(store, [key[p] + (position[p],) + played[p] for p in rest])
        reference = os.path.join(self.dir, "reference.db")
        self.assertEqual(self.hill("--db", reference, *RUN, *self.files).returncode, 0)
        self.assertEqual(rows(db), rows(reference))
        plain = self.hill(*RUN, "--format", "json", *self.files).stdout
        self.assertEqual(self.hill("--db", db, *RUN, "--format", "json", *self.files).stdout, plain)
        # It reads them rather than playing them again: a row Python changes
        # changes what it prints.
        changed = next(p for p in rest if played[p][0] != 20)
        store.execute("UPDATE pair_result SET wins_first = 20, wins_second = 0, ties = 0 "
                      "WHERE first_source = ? AND second_source = ?", key[changed][8:10])
        self.assertNotEqual(self.hill("--db", db, *RUN, "--format", "json", *self.files).stdout, plain)

    def test_store_marks_are_the_programs(self):
        import skirmond.hill as sh
        # The results' version is the library's own; the store's marks are
        # written on both sides and must agree.
        self.assertEqual(sh.RESULTS_VERSION, skirmond._skirmond.results_version)
        with open(os.path.join(EXAMPLES, "..", "programs", "hill", "store.h")) as f:
            text = f.read()
        self.assertIn(f"store_application_id = 0x{sh.APPLICATION_ID:X};", text)
        self.assertIn(f"store_schema_version = {sh.SCHEMA_VERSION};", text)


if __name__ == "__main__":
    unittest.main()
