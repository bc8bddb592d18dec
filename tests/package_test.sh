#!/usr/bin/env bash
# Installs the library from a build into a fresh prefix, then builds and runs
# the example of its use as a separate project that finds it with
# find_package(skirmond):  tests/package_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src="$1"
build="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" > /dev/null
cmake -S "$src/examples/api" -B "$work/example" -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_BUILD_TYPE=Release \
  > /dev/null
cmake --build "$work/example" -j 2 > /dev/null
out="$("$work/example/against_folder" "$src/examples/dwarf.red" "$src/examples" 10)"
echo "$out"
grep -q '^Pebble Thrower ' <<< "$out"
grep -q '^total ' <<< "$out"
