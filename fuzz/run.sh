#!/usr/bin/env bash
# Runs every fuzzing entry of a fuzzing build for a bounded time:
#   fuzz/run.sh BUILD SECONDS WORKERS [TARGET...]
# Each entry gets WORKERS parallel jobs of SECONDS each over its corpus in
# BUILD/corpus/<entry>, seeded from BUILD/corpus-seed/<entry>. The last
# statistics line of every job is printed; the run fails when any job left a
# crash, leak, timeout or out-of-memory reproducer in BUILD/artifacts/<entry>.
set -uo pipefail
build="$(cd "$1" && pwd)"
seconds=$2
workers=$3
shift 3
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(asm_fuzz cli_fuzz engine_fuzz)
here="$(cd "$(dirname "$0")" && pwd)"
failed=0

for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  seeds="$build/corpus-seed/${t%_fuzz}"
  artifacts="$build/artifacts/$t"
  logs="$build/logs/$t"
  mkdir -p "$corpus" "$seeds" "$artifacts" "$logs"
  rm -f "$logs"/fuzz-*.log
  # Slow units are reported but are no failure: a hang ends as a timeout.
  count() { ls "$artifacts" | grep -cE '^(crash|leak|timeout|oom)-'; }
  before=$(count)
  dict=()
  [ "$t" = asm_fuzz ] && dict=(-dict="$here/redcode.dict")
  echo "== $t: $workers x ${seconds}s"
  (cd "$logs" && "$build/fuzz/$t" -max_total_time="$seconds" -jobs="$workers" -workers="$workers" \
    -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" "${dict[@]}" \
    "$corpus" "$seeds" > /dev/null 2>&1) || { echo "$t: a job failed"; failed=1; }
  for log in "$logs"/fuzz-*.log; do
    [ -f "$log" ] || continue
    grep -E '^#[0-9]+.*(DONE|cov:)' "$log" | tail -1
    grep -E '^stat::average_exec_per_sec' "$log"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|invariant broken|artifact_prefix|Test unit written)' "$log" | head -5
  done
  after=$(count)
  if [ "$after" -gt "$before" ]; then
    echo "$t: new reproducers in $artifacts:"
    ls -t "$artifacts" | grep -E '^(crash|leak|timeout|oom)-' | head -$((after - before))
    failed=1
  fi
done
exit $failed
