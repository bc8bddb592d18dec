#!/usr/bin/env python3
"""Each example, started where what it needs is missing, says in one line what
to install or which interpreter to use, with exit status 1, instead of a
traceback or a page of CMake:

    example_needs_test.py SOURCE_DIR BUILD_DIR

The Python examples run with the build's interpreter isolated from every
installed package (so neither the module nor Dask can be imported), and the
round robin once more with the module but with a `dask` that fails to import;
the library's example project is configured with its package disabled.
"""

import os
import subprocess
import sys
import tempfile


def build_python(build):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            if line.startswith("Python_EXECUTABLE:"):
                return line.split("=", 1)[1].strip()
    return sys.executable


def main():
    source, build = (os.path.abspath(a) for a in sys.argv[1:3])
    python = build_python(build)
    examples = os.path.join(source, "examples")
    failures = []

    def expect(what, command, needle, env=None):
        done = subprocess.run(command, cwd=source, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True, timeout=120)
        said = done.stderr.strip()
        if done.returncode != 1 or needle not in said or what.split()[0] + " needs" not in said or "Traceback" in said or \
                (not what.startswith("examples/api") and "\n" in said):
            failures.append(f"{what}: status {done.returncode}, said:\n{done.stderr}{done.stdout}")
        else:
            print(f"{what}: " + " ".join(line.strip() for line in said.splitlines() if line.strip()))

    # -I ignores PYTHONPATH and the user's packages, -S the installed ones.
    for script in ("round_robin.py", "hill_climb.py", "evolver.py"):
        expect(script + " without the module", [python, "-S", "-I", os.path.join(examples, "python", script), "examples"],
               f"{script} needs the skirmond module")

    module = os.path.join(build, "python")
    package = os.path.join(module, "skirmond")
    if os.path.isdir(package) and any(f.startswith("_skirmond.") and f.endswith(".so") for f in os.listdir(package)):
        with tempfile.TemporaryDirectory() as fake:
            os.makedirs(os.path.join(fake, "dask"))
            with open(os.path.join(fake, "dask", "__init__.py"), "w") as f:
                f.write('raise ImportError("dask is not here")\n')
            env = dict(os.environ, PYTHONPATH=f"{fake}:{module}")
            for script in ("round_robin.py", "evolver.py"):
                expect(script + " without Dask", [python, os.path.join(examples, "python", script), "examples"],
                       "apt-get install python3-distributed", env)
    else:
        print("round_robin.py and evolver.py without Dask: not tried, the Python module is not built")

    with tempfile.TemporaryDirectory() as out:
        expect("examples/api without the library",
               ["cmake", "-S", os.path.join(examples, "api"), "-B", out, "-DCMAKE_DISABLE_FIND_PACKAGE_skirmond=ON"],
               "examples/api needs the skirmond library")

    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
