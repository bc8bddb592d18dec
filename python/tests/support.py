"""Paths the Python tests share: the module, the program, the warriors."""

import os
import shutil
import subprocess
import sys
import unittest

SOURCE_DIR = os.environ.get(
    "SKIRMOND_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
EXAMPLES = os.path.join(SOURCE_DIR, "examples")
WARRIORS_DIR = os.environ.get(
    "SKIRMOND_WARRIORS_DIR", os.path.join(SOURCE_DIR, "..", "shared", "warriors"))
BINARY = os.environ.get("SKIRMOND_BINARY", os.path.join(SOURCE_DIR, "build", "skirmond"))

import skirmond  # noqa: E402  (the build's python folder is on PYTHONPATH)


def example(name):
    return os.path.join(EXAMPLES, name)


def require_warriors(test):
    """Skips unless the shared warrior folder is there; in CI it must be."""
    if os.path.isdir(WARRIORS_DIR):
        return
    if os.environ.get("CI") == "true" or os.environ.get("SKIRMOND_REQUIRE_WARRIORS") == "1":
        test.fail(f"the shared warriors are required but {WARRIORS_DIR} is absent")
    raise unittest.SkipTest(f"the shared warriors are absent ({WARRIORS_DIR})")


def run_program(*args, cwd=None):
    """The program's exit status, standard output and standard error."""
    p = subprocess.run([BINARY, *args], capture_output=True, text=True, cwd=cwd, timeout=300)
    return p.returncode, p.stdout, p.stderr
