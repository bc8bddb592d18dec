#!/bin/sh
# Host instructions per simulated cycle of the round engine, per pair of the
# benchmark mix and over the mix: runs the fixed workload once per pair under
# callgrind, counting only inside the engine's round function (assembly and
# loading are outside it), and divides by the cycles the
# engine reports. Arguments after ROUNDS go to the mix program as they are
# (--reference counts the plain engine, --sample N --warriors K a sample of
# hill battles in place of the mix).
#   bench/count.sh MIX_BINARY [ROUNDS] [--reference] [--sample N [--warriors K]]
set -eu
if ! command -v valgrind > /dev/null; then
  echo "bench/count.sh needs valgrind: install the package valgrind (apt-get install valgrind)" >&2
  exit 1
fi
bin=$1
rounds=${2:-5}
[ $# -ge 2 ] && shift 2 || shift $#
extra="$*"
# The round function by its name alone, whatever namespace holds it, so that
# compare.sh counts the build of another commit beside this one.
fn='*play_round(*'
case " $extra " in *" --reference "*) fn='*play_round_plain(*' ;; esac
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

pairs=$("$bin" 1 $extra | awk '$1 != "mix" { print $1 }')
total_ir=0
total_cycles=0
printf '%-30s %12s %14s %8s\n' pair cycles instructions per-cycle
for p in $pairs; do
  valgrind --tool=callgrind --callgrind-out-file="$out/cg.$p" --toggle-collect="$fn" \
    "$bin" "$rounds" "$p" $extra >"$out/run.$p" 2>"$out/log.$p"
  cycles=$(awk -v p="$p" '$1 == p { print $2 }' "$out/run.$p")
  ir=$(awk '/Collected :/ { print $4 }' "$out/log.$p")
  total_ir=$((total_ir + ir))
  total_cycles=$((total_cycles + cycles))
  printf '%-30s %12d %14d %8.1f\n' "$p" "$cycles" "$ir" "$(awk -v a="$ir" -v b="$cycles" 'BEGIN { print a / b }')"
done
printf '%-30s %12d %14d %8.1f\n' mix "$total_cycles" "$total_ir" "$(awk -v a="$total_ir" -v b="$total_cycles" 'BEGIN { print a / b }')"
