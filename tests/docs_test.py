#!/usr/bin/env python3
"""Every example of the README and docs/ is built or run, so none can rot.

    docs_test.py SOURCE_DIR BUILD_DIR PROGRAM_DIR

Each fenced block of README.md and docs/*.md carries an info string that says
what is done with it:

  cpp      compiled against the library installed from BUILD_DIR into a
           temporary prefix (found with find_package, as a user's project
           does), with g++ and with clang++ when present, then run;
  cmake    the lines a user's project adds to link the library: built as a
           project whose program `my_optimiser` uses the library;
  python   run with the interpreter the module is built for (the build's
           Python_EXECUTABLE), with the module on PYTHONPATH (skipped when the
           module is not built);
  output   what the cpp or python block just before it prints, byte for byte;
  console  a transcript: `$ command` lines, one line each (a command that
           went on over a `> ` line could not be pasted: the shell reads
           that line as a redirection), each
           followed by what it prints on standard output and standard error;
           the commands run with bash, the programs of PROGRAM_DIR first on
           PATH, and the output must match byte for byte;
  text     not run: a synopsis, an install line, a picture in characters.

Every example runs in a fresh folder holding `examples` and `build` (links to
the source tree's examples and the build), so relative paths read as they do
from the project's root and nothing is written into the tree. A fence without
an info string, with another one, or an indented code block fails the test, as
does a relative link to a file that does not exist or a page of docs/ that the
README does not link. The example in the comment at the top of the public
header is compiled and run too.
"""

import concurrent.futures
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile

KINDS = {"cpp", "cmake", "python", "output", "console", "text"}
PROGRAMS = ("skirmond-hill", "skirmond-asm", "skirmond-view")
# Pages of notes whose unmarked blocks are drawings, never examples.
DRAWINGS = {"docs/engine.md"}
FENCE = re.compile(r"^( *)```(.*)$")


class Block:
    def __init__(self, path, line, kind, text):
        self.path, self.line, self.kind, self.text = path, line, kind, text
        self.output = None  # the output block that follows a cpp or python block

    def where(self):
        return f"{self.path}:{self.line}"


def parse(path, rel, failures):
    """The fenced blocks of a Markdown file, checking the fences' form."""
    blocks = []
    lines = open(path, encoding="utf-8").read().split("\n")
    i = 0
    in_list = False
    previous_blank = True
    between = []  # lines since the last block, to see whether output follows it
    while i < len(lines):
        line = lines[i]
        m = FENCE.match(line)
        if m:
            indent, kind = len(m.group(1)), m.group(2).strip()
            start = i + 1
            body = []
            i += 1
            while i < len(lines) and not re.match(r"^ *```\s*$", lines[i]):
                body.append(lines[i][indent:] if lines[i][:indent].strip() == "" else lines[i])
                i += 1
            if i == len(lines):
                failures.append(f"{rel}:{start}: the block is never closed")
                break
            if kind not in KINDS and not (kind == "" and rel in DRAWINGS):
                failures.append(f"{rel}:{start}: a block marked '{kind}'; mark it one of {', '.join(sorted(KINDS))}")
            block = Block(rel, start, kind, "\n".join(body) + "\n")
            if kind == "output":
                last = blocks[-1] if blocks else None
                if last is None or last.kind not in ("cpp", "python") or last.output is not None or \
                        any(s.strip() for s in between):
                    failures.append(f"{rel}:{start}: an output block must follow its cpp or python block directly")
                else:
                    last.output = block
            blocks.append(block)
            between = []
            i += 1
            previous_blank = False
            continue
        between.append(line)
        if not line.strip():
            previous_blank = True
        else:
            if re.match(r"^(\s*)([-*]|\d+\.) ", line):
                in_list = True
            elif not line.startswith("  ") and previous_blank:
                in_list = False
            if line.startswith("    ") and previous_blank and not in_list:
                failures.append(f"{rel}:{i + 1}: an indented code block; fence it with an info string")
            previous_blank = False
        i += 1
    return blocks


def check_links(source, files, failures):
    linked = set()
    for rel in files:
        text = open(os.path.join(source, rel), encoding="utf-8").read()
        text = re.sub(r"```.*?```", "", text, flags=re.S)
        for target in re.findall(r"\]\(([^)\s]+)\)", text):
            if re.match(r"^[a-z]+:", target) or target.startswith("#"):
                continue
            path = os.path.normpath(os.path.join(os.path.dirname(rel), target.split("#")[0]))
            if not os.path.exists(os.path.join(source, path)):
                failures.append(f"{rel}: the link to {target} leads nowhere")
            if rel == "README.md":
                linked.add(path)
    for rel in files:
        if rel.startswith("docs/") and rel not in linked:
            failures.append(f"README.md does not link {rel}")


