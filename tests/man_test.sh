#!/usr/bin/env bash
# The manual pages: every page renders without a single warning, each
# program's page names every option its usage text lists, and the page of
# every program that takes --hill holds the library's whole hill table; each
# page's title names the project's version.
#   tests/man_test.sh MAN_DIR HILL_ROWS VERSION PROGRAM...
# HILL_ROWS prints one hill a line (name and its five numbers); each PROGRAM
# is a built program whose page is MAN_DIR/NAME.1.
set -euo pipefail
mandir="$1"
hill_rows="$2"
version="$3"
shift 3

if ! command -v groff > /dev/null && ! command -v man > /dev/null; then
  echo "SKIPPED: neither groff nor man is installed (apt-get install groff-base man-db)"
  exit 77
fi

hills="$("$hill_rows")"
[ -n "$hills" ] || { echo "FAIL: $hill_rows printed no hill"; exit 1; }

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# The page as plain text, every paragraph on one line and nothing hyphenated,
# so that an option or a table row is found whole.
text_of() {
  if command -v groff > /dev/null; then
    groff -man -t -Tascii -P-cbou -rLL=2000n -rHY=0 "$1" 2> /dev/null
  else
    MANWIDTH=2000 MAN_KEEP_FORMATTING= man -l "$1" 2> /dev/null | col -b
  fi
}

# Warnings of the formatter and of man's own checks, as a reader would meet them.
for page in "$mandir"/*.1; do
  grep -qE "^\.TH .* \"skirmond $version\"" "$page" || fail "the title of $(basename "$page") does not name skirmond $version"
  warnings=""
  if command -v groff > /dev/null; then
    warnings+="$(groff -man -ww -z -t -Tutf8 "$page" 2>&1 || echo "groff failed")"
  fi
  if command -v man > /dev/null; then
    warnings+="$(MANWIDTH=80 man --warnings=all -l "$page" 2>&1 > /dev/null || echo "man failed")"
  fi
  if [ -n "$warnings" ]; then
    fail "$(basename "$page") renders with warnings:"
    echo "$warnings"
  fi
  # No sentence ends in the middle of one: a message quoted with its own full
  # stop, then more words, reads as a broken sentence ("failed.  on ...").
  # Only a program's name starts a sentence in lower case.
  broken="$(text_of "$page" | grep -E '\.  +[a-z]' | grep -vE '\.  +skirmond' || true)"
  [ -z "$broken" ] || fail "$(basename "$page") has a sentence broken after a full stop: $broken"
  # Examples and tables too fit a terminal of 80 columns.
  if command -v man > /dev/null; then
    width="$(MANWIDTH=80 man -l "$page" 2> /dev/null | col -bx | LC_ALL=C.UTF-8 wc -L)"
    [ "$width" -le 80 ] || fail "$(basename "$page") is $width columns wide on a terminal of 80"
  fi
done

for program in "$@"; do
  name="$(basename "$program")"
  page="$mandir/$name.1"
  if [ ! -f "$page" ]; then
    fail "$name has no manual page $page"
    continue
  fi
  text="$(text_of "$page")"
  # The usage: --help where the program answers it, else what it prints with
  # no argument at all.
  usage="$("$program" --help 2> /dev/null)" || usage="$("$program" 2> /dev/null)" || {
    fail "$name prints no usage"
    continue
  }
  # Every option the usage names: a dash or two right after a space or a
  # bracket, then a letter or digit; combined short flags (-bk) count as
  # each letter.
  options="$(grep -oE '(^|[][ ,|(])--?[A-Za-z0-9][A-Za-z0-9-]*' <<< "$usage" | sed -E 's/^[][ ,|(]//' || true)"
  [ -n "$options" ] || fail "no option found in the usage of $name"
  for option in $(for o in $options; do
                    if [[ "$o" != --* && ${#o} -gt 2 ]]; then
                      for ((k = 1; k < ${#o}; ++k)); do echo "-${o:k:1}"; done
                    else
                      echo "$o"
                    fi
                  done | sort -u); do
    grep -qE -- "(^|[^A-Za-z0-9-])${option}([^A-Za-z0-9-]|$)" <<< "$text" ||
      fail "$name.1 does not name $option, which $name's usage lists"
  done
  # A program that takes a hill by name documents every hill's numbers.
  if grep -qE -- '(^|[^A-Za-z0-9-])--hill([^A-Za-z0-9-]|$)' <<< "$options"; then
    rows="$(tr -s ' \t' ' ' <<< "$text" | sed -E 's/^ //; s/ $//')"
    while read -r row; do
      grep -qxF -- "$row" <<< "$rows" || fail "$name.1 lacks the hill row '$row'"
    done <<< "$hills"
  fi
done

exit "$failed"
