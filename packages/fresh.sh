#!/usr/bin/env bash
# make test-fresh: the committed tree, cloned afresh, builds and passes every
# test on a Debian root made from nothing but the packages of the list.
#
#   fresh.sh SOURCE_DIR WORK_DIR GROUP...
#
# The root is made with mmdebstrap (variant apt: the essential packages and
# apt) from the packages of the named groups of packages/debian.txt and git,
# without their recommended packages, from the Debian sources the machine's
# own apt uses, and kept under SKIRMOND_FRESH_CACHE
# (~/.cache/skirmond/fresh-roots) by the hash of what went into it, so that
# the next run with the same list starts at once. Each run lays a scratch
# layer over it in WORK_DIR and, in namespaces of its own with no network but
# loopback, clones HEAD from a bundle with the root's git, then runs
# `make battle` and `make test` with SKIRMOND_REQUIRE_ALL=1 and
# SKIRMOND_REQUIRE_WARRIORS=1: a part left out or a test skipped for a
# package missing from the list fails the run. The warriors folder
# (SOURCE_DIR/../shared, or the folder above SKIRMOND_WARRIORS_DIR) is
# mounted read-only beside the clone, as ../shared. Runs as root.
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: $0 SOURCE_DIR WORK_DIR GROUP..." >&2; exit 2; }
source_dir=$(cd "$1" && pwd)
work="$2"
shift 2
groups=("$@")
started=$SECONDS
say() { echo "make test-fresh: $*"; }
fail() { echo "make test-fresh: $*" >&2; exit 1; }

[ "$(id -u)" = 0 ] || fail "it makes a root, mounts and chroots, so it runs as root (sudo make test-fresh)"
"$source_dir/packages/debian.sh" install --for "make test-fresh" fresh
warriors="${SKIRMOND_WARRIORS_DIR:-$source_dir/../shared/warriors}"
[ -d "$warriors" ] || fail "no warriors folder at $warriors: the tests require it here"
shared=$(cd "$warriors/.." && pwd)

# What goes into the root, and the sources it comes from: the Debian sources
# of the machine's apt for its own release (bookworm where the machine is not
# Debian), so that the root gets the packages, and versions, the machine gets.
packages=$({ "$source_dir/packages/debian.sh" list "${groups[@]}"; echo git; } | sort -u)
suite=bookworm
if [ -r /etc/os-release ] && [ "$(. /etc/os-release && echo "${ID:-}")" = debian ]; then
  suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
fi
sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -f "$file" ] && grep -Eq "^[^#]*(debian|Debian).*\b$suite\b|^Suites:.*\b$suite\b" "$file" &&
    grep -Eq '^[^#]*(deb\.debian\.org|/debian)' "$file" && sources+=("$file")
done
[ ${#sources[@]} -gt 0 ] || sources=("deb http://deb.debian.org/debian $suite main")
key=$({ echo "variant apt, no recommends, $suite"; echo "$packages";
        for s in "${sources[@]}"; do if [ -f "$s" ]; then cat "$s"; else echo "$s"; fi; done; } |
      sha256sum | cut -c1-16)
cache="${SKIRMOND_FRESH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/skirmond/fresh-roots}"
root="$cache/root-$key"

if [ -d "$root" ]; then
  say "the root of these packages is made already ($root)"
  made="cached"
else
  say "making a Debian $suite root of $(echo "$packages" | wc -l) packages and what they depend on, into $root"
  mkdir -p "$cache"
  partial="$cache/partial-$key-$$"
  trap 'rm -rf "$partial"' EXIT
  begin=$SECONDS
  if ! mmdebstrap --variant=apt --mode=root --include="$(echo "$packages" | paste -sd,)" \
      --customize-hook='rm -f "$1/etc/resolv.conf"' \
      "$suite" "$partial" "${sources[@]}" < /dev/null > "$cache/partial-$key-$$.log" 2>&1; then
    tail -n 30 "$cache/partial-$key-$$.log" >&2
    rm -f "$cache/partial-$key-$$.log"
    fail "mmdebstrap could not make the root"
  fi
  rm -f "$cache/partial-$key-$$.log"
  echo "$packages" > "$partial/.skirmond-fresh-packages"
  mv "$partial" "$root"
  trap - EXIT
  made="made in $((SECONDS - begin)) s"
  say "root $made"
  # Only the three roots used last are kept.
  ls -dt "$cache"/root-* 2> /dev/null | tail -n +4 | xargs -r rm -rf
fi
touch "$root"

# The committed tree as a bundle of HEAD, cloned inside by the root's git.
commit=$(git -C "$source_dir" rev-parse HEAD)
[ -z "$(git -C "$source_dir" status --porcelain --untracked-files=no)" ] ||
  say "the tree has uncommitted changes, which are not tested: only commit ${commit:0:12} is"
rm -rf "$work"
mkdir -p "$work/upper" "$work/overlay-work" "$work/root"
git -C "$source_dir" bundle create "$work/head.bundle" HEAD 2> /dev/null
jobs="${JOBS:-$(nproc)}"

# Inside new mount, network, host name and process namespaces: loopback up,
# the machine named skirmond-fresh, the root under a scratch layer (a copy
# where overlays cannot be mounted), /proc, /dev, /sys, the warriors
# read-only, then the clone and the two commands. Every process of the run
# ends with it.
inside=$(cat <<'EOF'
set -euo pipefail
root="$1" work="$2" shared="$3" jobs="$4"
top="$work/root"
ip link set lo up
hostname skirmond-fresh
if ! mount -t overlay overlay -o "lowerdir=$root,upperdir=$work/upper,workdir=$work/overlay-work" "$top" 2> /dev/null; then
  cp -a "$root/." "$top/"
fi
# A machine's own name resolves, as on any installed Debian.
echo skirmond-fresh > "$top/etc/hostname"
printf '127.0.0.1\tlocalhost\n127.0.1.1\tskirmond-fresh\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' > "$top/etc/hosts"
mount -t proc proc "$top/proc"
mount --rbind /dev "$top/dev"
mount -t tmpfs -o mode=1777 tmpfs "$top/dev/shm"
mount --rbind /sys "$top/sys"
mkdir -p "$top/src/shared"
mount --bind "$shared" "$top/src/shared"
mount -o remount,bind,ro "$top/src/shared"
cp "$work/head.bundle" "$top/src/head.bundle"
exec chroot "$top" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb JOBS="$jobs" \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /bin/bash -c '
    set -e
    cd /src
    git -c advice.detachedHead=false clone -q head.bundle skirmond
    cd skirmond
    echo "+ make battle"
    make battle
    echo "+ make test"
    SKIRMOND_REQUIRE_ALL=1 SKIRMOND_REQUIRE_WARRIORS=1 make test'
EOF
)
say "commit ${commit:0:12} cloned into the root, with no network: make battle, then make test"
begin=$SECONDS
status=0
unshare --mount --net --uts --pid --fork --kill-child bash -c "$inside" inside "$root" "$(cd "$work" && pwd)" "$shared" "$jobs" || status=$?
elapsed=$((SECONDS - begin))
if [ "$status" != 0 ]; then
  fail "failed (status $status) after $elapsed s; the root's packages: $(echo "$packages" | paste -sd' ')"
fi
say "passed: make battle and make test in $elapsed s (root $made; $((SECONDS - started)) s in all) on a root of: $(echo "$packages" | paste -sd' ')"
