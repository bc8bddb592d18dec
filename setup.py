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


def _missing_wheel():
    """A wheel, and pip's metadata step before it, need setuptools'
    bdist_wheel: built in from setuptools 70.1, from the package wheel
    before. Without either setuptools says only "invalid command
    'bdist_wheel'", so this says what to install before anything is built."""
    try:
        import setuptools.command.bdist_wheel  # noqa: F401
        return False
    except ImportError:
        pass
    try:
        import wheel  # noqa: F401
        return False
    except ImportError:
        return True


if any(command in sys.argv for command in ("bdist_wheel", "dist_info")) and _missing_wheel():
    sys.exit(f"skirmond: building the package needs the Python package `wheel` for {sys.executable}, which "
             f"cannot import it: install it ({sys.executable} -m pip install wheel; for Debian's python3, "
             "apt-get install python3-wheel), or let pip build in isolation (without --no-build-isolation). "
             "The build also needs CMake, a C++20 compiler, pybind11 and this interpreter's headers.")


def _cmake_needs():
    """CMake's own arguments for the interpreter, and what is missing, said
    before a build that would otherwise end in a long log."""
    import sysconfig
    missing, args = [], [f"-DPython_EXECUTABLE={sys.executable}"]
    if shutil.which("cmake") is None:
        missing.append("CMake (apt-get install cmake)")
    if not os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h")):
        missing.append(f"the headers of {sys.executable} (for Debian's python3: apt-get install python3-dev)")
    try:  # pybind11 installed for this interpreter (pip's) serves as well as Debian's
        import pybind11
        args.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
    except ImportError:
        if not any(os.path.exists(f"{d}/pybind11/pybind11Config.cmake")
                   for d in ("/usr/lib/cmake", "/usr/share/cmake", "/usr/local/lib/cmake", "/usr/local/share/cmake")):
            missing.append(f"pybind11 (apt-get install pybind11-dev, or {sys.executable} -m pip install pybind11)")
    if missing:
        sys.exit("skirmond: building the package needs " + "; ".join(missing))
    return args


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        os.makedirs(build_dir, exist_ok=True)
        jobs = os.environ.get("JOBS") or str(os.cpu_count() or 2)
        subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release", "-DSKIRMOND_TESTS=OFF",
                        *_cmake_needs()], check=True, stdout=subprocess.DEVNULL)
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
