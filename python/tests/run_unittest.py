"""Runs test modules as `python3 -m unittest -v MODULE...` does; with
SKIRMOND_REQUIRE_ALL=1 (a machine that must have every package the tests
use) a skipped test fails the run, named with the reason it gave, and so does
a module that runs no test at all (one whose tests exist only where a package
is installed)."""

import os
import sys
import unittest


def main():
    result = unittest.main(module=None, argv=[sys.argv[0], "-v", *sys.argv[1:]], exit=False).result
    if os.environ.get("SKIRMOND_REQUIRE_ALL") == "1":
        for test, reason in result.skipped:
            print(f"SKIRMOND_REQUIRE_ALL=1, and {test.id()} was skipped: {reason}", file=sys.stderr)
        if result.testsRun == 0:
            print(f"SKIRMOND_REQUIRE_ALL=1, and {' '.join(sys.argv[1:])} ran no test", file=sys.stderr)
        if result.skipped or result.testsRun == 0:
            return 1
    return 0 if result.wasSuccessful() else 1


# The guard keeps the processes a test spawns (Dask's workers) from running
# the tests again when they import this module as their main.
if __name__ == "__main__":
    sys.exit(main())
