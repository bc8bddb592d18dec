"""python3 -m skirmond.hill on a LocalCluster: the pairs a skirmond-hill store
lacks are played on the cluster and written as skirmond-hill writes them, so
that skirmond-hill then plays none and prints what it prints without a
store; --check agrees; a store that is not ours is refused untouched."""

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
        missing = os.path.join(self.dir, "missing.db")
        p = self.cluster("--db", missing, *RUN, *self.files)
        self.assertEqual(p.returncode, 3)
        self.assertFalse(os.path.exists(missing))

    def test_results_version_is_the_programs(self):
        import skirmond.hill
        with open(os.path.join(EXAMPLES, "..", "programs", "hill_store.h")) as f:
            header = f.read()
        self.assertIn(f"results_version = {skirmond.hill.RESULTS_VERSION};", header)
        self.assertIn(f"store_application_id = 0x{skirmond.hill.APPLICATION_ID:X};", header)
        self.assertIn(f"store_schema_version = {skirmond.hill.SCHEMA_VERSION};", header)


if __name__ == "__main__":
    unittest.main()
