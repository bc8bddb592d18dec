#!/bin/sh
# Wall time of a round robin of every warrior of a folder, played on one
# thread and then on every CPU the process may run on, and the speed-up; then,
# on every CPU, the same round robin filled into an empty store (--db) against
# the run without one, and the run with one warrior more (examples/paper.red)
# that plays only that warrior's pairs.
#   bench/hill.sh [HILL_BINARY] [FOLDER] [ROUNDS]
# The defaults: build/skirmond-hill, ../shared/warriors/94nop, 100 rounds a pair.
# HILL_BENCH_STORE_ONLY=1 leaves out the run on one thread; the runs without
# and with the store are each the best of HILL_BENCH_REPEAT (default 3).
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
  all=$(run "$cpus")
  echo "--jobs $cpus:       $all s"
  cmp -s "$out/1.csv" "$out/$cpus.csv" || { echo "the two rankings differ" >&2; exit 1; }
  echo "$one $all" | awk '{ printf "speed-up:        %.2f\n", $1 / $2 }'
fi

# The store: filled from empty, then one warrior more. Each run's wall time,
# and its processor time (user and system, from /usr/bin/time when it is
# installed): on a loaded machine the wall times of two runs vary more than
# the store costs, the processor times much less.
timed() {
  name=$1
  shift
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f '%e %U %S' -o "$out/$name.time" "$bin" --seed 1 -r "$rounds" --jobs "$cpus" --format csv "$@" \
      > "$out/$name.csv" 2> "$out/$name.err" || true
    awk '{ printf "%.3f %.2f", $1, $2 + $3 }' "$out/$name.time"
  else
    start=$(now)
    "$bin" --seed 1 -r "$rounds" --jobs "$cpus" --format csv "$@" > "$out/$name.csv" 2> "$out/$name.err" || true
    end=$(now)
    echo "$start $end" | awk '{ printf "%.3f 0", $2 - $1 }'
  fi
}
# The least wall time of HILL_BENCH_REPEAT runs (default 3), each filling a
# new store when it is given one: the least is the figure other work on the
# machine disturbs least.
best() {
  name=$1
  shift
  least=""
  k=0
  while [ "$k" -lt "${HILL_BENCH_REPEAT:-3}" ]; do
    rm -f "$out/hill.db" "$out/hill.db-wal" "$out/hill.db-shm"
    this=$(timed "$name" "$@")
    least=$(echo "$this $least" | awk '{ if (NF == 2 || $1 < $3) print $1, $2; else print $3, $4 }')
    k=$((k + 1))
  done
  echo "$least"
}
report() { echo "$2" | awk -v what="$1" '{ printf "%-28s %8.3f s wall, %8.2f s processor\n", what, $1, $2 }'; }
plain=$(best plain "$folder")
report "no store:" "$plain"
fill=$(best fill --db "$out/hill.db" "$folder")
report "--db, empty store:" "$fill"
cmp -s "$out/plain.csv" "$out/fill.csv" || { echo "the ranking with the store differs" >&2; exit 1; }
echo "$fill $plain" | awk '{ printf "store / no store:            %8.3f wall, %8.3f processor\n", $1 / $3, ($4 > 0 ? $2 / $4 : 0) }'
# One warrior more, the best of as many runs, each on a copy of the store
# just filled.
mkdir "$out/filled"
cp "$out"/hill.db* "$out/filled/"
restore() {
  rm -f "$out"/hill.db*
  cp "$out"/filled/hill.db* "$out/"
}
added=""
k=0
while [ "$k" -lt "${HILL_BENCH_REPEAT:-3}" ]; do
  restore
  this=$(timed added --db "$out/hill.db" "$folder" "$here/examples/paper.red")
  added=$(echo "$this $added" | awk '{ if (NF == 2 || $1 < $3) print $1, $2; else print $3, $4 }')
  k=$((k + 1))
done
report "--db, one warrior more:" "$added"
echo "$fill $added" | awk -v n="$warriors" '{ printf "%d new pairs: %.1f times less wall time than filling the store, %.1f times less processor time\n", n, $1 / $3, ($4 > 0 ? $2 / $4 : 0) }'
timed plain-more "$folder" "$here/examples/paper.red" > /dev/null
cmp -s "$out/added.csv" "$out/plain-more.csv" || { echo "the ranking with one warrior more differs" >&2; exit 1; }
