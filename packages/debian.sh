#!/usr/bin/env bash
# The Debian packages of packages/debian.txt, by group:
#
#   debian.sh list [GROUP...]      the packages of the groups (of every group
#                                  when none is named), one a line
#   debian.sh missing [GROUP...]   those of them that are not installed
#   debian.sh install --for WHAT [GROUP...]
#                                  installs the missing ones with apt-get, as
#                                  root or through sudo -n, saying so in one
#                                  line; where it cannot, prints the apt-get
#                                  line that would and exits 1
#
# install does nothing where there is no dpkg (not Debian nor Ubuntu): the
# configure step then says what it lacks. SKIRMOND_PACKAGES=check makes it
# print the line and exit 1 instead of installing, SKIRMOND_PACKAGES=off makes
# it do nothing (for packages that come from elsewhere); SKIRMOND_PACKAGE_LIST
# reads another list.
set -euo pipefail
list="${SKIRMOND_PACKAGE_LIST:-$(dirname "$0")/debian.txt}"

usage() {
  echo "usage: $0 list|missing [GROUP...] | install --for WHAT [GROUP...]" >&2
  exit 2
}

# The packages of the named groups in the list's order; an unknown group is
# an error, so that a caller's typo never passes as an empty group.
packages_of() {
  awk -v wanted="$*" '
    BEGIN { n = split(wanted, w, " "); for (i = 1; i <= n; i++) want[w[i]] = 1 }
    /^[[:space:]]*(#|$)/ { next }
    /^\[/ { group = $1; gsub(/[][]/, "", group); seen[group] = 1; next }
    n == 0 || (group in want) { print $1 }
    END {
      for (g in want) if (!(g in seen)) { print "no group [" g "] in " FILENAME > "/dev/stderr"; exit 2 }
    }
  ' "$list"
}

# The packages of the named groups that dpkg does not list as installed
# (none where there is no dpkg).
missing_of() {
  local wanted
  wanted=$(packages_of "$@")
  [ -n "$wanted" ] && command -v dpkg-query > /dev/null || return 0
  # shellcheck disable=SC2086
  { dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' $wanted 2>/dev/null || true; } |
    awk -v wanted="$wanted" '
      $2 ~ /^[ih]i/ { have[$1] = 1 }
      END { n = split(wanted, w, "\n"); for (i = 1; i <= n; i++) if (!(w[i] in have)) print w[i] }
    '
}

command="${1:-}"
[ -n "$command" ] || usage
shift
case "$command" in
  list) packages_of "$@" ;;
  missing) missing_of "$@" ;;
  install)
    [ "${1:-}" = --for ] && [ $# -ge 2 ] || usage
    what="$2"
    shift 2
    packages_of "$@" > /dev/null
    [ "${SKIRMOND_PACKAGES:-}" != off ] || exit 0
    command -v dpkg-query > /dev/null || exit 0
    missing=$(missing_of "$@" | tr '\n' ' ')
    missing="${missing% }"
    [ -n "$missing" ] || exit 0
    line="apt-get install -y --no-install-recommends $missing"
    as=()
    if [ "$(id -u)" = 0 ]; then
      as=(env DEBIAN_FRONTEND=noninteractive)
    elif command -v sudo > /dev/null && sudo -n true 2> /dev/null; then
      as=(sudo -n)
    fi
    if [ ${#as[@]} -eq 0 ] || [ "${SKIRMOND_PACKAGES:-}" = check ] || ! command -v apt-get > /dev/null; then
      echo "$what needs packages that are not installed; install them with:" >&2
      echo "sudo $line" >&2
      exit 1
    fi
    echo "$what: installing $missing"
    log=$(mktemp)
    trap 'rm -f "$log"' EXIT
    # Another apt may hold the lock for a while; a first failure may be a stale
    # or empty package index, which an update mends.
    apt=("${as[@]}" apt-get -o DPkg::Lock::Timeout=600)
    # shellcheck disable=SC2086
    if ! "${apt[@]}" install -y --no-install-recommends $missing < /dev/null > "$log" 2>&1; then
      # shellcheck disable=SC2086
      if ! { "${apt[@]}" update && "${apt[@]}" install -y --no-install-recommends $missing; } < /dev/null >> "$log" 2>&1; then
        tail -n 15 "$log" >&2
        echo "$what could not install the packages it needs; install them with:" >&2
        echo "sudo $line" >&2
        exit 1
      fi
    fi
    ;;
  *) usage ;;
esac
