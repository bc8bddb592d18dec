#!/usr/bin/env bash
# The library's structural rules, checked over its sources and archives:
#   tests/library_rules.sh SOURCE_DIR ARCHIVE...
# 1. Layers include downwards only: core/ includes nothing of ours but core/;
#    assembler/ and engine/ add only themselves; driver/ and the public header
#    sit above them; programs/ and python/ use only the public header
#    (and their own files).
# 2. Nothing below main ends the process or installs a process-wide handler.
# 3. No archive defines a mutable global (a symbol in .data or .bss), but for
#    the handler tables, which are const and filled before main.
set -uo pipefail
src="$1"
shift
failed=0

allowed() {
  case "$1" in
    core) echo "core" ;;
    assembler) echo "core assembler" ;;
    engine) echo "core engine" ;;
    driver) echo "core assembler engine driver include" ;;
    include) echo "core include" ;;
    programs) echo "include programs" ;;
    python) echo "include python" ;;
  esac
}

for layer in core assembler engine driver include programs python; do
  [ -d "$src/$layer" ] || continue
  ok=" $(allowed "$layer") "
  while IFS= read -r line; do
    file="${line%%:*}"
    target="$(sed -E 's/.*#include "([^"/]+)\/.*/\1/' <<< "$line")"
    case "$file" in *_test.cpp | *_test_util.h) continue ;; esac
    if [[ "$ok" != *" $target "* ]]; then
      echo "layering: $file includes from $target/: ${line#*:}"
      failed=1
    fi
  done < <(grep -rnE '^#include "[^"/]+/' "$src/$layer" --include='*.h' --include='*.cpp' | sed "s|^$src/||")
done

library_sources=$(find "$src/core" "$src/assembler" "$src/engine" "$src/driver" "$src/include" \
  \( -name '*.h' -o -name '*.cpp' \) ! -name '*_test.cpp' ! -name '*_test_util.h')
if grep -nE '(^|[^_a-z.])(std::)?(exit|_Exit|quick_exit|abort|terminate|set_new_handler|set_terminate|atexit)\s*\(' \
  $library_sources; then
  echo "process endings or handlers above in the library"
  failed=1
fi

for archive in "$@"; do
  while read -r name; do
    case "$name" in
      # The handler tables; and what a sanitizer or the compiler adds (clang's
      # position-independent code refers to the exception personality
      # through a DW.ref symbol).
      *sim_handler_table* | *sim_duo_handler_table* | __* | DW.ref.__* ) ;;
      *) echo "mutable global in $(basename "$archive"): $name"; failed=1 ;;
    esac
  done < <(objdump -t "$archive" | awk '$0 ~ /[[:space:]]\.(data|bss)([[:space:]]|\.[^r])/ && $NF !~ /^\./ {print $NF}' | c++filt)
done

[ $failed -eq 0 ] && echo "library rules hold"
exit $failed
