#!/bin/sh
# Wall time of a round robin of every warrior of a folder, played on one
# thread and then on every CPU the process may run on, and the speed-up.
#   bench/hill.sh [HILL_BINARY] [FOLDER] [ROUNDS]
# The defaults: build/skirmond-hill, ../shared/warriors/94nop, 100 rounds a pair.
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
one=$(run 1)
echo "--jobs 1:        $one s"
all=$(run "$cpus")
echo "--jobs $cpus:       $all s"
cmp -s "$out/1.csv" "$out/$cpus.csv" || { echo "the two rankings differ" >&2; exit 1; }
echo "$one $all" | awk '{ printf "speed-up:        %.2f\n", $1 / $2 }'
