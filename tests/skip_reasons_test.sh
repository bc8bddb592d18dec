#!/bin/sh
# skip_reasons.sh on the report of a real ctest run in a folder of its own:
# a GoogleTest test of the corpus, pointed at a folder that does not exist,
# and a script skipped by its exit status are listed with their reasons, and
# a run that skips nothing prints nothing; with SKIRMOND_REQUIRE_ALL=1 the
# skips fail the run and a run without any still passes.
#
#   skip_reasons_test.sh SOURCE_DIR E2E_TEST_BINARY CTEST
set -eu
source_dir="$1"
binary="$2"
ctest="$3"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
missing="$work/no-warriors"

cat > "$work/CTestTestfile.cmake" <<END
add_test(Golden.RealWarriorsWithHillSettings "$binary" "--gtest_filter=Golden.RealWarriorsWithHillSettings")
set_tests_properties(Golden.RealWarriorsWithHillSettings PROPERTIES
  SKIP_REGULAR_EXPRESSION "\\\\[  SKIPPED \\\\]"
  ENVIRONMENT "CI=;SKIRMOND_REQUIRE_WARRIORS=;SKIRMOND_WARRIORS_DIR=$missing")
add_test(Browser sh -c "echo 'SKIPPED: chromium is not installed'; exit 77")
set_tests_properties(Browser PROPERTIES SKIP_RETURN_CODE 77)
add_test(Plain sh -c "echo fine")
END
"$ctest" --test-dir "$work" --output-junit "$work/run.xml" > "$work/ctest.out" 2>&1 || { cat "$work/ctest.out"; exit 1; }
SKIRMOND_REQUIRE_ALL= "$source_dir/tests/skip_reasons.sh" "$work/run.xml" > "$work/got"
cat > "$work/want" <<END

Skipped tests and why:
  Golden.RealWarriorsWithHillSettings: no shared warriors at $missing (the folder of hills.tsv; SKIRMOND_WARRIORS_DIR names another)
  Browser: chromium is not installed
END
diff -u "$work/want" "$work/got"
status=0
SKIRMOND_REQUIRE_ALL=1 "$source_dir/tests/skip_reasons.sh" "$work/run.xml" > "$work/got" || status=$?
echo "SKIRMOND_REQUIRE_ALL=1: a skipped test fails the run" >> "$work/want"
[ "$status" = 1 ] || { echo "skips under SKIRMOND_REQUIRE_ALL=1 gave status $status, not 1"; exit 1; }
diff -u "$work/want" "$work/got"

"$ctest" --test-dir "$work" --output-junit "$work/run.xml" -R Plain > /dev/null
SKIRMOND_REQUIRE_ALL=1 "$source_dir/tests/skip_reasons.sh" "$work/run.xml" > "$work/got"
[ ! -s "$work/got" ] || { echo "a run with no skipped test printed:"; cat "$work/got"; exit 1; }
echo "skip reasons listed"
