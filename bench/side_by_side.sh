#!/bin/sh
# Two builds of the mix program side by side over every kind of workload: the
# benchmark mix, 50 two-warrior hill battles, 20 of three, 20 of five and 20
# warriors alone. Each workload runs RUNS times for each build, the builds
# taken in turns, pinned to one CPU (BENCH_CPU, 0 by default); the table gives
# the best and the median simulated cycles a second of each build, their
# ratio, and each workload's time a cycle as a ratio to the two-warrior
# battles' (from the best). The best is each battle's shortest time over the runs, summed, so
# that a run slowed by other work on the machine in one battle loses only
# that battle; the median is that of the runs' totals. With COUNT=1, host instructions a cycle too (callgrind, inside the
# round function only).
#   bench/side_by_side.sh BEFORE_MIX_BINARY AFTER_MIX_BINARY [ROUNDS] [RUNS]
set -eu
before=$1
after=$2
rounds=${3:-20}
runs=${4:-7}
here=$(dirname "$0")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

pin() {
  if command -v taskset >/dev/null 2>&1; then taskset -c "${BENCH_CPU:-0}" "$@"; else "$@"; fi
}
# name and the mix program's arguments, one workload a line
workloads="mix
pairs --sample 50
three --sample 20 --warriors 3
five --sample 20 --warriors 5
alone --sample 20 --warriors 1"

# Every run's lines (battle, cycles, seconds, cycles a second) in a file for
# each build and workload.
for i in $(seq "$runs"); do
  echo "$workloads" | while read -r name args; do
    # shellcheck disable=SC2086
    pin "$before" "$rounds" $args >>"$out/before.$name"
    # shellcheck disable=SC2086
    pin "$after" "$rounds" $args >>"$out/after.$name"
  done
done

stat() {  # best and median cycles a second (M) of the runs in file $1
  best=$(awk '$1 != "mix" && $4 > 0 { c[$1] = $2; if ($4 > r[$1]) r[$1] = $4 }
              END { for (b in r) { cy += c[b]; s += c[b] / r[b] } printf "%.1f", cy / s }' "$1")
  median=$(awk '$1 == "mix" { print $4 }' "$1" | sort -n |
           awk '{ v[NR] = $1 } END { printf "%.1f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
  echo "$best $median"
}
count() {  # host instructions a cycle of build $1 on the workload's arguments
  bin=$1
  shift
  "$here/count.sh" "$bin" 3 "$@" | awk '$1 == "mix" { print $4 }'
}

printf '%-8s %21s %21s %13s %15s' workload 'before Mc/s best/med' 'after Mc/s best/med' 'after/before' 'cycle/pairs'
[ "${COUNT:-0}" = 1 ] && printf ' %10s %10s' 'before i/c' 'after i/c'
printf '\n'
pb=$(stat "$out/before.pairs" | cut -d' ' -f1)
pa=$(stat "$out/after.pairs" | cut -d' ' -f1)
echo "$workloads" | while read -r name args; do
  b=$(stat "$out/before.$name")
  a=$(stat "$out/after.$name")
  bm=${b#* }
  am=${a#* }
  printf '%-8s %21s %21s %6s %6s %7s %7s' "$name" "$b" "$a" \
    "$(awk -v a="${a%% *}" -v b="${b%% *}" 'BEGIN { printf "%.2f", a / b }')" \
    "$(awk -v a="$am" -v b="$bm" 'BEGIN { printf "%.2f", a / b }')" \
    "$(awk -v p="$pb" -v m="${b%% *}" 'BEGIN { printf "%.2f", p / m }')" \
    "$(awk -v p="$pa" -v m="${a%% *}" 'BEGIN { printf "%.2f", p / m }')"
  if [ "${COUNT:-0}" = 1 ]; then
    # shellcheck disable=SC2086
    printf ' %10s %10s' "$(count "$before" $args)" "$(count "$after" $args)"
  fi
  printf '\n'
done
