#!/usr/bin/env bash
# The library's structural rules, checked over its sources and archives:
#   tests/library_rules.sh SOURCE_DIR ARCHIVE...
# 1. Layers include downwards only: core/ includes nothing of ours but core/;
#    assembler/ and engine/ add only themselves; driver/ and the public header
#    sit above them; programs/ and python/ use only the public headers, as
#    <skirmond/...> (and their own files, by name alone): no header by a path
#    from the top of the tree, which their build cannot reach either.
# 2. Nothing below main ends the process or installs a process-wide handler.
# 3. No archive defines a mutable global (a symbol in .data or .bss), but for
#    the handler tables, which are const and filled before main.
# 4. The instruction set has one numbering, core/isa.h's: no code outside core/
#    holds another table of its names. A file fails with three opcode names,
#    five modifier names or a text of six mode characters as literals, or with
#    eight opcodes named under one prefix (op_mov, op_add, ...). Tests, whose
#    inputs are source text, are left out, and so is the comparison's source
#    generator, whose output is source text.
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
    programs | python) echo "" ;;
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
      *sim_handler_table* | *sim_duo_handler_table* | *sim_lone_handler_table* | __* | DW.ref.__* ) ;;
      *) echo "mutable global in $(basename "$archive"): $name"; failed=1 ;;
    esac
  done < <(objdump -t "$archive" | awk '$0 ~ /[[:space:]]\.(data|bss)([[:space:]]|\.[^r])/ && $NF !~ /^\./ {print $NF}' | c++filt)
done

isa="$src/core/isa.h"
opcodes=$(sed -n '/opcode_info = {{/,/}};/p' "$isa" | grep -oE '^ *\{"[A-Z]+"' | tr -dc 'A-Z\n' | paste -sd '|')
modifiers=$(grep -E 'modifier_names = ' "$isa" | sed -E 's/.*= *\{//' | grep -oE '"[A-Z]+"' | tr -d '"' | paste -sd '|')
mode_class=$(grep -E 'mode_chars = "' "$isa" | sed -E 's/.*= *"([^"]*)".*/\1/')
if [ -z "$opcodes" ] || [ -z "$modifiers" ] || [ ${#mode_class} -ne 8 ]; then
  echo "numbering: the names of the instruction set could not be read from core/isa.h"
  failed=1
fi
distinct() { tr -d "\"'" | sort -u | grep -c .; }
while IFS= read -r file; do
  rel="${file#"$src"/}"
  case "$rel" in tests/* | */tests/* | *_test.cpp | *_test_util.h | *_test.py | test_*.py | tools/compare/generate.py) continue ;; esac
  n=$(grep -oE "[\"'](${opcodes})[\"']" "$file" | distinct)
  [ "$n" -ge 3 ] && { echo "numbering: $rel holds $n opcode names as literals"; failed=1; }
  n=$(grep -oE "[\"'](${modifiers})[\"']" "$file" | distinct)
  [ "$n" -ge 5 ] && { echo "numbering: $rel holds $n modifier names as literals"; failed=1; }
  while IFS= read -r text; do
    [ -n "$text" ] && [ "$(grep -o . <<< "${text//\"/}" | distinct)" -ge 6 ] &&
      { echo "numbering: $rel holds the mode characters as a text: $text"; failed=1; }
  done <<< "$(grep -oE "\"[${mode_class}]{6,}\"" "$file")"
  n=0
  while read -r prefix; do
    k=$(grep -oiE "\b${prefix}_(${opcodes})\b" "$file" | tr 'A-Z' 'a-z' | distinct)
    [ "$k" -gt "$n" ] && n=$k
  done < <(grep -oiE "\b[a-z]+_(${opcodes})\b" "$file" | tr 'A-Z' 'a-z' | sed -E 's/_[a-z]+$//' | sort -u)
  [ "$n" -ge 8 ] && { echo "numbering: $rel names $n opcodes under one prefix"; failed=1; }
done < <(find "$src" \( -path "$src/core" -o -path "$src/.git" -o -path "$src/build*" \) -prune -o \
  -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.py' -o -name '*.pyi' -o -name '*.js' \) -print)

[ $failed -eq 0 ] && echo "library rules hold"
exit $failed
