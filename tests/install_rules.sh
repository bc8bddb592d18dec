#!/usr/bin/env bash
# Every target is installed through skirmond_install_targets, which adds it
# to the install set that `make install` builds: a plain install(TARGETS ...)
# elsewhere would install a target that nothing builds first.
#   tests/install_rules.sh SOURCE_DIR
set -euo pipefail
cd "$1"
found="$(grep -rnE --exclude-dir='build*' --include=CMakeLists.txt --include='*.cmake' '(^|[^_a-z])install *\( *TARGETS' . \
  | grep -v '^\./cmake/install_set\.cmake:' || true)"
if [ -n "$found" ]; then
  echo "FAIL: targets installed outside skirmond_install_targets (cmake/install_set.cmake):"
  echo "$found"
  exit 1
fi
