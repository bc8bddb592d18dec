#!/bin/sh
# Wall time of a round robin of every warrior of a folder, played on one
# thread and then on every CPU the process may run on, and the speed-up; then,
# on every CPU, the same round robin filled into an empty store (--db) against
# the run without one, and the run with one warrior more (examples/paper.red)
# that plays only that warrior's pairs.
#   bench/hill.sh [HILL_BINARY] [FOLDER] [ROUNDS]
# The defaults: build/skirmond-hill, ../shared/warriors/94nop, 100 rounds a pair.
# HILL_BENCH_STORE_ONLY=1 leaves out the run on one thread.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/skirmond-hill}
folder=${2:-$here/../shared/warriors/94nop}
rounds=${3:-100}
cpus=$(nproc)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Seconds since the epoch with nanoseconds, for the wall time of one run.
now() { date +%s.%N; }

run() {
  start=$(now)
  "$bin" --seed 1 -r "$rounds" --jobs "$1" --format csv "$folder" > "$out/$1.csv" 2> "$out/$1.err" || true
  end=$(now)
  echo "$start $end" | awk '{ printf "%.2f", $2 - $1 }'
}

warriors=$(ls "$folder"/*.red | wc -l)
echo "round robin of $warriors warriors of $folder, $rounds rounds a pair, load $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "${HILL_BENCH_STORE_ONLY:-0}" != 1 ]; then
  one=$(run 1)
  echo "--jobs 1:        $one s"
fi
all=$(run "$cpus")
echo "--jobs $cpus:       $all s"
if [ "${HILL_BENCH_STORE_ONLY:-0}" != 1 ]; then
  cmp -s "$out/1.csv" "$out/$cpus.csv" || { echo "the two rankings differ" >&2; exit 1; }
  echo "$one $all" | awk '{ printf "speed-up:        %.2f\n", $1 / $2 }'
fi

# The store: filled from empty, then one warrior more.
timed() {
  name=$1
  shift
  start=$(now)
  "$bin" --seed 1 -r "$rounds" --jobs "$cpus" --format csv "$@" > "$out/$name.csv" 2> "$out/$name.err" || true
  end=$(now)
  echo "$start $end" | awk '{ printf "%.3f", $2 - $1 }'
}
fill=$(timed fill --db "$out/hill.db" "$folder")
echo "--db, empty store:    $fill s ($(echo "$fill $all" | awk '{ printf "%.3f", $1 / $2 }') times the run without it)"
cmp -s "$out/$cpus.csv" "$out/fill.csv" || { echo "the ranking with the store differs" >&2; exit 1; }
added=$(timed added --db "$out/hill.db" "$folder" "$here/examples/paper.red")
echo "--db, one warrior more ($warriors new pairs): $added s ($(echo "$fill $added" | awk '{ printf "%.1f", $1 / $2 }') times less than the filling)"
timed plain "$folder" "$here/examples/paper.red" > /dev/null
cmp -s "$out/added.csv" "$out/plain.csv" || { echo "the ranking with one warrior more differs" >&2; exit 1; }
