#!/usr/bin/env bash
# make test-fresh: the committed tree, cloned afresh, builds and passes every
# test on a Debian root made from nothing but the packages of its list.
#
#   fresh.sh SOURCE_DIR WORK_DIR GROUP...
#
# The commit is HEAD, or the branch or tag SKIRMOND_FRESH_COMMIT names. Two
# roots are made with mmdebstrap (variant apt: the essential packages and
# apt), each with git and without recommended packages, from the Debian
# sources the machine's own apt uses: one of the commit's group `battle`
# alone, where `make battle` must pass, and one of the named groups of the
# commit's list, where `make battle` and then `make test` must pass, with
# SKIRMOND_REQUIRE_ALL=1 and SKIRMOND_REQUIRE_WARRIORS=1: a part left out or
# a test skipped for a package missing from the list fails the run.
#
# A root is kept under SKIRMOND_FRESH_CACHE (~/.cache/skirmond/fresh-roots)
# by the hash of what went into it, so that the next run with the same list
# starts at once. Each run lays a scratch layer over it in WORK_DIR and, in
# namespaces of its own with no network but loopback, clones the commit from
# a bundle with the root's git. The warriors folder (SOURCE_DIR/../shared, or
# the folder above SKIRMOND_WARRIORS_DIR) is mounted read-only beside the
# clone, as ../shared. Runs as root.
set -euo pipefail

say() { echo "make test-fresh: $*"; }
fail() { echo "make test-fresh: $*" >&2; exit 1; }

