"""The package as a user installs it: a wheel built from the source tree with
Debian's setuptools, installed into a folder of its own and imported from
there."""

import glob
import os
import subprocess
import sys
import tempfile
import unittest

from support import SOURCE_DIR, example, skirmond


class WheelTest(unittest.TestCase):
    def test_build_install_and_import(self):
        for module in ("build", "setuptools", "wheel", "pip"):
            if subprocess.run([sys.executable, "-c", f"import {module}"], capture_output=True).returncode != 0:
                self.skipTest(f"{sys.executable} lacks {module} (apt-get install python3-build python3-setuptools "
                              "python3-wheel python3-pip)")
        with tempfile.TemporaryDirectory() as d:
            env = dict(os.environ, SKIRMOND_SETUP_BUILD=os.path.join(d, "setup"), JOBS=os.environ.get("JOBS", "8"))
            env.pop("PYTHONPATH", None)
            p = subprocess.run([sys.executable, "-m", "build", "--wheel", "--no-isolation", "--outdir",
                                os.path.join(d, "dist"), SOURCE_DIR], capture_output=True, text=True, env=env,
                               timeout=600)
            self.assertEqual(p.returncode, 0, p.stdout[-3000:] + p.stderr[-3000:])
            wheels = glob.glob(os.path.join(d, "dist", "skirmond-*.whl"))
            self.assertEqual(len(wheels), 1, wheels)
            site = os.path.join(d, "site")
            p = subprocess.run([sys.executable, "-m", "pip", "install", "--no-deps", "--no-index", "--target", site,
                                wheels[0]], capture_output=True, text=True, env=env, timeout=300)
            self.assertEqual(p.returncode, 0, p.stderr)
            script = ("import skirmond, sys\n"
                      "s = skirmond.Settings()\n"
                      "a = skirmond.Warrior.from_file(sys.argv[1], s)\n"
                      "b = skirmond.Warrior.from_file(sys.argv[2], s)\n"
                      "print(skirmond.__file__)\n"
                      "print(skirmond.battle([a, b], s, rounds=30, seed=6).table)\n")
            p = subprocess.run([sys.executable, "-c", script, example("dwarf.red"), example("paper.red")],
                               capture_output=True, text=True, env=dict(env, PYTHONPATH=site), cwd=d, timeout=60)
            self.assertEqual(p.returncode, 0, p.stderr)
            where, table = p.stdout.splitlines()
            self.assertEqual(where, os.path.join(site, "skirmond", "__init__.py"))
            s = skirmond.Settings()
            here = skirmond.battle([skirmond.Warrior.from_file(example("dwarf.red"), s),
                                    skirmond.Warrior.from_file(example("paper.red"), s)], s, rounds=30, seed=6)
            self.assertEqual(table, str(here.table))
            self.assertTrue(os.path.exists(os.path.join(site, "skirmond", "py.typed")))

    def test_without_wheel_the_build_says_so_before_it_starts(self):
        # An interpreter that cannot import wheel (a pyenv Python, say), as
        # pip's metadata step runs setup.py under --no-build-isolation.
        with tempfile.TemporaryDirectory() as d:
            script = ("import sys; sys.modules['wheel'] = None; "
                      "sys.modules['setuptools.command.bdist_wheel'] = None; "
                      "sys.argv = ['setup.py', 'dist_info']; __file__ = 'setup.py'; exec(open(__file__).read())")
            p = subprocess.run([sys.executable, "-c", script], cwd=SOURCE_DIR, capture_output=True, text=True,
                               env=dict(os.environ, SKIRMOND_SETUP_BUILD=d), timeout=60)
        self.assertEqual(p.returncode, 1)
        self.assertIn(f"needs the Python package `wheel` for {sys.executable}", p.stderr)
        self.assertNotIn("invalid command", p.stderr)


if __name__ == "__main__":
    unittest.main()