def workspace(source, build):
    folder = tempfile.mkdtemp(prefix="skirmond-docs-")
    os.symlink(os.path.join(source, "examples"), os.path.join(folder, "examples"))
    os.symlink(os.path.abspath(build), os.path.join(folder, "build"))
    return folder


def compare(where, expected, actual, failures):
    if expected != actual:
        diff = "".join(difflib.unified_diff(expected.splitlines(True), actual.splitlines(True),
                                            "documented", "printed"))
        failures.append(f"{where}: the output differs\n{diff}")


def run_console(block, env, source, build, failures, notes):
    commands, expected = [], []
    previous = ""
    for line in block.text.rstrip("\n").split("\n"):
        after_command, previous = previous.startswith("$ "), line
        if line.startswith("$ "):
            commands.append(line[2:])
        elif line.startswith(">") and after_command and commands[-1].endswith("\\"):
            failures.append(f"{block.where()}: a command goes on over a line that begins with '>': pasted into "
                            f"a shell, that line is a redirection; write the command on one line")
            return
        else:
            if not commands:
                failures.append(f"{block.where()}: a transcript must start with a '$ ' command")
                return
            expected.append(line + "\n")
    script = "\n".join(commands) + "\n"
    for program in PROGRAMS:
        if re.search(rf"(^|[\s/]){program}\s", script) and not os.path.exists(os.path.join(env["SKIRMOND_BIN"], program)):
            notes.append(f"{block.where()}: skipped, {program} is not built")
            return
    if ("python3" in script or "PYTHONPATH" in script) and "SKIRMOND_PYTHON" not in env:
        notes.append(f"{block.where()}: skipped, the Python module is not built")
        return
    folder = workspace(source, build)
    try:
        done = subprocess.run(["bash", "-c", script], cwd=folder, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=300)
        compare(block.where(), "".join(expected), done.stdout.decode("utf-8", "replace"), failures)
    finally:
        shutil.rmtree(folder)


def run_python(block, env, source, build, failures):
    folder = workspace(source, build)
    try:
        with open(os.path.join(folder, "example.py"), "w") as f:
            f.write(block.text)
        done = subprocess.run([env["SKIRMOND_PYTHON"], "example.py"], cwd=folder, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=300)
        if done.returncode != 0:
            failures.append(f"{block.where()}: exit status {done.returncode}\n{done.stderr.decode()}")
        elif block.output is not None:
            compare(block.where(), block.output.text, done.stdout.decode("utf-8", "replace"), failures)
    finally:
        shutil.rmtree(folder)


def header_example(source):
    """The example in the public header's opening comment, as a program."""
    lines, first = [], 0
    for number, line in enumerate(open(os.path.join(source, "include/skirmond/skirmond.h"), encoding="utf-8"), 1):
        if not line.startswith("//"):
            break
        if line.startswith("//   "):
            first = first or number
            lines.append("  " + line[5:])
        elif lines:
            break  # the example is the first run of indented comment lines
    text = (f'#include <skirmond/skirmond.h>\n#include <iostream>\n\nint main() {{\n'
            f'#line {first} "include/skirmond/skirmond.h"\n' + "".join(lines) + "}\n")
    return Block("include/skirmond/skirmond.h", first, "header", text)