# The Debian sources of the machine's apt for its own release (bookworm where
# the machine is not Debian), so that a root gets the packages, and versions,
# the machine gets.
find_sources() {
  suite=bookworm
  if [ -r /etc/os-release ] && [ "$(. /etc/os-release && echo "${ID:-}")" = debian ]; then
    suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  fi
  sources=()
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] && grep -Eq "^[^#]*(debian|Debian).*\b$suite\b|^Suites:.*\b$suite\b" "$file" &&
      grep -Eq '^[^#]*(deb\.debian\.org|/debian)' "$file" && sources+=("$file")
  done
  [ ${#sources[@]} -gt 0 ] || sources=("deb http://deb.debian.org/debian $suite main")
}

# make_root PACKAGES: sets root to the cached root holding PACKAGES (one a
# line), made first when there is none, and made to how long that took.
make_root() {
  local packages="$1" key partial log begin
  key=$({ echo "variant apt, no recommends, $suite"; echo "$packages"
          for s in "${sources[@]}"; do if [ -f "$s" ]; then cat "$s"; else echo "$s"; fi; done; } |
        sha256sum | cut -c1-16)
  root="$cache/root-$key"
  if [ -d "$root" ]; then
    made="cached"
    touch "$root"
    return
  fi
  say "making a Debian $suite root of $(echo "$packages" | paste -sd' ') and what they depend on"
  mkdir -p "$cache"
  partial="$cache/partial-$key-$$"
  log="$partial.log"
  begin=$SECONDS
  if ! mmdebstrap --variant=apt --mode=root --include="$(echo "$packages" | paste -sd,)" \
      --customize-hook='rm -f "$1/etc/resolv.conf"' \
      "$suite" "$partial" "${sources[@]}" < /dev/null > "$log" 2>&1; then
    tail -n 30 "$log" >&2
    rm -rf "$partial" "$log"
    fail "mmdebstrap could not make the root"
  fi
  rm -f "$log"
  echo "$packages" > "$partial/.skirmond-fresh-packages"
  mv "$partial" "$root"
  made="made in $((SECONDS - begin)) s"
  say "root-$key $made"
  # Only the four roots used last are kept.
  ls -dt "$cache"/root-* 2> /dev/null | tail -n +5 | xargs -r rm -rf
}

# Inside new mount, network, host name and process namespaces: loopback up,
# the machine named skirmond-fresh, the root under a scratch layer (a copy
# where overlays cannot be mounted), /proc, /dev, /sys, the warriors
# read-only, then the clone and the commands. Every process of the run ends
# with it.
inside=$(cat <<'EOF'
set -euo pipefail
root="$1" scratch="$2" shared="$3" bundle="$4" commit="$5" jobs="$6" commands="$7"
top="$scratch/root"
ip link set lo up
hostname skirmond-fresh
if ! mount -t overlay overlay -o "lowerdir=$root,upperdir=$scratch/upper,workdir=$scratch/overlay-work" "$top" 2> /dev/null; then
  cp -a "$root/." "$top/"
fi
# The machine's own name resolves, as on any installed Debian.
echo skirmond-fresh > "$top/etc/hostname"
printf '127.0.0.1\tlocalhost\n127.0.1.1\tskirmond-fresh\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' > "$top/etc/hosts"
mount -t proc proc "$top/proc"
mount --rbind /dev "$top/dev"
mount -t tmpfs -o mode=1777 tmpfs "$top/dev/shm"
mount --rbind /sys "$top/sys"
mkdir -p "$top/src/shared"
mount --bind "$shared" "$top/src/shared"
mount -o remount,bind,ro "$top/src/shared"
cp "$bundle" "$top/src/head.bundle"
exec chroot "$top" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb JOBS="$jobs" COMMIT="$commit" \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /bin/bash -c "
    set -e
    cd /src
    git clone -q --no-checkout head.bundle skirmond
    cd skirmond
    git -c advice.detachedHead=false checkout -q --detach \"\$COMMIT\"
    $commands"
EOF
)

# run_in NAME WHAT COMMANDS: the commands in a fresh clone on the root, with
# the scratch layer in WORK_DIR/NAME; sets elapsed.
run_in() {
  local scratch="$work/$1" what="$2" begin status=0
  shift 2
  mkdir -p "$scratch/upper" "$scratch/overlay-work" "$scratch/root"
  begin=$SECONDS
  unshare --mount --net --uts --pid --fork --kill-child bash -c "$inside" inside \
    "$root" "$scratch" "$shared" "$work/head.bundle" "$commit" "$jobs" "$1" || status=$?
  elapsed=$((SECONDS - begin))
  [ "$status" = 0 ] || fail "$what failed (status $status) after $elapsed s on a root of: $(paste -sd' ' "$root/.skirmond-fresh-packages")"
}

main() {
  [ $# -ge 3 ] || { echo "usage: $0 SOURCE_DIR WORK_DIR GROUP..." >&2; exit 2; }
  source_dir=$(cd "$1" && pwd)
  mkdir -p "$2"
  work=$(cd "$2" && pwd)
  shift 2
  local started=$SECONDS
  [ "$(id -u)" = 0 ] || fail "it makes a root, mounts and chroots, so it runs as root (sudo make test-fresh)"
  "$source_dir/packages/debian.sh" install --for "make test-fresh" fresh
  local warriors="${SKIRMOND_WARRIORS_DIR:-$source_dir/../shared/warriors}"
  [ -d "$warriors" ] || fail "no warriors folder at $warriors: the tests require it here"
  shared=$(cd "$warriors/.." && pwd)
  cache="${SKIRMOND_FRESH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/skirmond/fresh-roots}"
  jobs="${JOBS:-$(nproc)}"

  local rev="${SKIRMOND_FRESH_COMMIT:-HEAD}"
  commit=$(git -C "$source_dir" rev-parse --verify "$rev^{commit}") || fail "no commit $rev"
  [ "$rev" != HEAD ] || [ -z "$(git -C "$source_dir" status --porcelain --untracked-files=no)" ] ||
    say "the tree has uncommitted changes, which are not tested: only commit ${commit:0:12} is"
  rm -rf "$work"
  mkdir -p "$work"
  git -C "$source_dir" show "$commit:packages/debian.txt" > "$work/debian.txt"
  git -C "$source_dir" bundle create "$work/head.bundle" "$rev" 2> /dev/null ||
    fail "$rev is not a branch, a tag or HEAD, which a bundle needs"
  local battle_packages test_packages
  battle_packages=$({ SKIRMOND_PACKAGE_LIST="$work/debian.txt" "$source_dir/packages/debian.sh" list battle
                      echo git; } | sort -u)
  test_packages=$({ SKIRMOND_PACKAGE_LIST="$work/debian.txt" "$source_dir/packages/debian.sh" list "$@"
                    echo git; } | sort -u)
  find_sources

  make_root "$battle_packages"
  local battle_made="$made"
  say "commit ${commit:0:12} on a root of $(echo "$battle_packages" | paste -sd' '), with no network: make battle"
  run_in battle "make battle" 'echo "+ make battle"; make battle'
  local battle_elapsed=$elapsed

  make_root "$test_packages"
  local test_made="$made"
  say "commit ${commit:0:12} on a root of the groups $* and git, with no network: make battle, then make test"
  run_in test "make battle and make test" 'echo "+ make battle"; make battle; echo "+ make test"; SKIRMOND_REQUIRE_ALL=1 SKIRMOND_REQUIRE_WARRIORS=1 make test'
  say "passed in $((SECONDS - started)) s: make battle on the battle root in $battle_elapsed s (root $battle_made);" \
      "make battle and make test in $elapsed s (root $test_made) on a root of: $(echo "$test_packages" | paste -sd' ')"
}

main "$@"
