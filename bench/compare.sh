#!/bin/sh
# Side by side in one run: cycles per second (best of RUNS runs, taken in
# turns) and host instructions per simulated cycle (callgrind) of two builds
# of the benchmark mix, for example an older commit's engine built from a git
# worktree with this bench/ directory copied in, against this tree's.
#   bench/compare.sh BEFORE_MIX_BINARY AFTER_MIX_BINARY [ROUNDS] [RUNS]
set -eu
before=$1
after=$2
rounds=${3:-40}
runs=${4:-3}
here=$(dirname "$0")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Both builds run on one CPU where taskset is at hand (BENCH_CPU, 0 by
# default): a process that moves between CPUs measures far less steadily.
pin() {
  if command -v taskset >/dev/null 2>&1; then taskset -c "${BENCH_CPU:-0}" "$@"; else "$@"; fi
}
for i in $(seq "$runs"); do
  pin "$before" "$rounds" >"$out/before.$i"
  pin "$after" "$rounds" >"$out/after.$i"
done
"$here/count.sh" "$before" 5 >"$out/count.before"
"$here/count.sh" "$after" 5 >"$out/count.after"

best() {  # best cycles per second of pair $2 over the runs of $1
  cat "$out/$1".* | awk -v p="$2" '$1 == p && $4 > m { m = $4 } END { print m }'
}
per_cycle() {  # instructions per cycle of pair $2 in count.$1
  awk -v p="$2" '$1 == p { print $4 }' "$out/count.$1"
}
printf '%-30s %14s %14s %8s %10s %10s\n' pair 'before Mc/s' 'after Mc/s' speedup 'before i/c' 'after i/c'
for p in $(awk '{ print $1 }' "$out/after.1"); do
  b=$(best before "$p")
  a=$(best after "$p")
  printf '%-30s %14s %14s %8s %10s %10s\n' "$p" "$b" "$a" "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')" \
    "$(per_cycle before "$p")" "$(per_cycle after "$p")"
done