def build_cpp(blocks, cmake_blocks, compiler, prefix, folder):
    """One project holding every C++ example; the executables' paths, or the
    failure."""
    os.makedirs(folder)
    project = ["cmake_minimum_required(VERSION 3.20)", "project(documented_examples LANGUAGES CXX)",
               "set(CMAKE_CXX_STANDARD 20)", "set(CMAKE_CXX_STANDARD_REQUIRED ON)",
               "add_compile_options(-Wall -Wextra -Werror)"]
    if cmake_blocks:
        # The documented lines alone must find the library and link it.
        with open(os.path.join(folder, "my_optimiser.cpp"), "w") as f:
            f.write("#include <skirmond/skirmond.h>\n"
                    "int main() { return skirmond::find_hill(\"94nop\") == nullptr; }\n")
        project.append("add_executable(my_optimiser my_optimiser.cpp)")
        for block in cmake_blocks:
            project.append(f"# {block.where()}\n{block.text}")
    else:
        project.append("find_package(skirmond REQUIRED)")
    for k, block in enumerate(blocks):
        with open(os.path.join(folder, f"example_{k}.cpp"), "w") as f:
            # The compiler's messages name the page and its line.
            f.write(block.text if block.kind == "header" else f'#line {block.line + 1} "{block.path}"\n{block.text}')
        project.append(f"add_executable(example_{k} example_{k}.cpp)")
        project.append(f"target_link_libraries(example_{k} PRIVATE skirmond::skirmond)")
    with open(os.path.join(folder, "CMakeLists.txt"), "w") as f:
        f.write("\n".join(project) + "\n")
    out = os.path.join(folder, "out")
    for step in (["cmake", "-S", folder, "-B", out, f"-DCMAKE_CXX_COMPILER={compiler}",
                  f"-DCMAKE_PREFIX_PATH={prefix}", "-DCMAKE_BUILD_TYPE=Release"],
                 ["cmake", "--build", out, "-j", "4"]):
        done = subprocess.run(step, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if done.returncode != 0:
            return None, f"{compiler}: {' '.join(step[:2])} failed\n{done.stdout.decode()}"
    if cmake_blocks:
        done = subprocess.run([os.path.join(out, "my_optimiser")])
        if done.returncode != 0:
            return None, f"{compiler}: my_optimiser, built by the documented CMake lines, exit status {done.returncode}"
    return [os.path.join(out, f"example_{k}") for k in range(len(blocks))], None


def run_cpp(blocks, cmake_blocks, source, build, failures, notes):
    compilers = [c for c in ("g++", "clang++") if shutil.which(c)]
    if not compilers:
        notes.append("C++ examples skipped: neither g++ nor clang++ found")
        return
    work = tempfile.mkdtemp(prefix="skirmond-docs-cpp-")
    try:
        prefix = os.path.join(work, "prefix")
        done = subprocess.run(["cmake", "--install", build, "--prefix", prefix], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT)
        if done.returncode != 0:
            failures.append(f"cmake --install failed\n{done.stdout.decode()}")
            return
        with concurrent.futures.ThreadPoolExecutor() as pool:
            builds = {c: pool.submit(build_cpp, blocks, cmake_blocks, c, prefix, os.path.join(work, c))
                      for c in compilers}
        for compiler in compilers:
            programs, failure = builds[compiler].result()
            if failure:
                failures.append(failure)
                continue
            for block, program in zip(blocks, programs):
                folder = workspace(source, build)
                try:
                    done = subprocess.run([program], cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                          timeout=300)
                finally:
                    shutil.rmtree(folder)
                if done.returncode != 0:
                    failures.append(f"{block.where()} ({compiler}): exit status {done.returncode}\n"
                                    f"{done.stderr.decode()}")
                elif block.output is not None:
                    compare(f"{block.where()} ({compiler})", block.output.text,
                            done.stdout.decode("utf-8", "replace"), failures)
                elif not done.stdout:
                    failures.append(f"{block.where()} ({compiler}): printed nothing")
        notes.append(f"{len(blocks)} C++ examples built and run with {' and '.join(compilers)}")
    finally:
        shutil.rmtree(work)


def main():
    if len(sys.argv) != 4:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    source, build, bin_dir = (os.path.abspath(a) for a in sys.argv[1:4])
    python = None
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            if line.startswith("Python_EXECUTABLE:"):
                python = line.split("=", 1)[1].strip()
    failures, notes = [], []

    files = ["README.md"] + sorted("docs/" + f for f in os.listdir(os.path.join(source, "docs")) if f.endswith(".md"))
    blocks = []
    for rel in files:
        blocks += parse(os.path.join(source, rel), rel, failures)
    check_links(source, files, failures)

    env = dict(os.environ)
    shims = tempfile.mkdtemp(prefix="skirmond-docs-bin-")
    env["SKIRMOND_BIN"] = bin_dir
    package = os.path.join(build, "python", "skirmond")
    module_built = os.path.isdir(package) and any(
        f.startswith("_skirmond.") and f.endswith(".so") for f in os.listdir(package))
    if python and module_built:
        # `python3` in a transcript is the interpreter the module is built for.
        os.symlink(python, os.path.join(shims, "python3"))
        env["SKIRMOND_PYTHON"] = python
        env["PYTHONPATH"] = os.path.join(build, "python")
    env["PATH"] = f"{bin_dir}:{shims}:{env.get('PATH', '')}"
    env.pop("SKIRMOND_THREADS", None)

    try:
        cpp = [header_example(source)] + [b for b in blocks if b.kind == "cpp"]
        cmake_blocks = [b for b in blocks if b.kind == "cmake"]
        run_cpp(cpp, cmake_blocks, source, build, failures, notes)
        for block in blocks:
            if block.kind == "console":
                run_console(block, env, source, build, failures, notes)
            elif block.kind == "python":
                if "SKIRMOND_PYTHON" in env:
                    run_python(block, env, source, build, failures)
                else:
                    notes.append(f"{block.where()}: skipped, the Python module is not built")
    finally:
        shutil.rmtree(shims)

    counts = {k: sum(b.kind == k for b in blocks) for k in sorted(KINDS)}
    print("blocks: " + ", ".join(f"{n} {k}" for k, n in counts.items()))
    for note in notes:
        print(note)
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
