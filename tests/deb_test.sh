#!/usr/bin/env bash
# The Debian package: built from the build tree as `make package` builds it,
# unpacked into a temporary root, every program run from there against the
# examples it carries (each printing what the build's own program prints),
# the manual pages, the CMake package (a user's project built against it),
# the Python module imported with /usr/bin/python3, and lintian without one
# error.
#   tests/deb_test.sh SOURCE_DIR BUILD_DIR PYTHON_MODULE(0|1) PROGRAM...
# Each PROGRAM is a built program the package must hold.
set -euo pipefail
src="$1"
build="$2"
python_module="$3"
shift 3

for tool in cpack dpkg-deb dpkg-shlibdeps file lintian; do
  if ! command -v "$tool" > /dev/null; then
    echo "SKIPPED: $tool is not installed (apt-get install dpkg-dev file lintian)"
    exit 77
  fi
done

work="$(mktemp -d)"
lintian_pid=""
trap '[ -z "$lintian_pid" ] || kill "$lintian_pid" 2> /dev/null; rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack could not build the package"
  exit 1
fi
debs=("$work"/out/*.deb)
deb="${debs[0]}"
echo "package: $(basename "$deb")"
# lintian takes the longest; it reads the package while the rest is checked.
lintian "$deb" > "$work/lintian.log" 2>&1 &
lintian_pid=$!
dpkg-deb -x "$deb" "$work/root"
root="$work/root"
usr="$root/usr"
examples="$usr/share/doc/skirmond/examples"

# The dependencies it has: the C library always, python3 with the module.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
grep -q 'libc6' <<< "$depends" || fail "Depends lacks libc6"
if [ "$python_module" = 1 ]; then
  grep -q 'python3' <<< "$depends" || fail "Depends lacks python3"
fi

# Runs the packaged program and the build's one with the same arguments;
# both must succeed and print the same, which is kept in $out.
same() {
  local name="$1"
  shift
  local packaged built
  packaged="$("$usr/bin/$name" "$@" 2> "$work/stderr")" || {
    fail "$name $* from the package: status $?"
    cat "$work/stderr"
  }
  built="$("$built_dir/$name" "$@" 2> /dev/null)" || true
  [ "$packaged" = "$built" ] || fail "$name $* prints other lines from the package than from the build"
  out="$packaged"
}

for program in "$@"; do
  name="$(basename "$program")"
  built_dir="$(dirname "$program")"
  [ -x "$usr/bin/$name" ] || { fail "the package lacks usr/bin/$name"; continue; }
  [ -f "$usr/share/man/man1/$name.1.gz" ] || fail "the package lacks usr/share/man/man1/$name.1.gz"
  case "$name" in
    skirmond)
      same skirmond -r 100 -F 4000 "$examples/dwarf.red" "$examples/paper.red"
      [ "$out" = $'38 1\n61 1' ] || fail "skirmond from the package printed: $out"
      ;;
    skirmond-asm)
      same skirmond-asm "$examples/dwarf.red"
      [ "$(head -n 1 <<< "$out")" = ";name Pebble Thrower" ] || fail "skirmond-asm from the package printed: $out"
      ;;
    skirmond-hill)
      same skirmond-hill --hill 94 --seed 1 -r 10 "$examples"
      grep -q 'Paper Lanterns' <<< "$out" || fail "skirmond-hill from the package printed: $out"
      ;;
    skirmond-view)
      same skirmond-view -c 2000 --seed 5 --state 500 --cell 3000 "$examples/dwarf.red" "$examples/paper.red"
      grep -q '"cycle":500' <<< "$out" || fail "skirmond-view --state from the package printed: $out"
      "$usr/bin/skirmond-view" -c 2000 --seed 5 -o "$work/page.html" \
        "$examples/dwarf.red" "$examples/paper.red" 2> /dev/null || fail "skirmond-view from the package: status $?"
      grep -qi '<html' "$work/page.html" 2> /dev/null || fail "skirmond-view from the package wrote no page"
      ;;
  esac
done

# The library: a user's project finds it in the unpacked tree and plays.
config="$usr/lib/cmake/skirmond/skirmondConfig.cmake"
if [ ! -f "$config" ]; then
  fail "the package lacks usr/lib/cmake/skirmond/skirmondConfig.cmake"
elif ! { cmake -S "$examples/api" -B "$work/api" -DCMAKE_PREFIX_PATH="$usr" -DCMAKE_BUILD_TYPE=Release &&
         cmake --build "$work/api" -j 2; } > "$work/api.log" 2>&1; then
  cat "$work/api.log"
  fail "the example project does not build against the package's library"
else
  out="$("$work/api/against_folder" "$examples/dwarf.red" "$examples" 10)" || fail "against_folder: status $?"
  grep -q '^total ' <<< "$out" || fail "against_folder built against the package printed: $out"
fi

# The Python module, from the unpacked tree and nowhere else.
if [ "$python_module" = 1 ]; then
  out="$(cd "$work" && PYTHONPATH="$usr/lib/python3/dist-packages" PYTHONNOUSERSITE=1 /usr/bin/python3 -c '
import sys, skirmond
assert skirmond.__file__.startswith(sys.argv[1]), skirmond.__file__
s = skirmond.Settings()
warriors = [skirmond.Warrior.from_file(sys.argv[2] + "/" + f, s) for f in ("dwarf.red", "paper.red")]
print(skirmond.battle(warriors, s, rounds=100, fixed_position=4000))
' "$root" "$examples" 2>&1)" || fail "the package's Python module: $out"
  [ "$out" = $'38 1\n61 1' ] || fail "the package's Python module printed: $out"
fi

wait "$lintian_pid" || true
lintian_pid=""
cat "$work/lintian.log"
if grep -q '^E:' "$work/lintian.log"; then
  fail "lintian reports errors"
fi
exit "$failed"
