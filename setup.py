"""Builds the compiled half of the skirmond package with CMake.

The library's sources need CMake's flags (the engine's handlers are compiled
with options of their own), so the extension is CMake's target skirmond_python,
built in setuptools' temporary folder for the interpreter that runs this file,
and copied where setuptools expects the extension. Everything else is in
pyproject.toml.
"""

import os
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        os.makedirs(build_dir, exist_ok=True)
        jobs = os.environ.get("JOBS") or str(os.cpu_count() or 2)
        subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release", "-DSKIRMOND_TESTS=OFF",
                        f"-DPython_EXECUTABLE={sys.executable}"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", build_dir, "-j", jobs, "--target", "skirmond_python"], check=True)
        package = os.path.join(build_dir, "python", "skirmond")
        built = [f for f in os.listdir(package) if f.startswith("_skirmond") and f.endswith(".so")]
        if len(built) != 1:
            raise RuntimeError(f"CMake built no single _skirmond module in {package}: {built}")
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(package, built[0]), target)


# setuptools' own build folder, apart from CMake's build/ (SKIRMOND_SETUP_BUILD
# sets another, e.g. a temporary one).
BUILD_BASE = os.environ.get("SKIRMOND_SETUP_BUILD") or os.path.join(ROOT, "build-python")
os.makedirs(BUILD_BASE, exist_ok=True)

setup(ext_modules=[Extension("skirmond._skirmond", sources=[])], cmdclass={"build_ext": CMakeBuild},
      options={"build": {"build_base": BUILD_BASE}, "egg_info": {"egg_base": BUILD_BASE}})
