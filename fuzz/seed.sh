#!/usr/bin/env bash
# Fills the fuzzing corpora under $1 (one folder per entry) with seeds: the
# example warriors and, when the shared corpus sits beside the project, every
# hill warrior under its hill's settings; a few command lines; raw warrior
# bytes for the engine. Nothing here is written into the source tree.
set -euo pipefail
out=$1
root="$(cd "$(dirname "$0")/.." && pwd)"
shared="$root/../shared/warriors"
mkdir -p "$out/asm" "$out/cli" "$out/engine"

# A 16-bit value as two bytes, low byte first.
u16() { printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $((($1 >> 8) & 255)))"; }

# The assembler's 12-byte header: core size, maximum length, processes,
# minimum separation, cycles (0 keeps the default), warriors, flags.
header() {
  local core=$1 cycles=$2 procs=$3 len=$4 sep=$5
  [ "$core" -eq 65536 ] && core=65535
  [ "$cycles" -gt 65535 ] && cycles=0
  u16 "$core"; u16 "$len"; u16 "$procs"; u16 "$sep"; u16 "$cycles"; printf '\002\000'
}

for f in "$root"/examples/*.red; do
  { header 8000 80000 8000 100 100; cat "$f"; } > "$out/asm/example_$(basename "$f")"
  cp "$f" "$out/engine/example_$(basename "$f")"
done

if [ -f "$shared/hills.tsv" ]; then
  tail -n +2 "$shared/hills.tsv" | while IFS=$'\t' read -r hill core cycles procs len sep; do
    [ -d "$shared/$hill" ] || continue
    for f in "$shared/$hill"/*; do
      [ -f "$f" ] || continue
      name="${hill}_$(basename "$f")"
      { header "$core" "$cycles" "$procs" "$len" "$sep"; cat "$f"; } > "$out/asm/$name"
      cp "$f" "$out/engine/$name"
    done
  done
fi

# The kept reproducers and hand-made inputs that make test replays.
for entry in asm cli engine; do
  cp "$root/fuzz/regressions/$entry"/* "$out/$entry/"
done

# Command lines: arguments end at zero bytes.
cli() { local name=$1; shift; printf '%s\0' "$@" > "$out/cli/$name"; }
cli two a b
cli rounds -r 10 a b
cli hill -r 5 -c 8000 -s 800 -p 800 -l 20 -d 20 a b
cli fixed -F 4000 -r 3 a b c
cli matrix -m1bk -r 2 a b c d
cli single -1 a
cli tiny -s 1 -d 1 -l 1 a
cli huge -p 2000000000 -l 2147483647 a b
cli stdin '' b
cli none -r
cli unknown -x a
