#!/bin/sh
# The one list of Debian packages, packages/debian.txt:
# - the README's install line names exactly its packages;
# - every package a message, a doc or a script of the tree tells to install
#   with apt-get is on it, and .ci/run installs nothing but through it;
# - packages/debian.sh tells the missing packages apart from the installed
#   ones and, where it may not install them, prints the line that would and
#   stops with status 1.
#
#   package_list_test.sh SOURCE_DIR
set -eu
source_dir="$1"
script="$source_dir/packages/debian.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
"$script" list | sort -u > "$work/listed"

# The README's block of the one install command, its lines joined.
awk '/^On Debian or Ubuntu, everything at once:/ { on = 1; next }
     on && /^```text/ { inside = 1; next }
     inside && /^```/ { exit }
     inside { sub(/\\$/, ""); printf "%s ", $0 }' "$source_dir/README.md" |
  tr -s ' ' '\n' | sed '1,/^install$/d' | sed '/^$/d' | sort -u > "$work/readme"
if ! cmp -s "$work/listed" "$work/readme"; then
  echo "The README's install line and packages/debian.txt differ (- only on the list, + only in the README):"
  diff "$work/listed" "$work/readme" | sed -n 's/^< /  - /p; s/^> /  + /p'
  failed=1
fi

# Every package named after `apt-get install` anywhere in the tree but the
# list's own folder and the build directories.
grep -rIoE --exclude-dir='build*' --exclude-dir=.git --exclude-dir=packages \
    'apt-get install( -y)?( [a-z0-9][a-z0-9.+-]+)+' "$source_dir" |
  sed 's/^[^:]*:apt-get install//; s/ -y / /' | tr ' ' '\n' | sed '/^$/d' | sort -u > "$work/told"
comm -13 "$work/listed" "$work/told" > "$work/unlisted"
if [ -s "$work/unlisted" ]; then
  echo "Told to install with apt-get but not on packages/debian.txt: $(tr '\n' ' ' < "$work/unlisted")"
  grep -rInE --exclude-dir='build*' --exclude-dir=.git --exclude-dir=packages \
    "apt-get install.* ($(paste -sd'|' "$work/unlisted"))( |\$|[^a-z0-9.+-])" "$source_dir" | sed 's/^/  /'
  failed=1
fi
if grep -n 'apt-get install' "$source_dir/.ci/run" > "$work/ci"; then
  echo ".ci/run installs packages of its own: put them on packages/debian.txt"
  sed 's/^/  .ci\/run:/' "$work/ci"
  failed=1
fi

# The script on a list of its own: dpkg is installed wherever the script
# works, and the other package exists nowhere.
if command -v dpkg-query > /dev/null; then
  printf '# a list\n[here] make here: what is there\ndpkg          the package manager\n\n[nowhere] make nowhere\nskirmond-no-such-package\n' \
    > "$work/list.txt"
  run() {
    status=0
    SKIRMOND_PACKAGE_LIST="$work/list.txt" SKIRMOND_PACKAGES=check "$script" "$@" > "$work/out" 2>&1 || status=$?
  }
  expect() {  # expect STATUS OUTPUT, after run
    if [ "$status" != "$1" ] || [ "$(cat "$work/out")" != "$2" ]; then
      echo "debian.sh $what: status $status, printed:"; sed 's/^/  /' "$work/out"
      echo "wanted status $1 and:"; printf '%s\n' "$2" | sed 's/^/  /'
      failed=1
    fi
  }
  what="list"; run list; expect 0 "dpkg
skirmond-no-such-package"
  what="missing"; run missing; expect 0 "skirmond-no-such-package"
  what="missing here"; run missing here; expect 0 ""
  what="install, nothing missing"; run install --for "make here" here; expect 0 ""
  what="install, a package missing"; run install --for "make nowhere" here nowhere; expect 1 \
"make nowhere needs packages that are not installed; install them with:
sudo apt-get install -y --no-install-recommends skirmond-no-such-package"
  what="install, off"; SKIRMOND_PACKAGES=off SKIRMOND_PACKAGE_LIST="$work/list.txt" "$script" install --for x nowhere \
    > "$work/out" 2>&1 && status=0 || status=$?; expect 0 ""
  what="an unknown group"; run missing here elsewhere; expect 2 "no group [elsewhere] in $work/list.txt"
  what="install without --for"; run install here; expect 2 "usage: $script list|missing [GROUP...] | install --for WHAT [GROUP...]"
else
  echo "(no dpkg-query here: debian.sh itself is not tried)"
fi

[ "$failed" = 0 ] || exit 1
echo "the package list agrees with the README, the tree's install hints and .ci/run"
