#!/bin/sh
# Prints each test that a ctest run skipped, with the reason the test gave,
# read from the run's JUnit report (ctest --output-junit FILE):
#
#   skip_reasons.sh FILE
#
# A GoogleTest skip gives its message on the lines after "file:line:
# Skipped"; a script skipped by its exit status prints a line "SKIPPED: why".
# Prints nothing when no test was skipped, and exits 0, so that the run's own
# status stands; with SKIRMOND_REQUIRE_ALL=1 (a machine that must have every
# package the tests use) a skipped test makes it exit 1.
[ -r "$1" ] || exit 0
listed=$(awk '
  function unescape(s) {
    gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\047", s)
    gsub(/&amp;/, "\\&", s)
    return s
  }
  function flush() {
    if (skipped) {
      if (!shown) { print ""; print "Skipped tests and why:"; shown = 1 }
      print "  " name ": " (why == "" ? "no reason given" : why)
    }
    skipped = 0; why = ""; taking = 0
  }
  /<testcase name="/ {
    flush()
    name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name); name = unescape(name)
    next
  }
  /<\/testsuite>/ { flush(); next }
  /<skipped/ { skipped = 1 }
  { line = $0; sub(/.*<system-out>/, "", line); line = unescape(line) }
  line ~ /^\[  SKIPPED \]/ { taking = 0; next }
  taking { why = why (why == "" ? "" : " ") line; next }
  line ~ /: Skipped$/ { taking = 1; next }
  line ~ /^SKIPPED: / { sub(/^SKIPPED: /, "", line); why = line; next }
' "$1")
[ -n "$listed" ] || exit 0
echo "$listed"
if [ "${SKIRMOND_REQUIRE_ALL:-}" = 1 ]; then
  echo "SKIRMOND_REQUIRE_ALL=1: a skipped test fails the run"
  exit 1
fi
exit 0
