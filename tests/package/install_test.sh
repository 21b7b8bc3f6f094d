#!/usr/bin/env bash
# The Debian package installed the way a user installs it: `apt-get install
# ./quillmere_<version>_amd64.deb` on a clean Debian 12 root (debootstrap
# --variant=minbase bookworm from Debian's repository), which fetches what it
# Depends on. Then, inside that root: quillmere-cli --help and --version, its
# man page and bash completion, the window starting (offscreen), and a
# comparison of two databases on the test server (reached over 127.0.0.1; the
# root shares this machine's network), executed and compared again.
#
# Takes minutes the first time (debootstrap, downloads), about a minute after
# that: the base root and the downloaded packages are kept under
# BUILD/package-test. So it is not part of the ordinary run: it skips unless
# QUILLMERE_PACKAGE_TEST=1, and `cmake --build build --target check-package`
# runs it. Skips too (exit 77, with the reason) without root or sudo, without
# debootstrap, or when Debian's repository cannot be reached.
#
#   tests/package/install_test.sh BUILD_DIR VERSION
set -uo pipefail
build=$1 version=$2
skip() { echo "SKIPPED: $*"; exit 77; }

[[ "${QUILLMERE_PACKAGE_TEST:-0}" == 1 ]] ||
  skip "installing the package on a clean Debian 12 root takes minutes; run it with" \
       "\`cmake --build build --target check-package\` (or QUILLMERE_PACKAGE_TEST=1 ctest -L package)"
as_root=()
if [[ $(id -u) -ne 0 ]]; then
  sudo -n true 2>/dev/null || skip "debootstrap and chroot need root: run as root, or with sudo that asks no password"
  as_root=(sudo -n)
fi
command -v debootstrap >/dev/null || skip "debootstrap is not installed (QUILLMERE_PACKAGE_TEST=1 scripts/setup.sh)"
mirror=${QUILLMERE_DEBIAN_MIRROR:-http://deb.debian.org/debian}
if ! timeout 20 bash -c "exec 3<>/dev/tcp/deb.debian.org/80" 2>/dev/null && [[ -z "${QUILLMERE_DEBIAN_MIRROR:-}" ]]; then
  skip "Debian's repository (deb.debian.org) cannot be reached"
fi
# shellcheck disable=SC1090
. "${QUILLMERE_TEST_SERVER_FILE:?the test server fixture sets QUILLMERE_TEST_SERVER_FILE}"

cache=$build/package-test
base=$cache/bookworm
archives=$cache/archives
root=$cache/root
run() { "${as_root[@]}" "$@"; }
in_root() { run chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
step() { echo "== $* ($SECONDS s)"; }

# Nothing of this machine is bind-mounted into the root but the package
# cache: a root that is removed while something is still mounted in it would
# take the mounted files along, so removal waits until every mount is gone.
unmount_all() {
  local m
  for m in "$root/var/cache/apt/archives" "$root/proc" "$root/dev/pts"; do
    if mountpoint -q "$m" 2>/dev/null; then run umount "$m" || run umount -l "$m"; fi
  done
}
cleanup() {
  unmount_all
  if grep -qF " $root/" /proc/mounts || grep -qF " $root " /proc/mounts; then
    echo "something is still mounted under $root; leaving it in place" >&2
  else
    run rm -rf "$root"
  fi
  run rm -rf "$work"
}
work=$(mktemp -d /tmp/qm-package-install.XXXXXX)
trap cleanup EXIT
mkdir -p "$cache" "$archives/partial"

# 1. The clean base root, made once.
if [[ ! -f "$base/.quillmere-base-ready" ]]; then
  step "debootstrap --variant=minbase bookworm (once; kept in $base)"
  run rm -rf "$base"
  if ! run debootstrap --variant=minbase bookworm "$base" "$mirror" >"$work/debootstrap.log" 2>&1; then
    tail -20 "$work/debootstrap.log"
    if grep -qiE 'Failed getting release file|Temporary failure resolving|Could not resolve|unable to connect' "$work/debootstrap.log"; then
      skip "debootstrap could not fetch from $mirror"
    fi
    echo "FAIL: debootstrap failed"; exit 1
  fi
  run touch "$base/.quillmere-base-ready"
fi

# 2. A fresh copy of it for this run.
step "a fresh root from the base"
unmount_all
run rm -rf "$root"
run cp -a "$base" "$root"
run cp /etc/resolv.conf "$root/etc/resolv.conf"
# No service is started inside the root, whatever a package's scripts try.
printf '#!/bin/sh\nexit 101\n' | run tee "$root/usr/sbin/policy-rc.d" >/dev/null
run chmod 755 "$root/usr/sbin/policy-rc.d"
run mount -t proc proc "$root/proc"
run mount --bind "$archives" "$root/var/cache/apt/archives"

# 3. The package, made by CPack from this build, installed with apt.
step "cpack"
if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"; echo "FAIL: cpack failed"; exit 1
fi
deb=$work/out/quillmere_${version}_amd64.deb
[[ -f "$deb" ]] || { echo "FAIL: cpack made no $(basename "$deb")"; exit 1; }
run cp "$deb" "$root/tmp/"
step "apt-get install ./$(basename "$deb") (and man-db, to read its man pages)"
if ! in_root apt-get update >"$work/apt.log" 2>&1; then
  tail -20 "$work/apt.log"; skip "apt-get update inside the root could not reach the repository"
fi
if ! in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    "/tmp/$(basename "$deb")" man-db >>"$work/apt.log" 2>&1; then
  tail -40 "$work/apt.log"; echo "FAIL: the package does not install"; exit 1
fi
grep -E '^(Setting up|[0-9]+ upgraded)' "$work/apt.log" | grep -c '^Setting up' | sed 's/^/packages set up: /'

# 4. What the package gives its user.
step "quillmere-cli --help, --version"
help=$(in_root quillmere-cli --help 2>&1) || fail "quillmere-cli --help failed: $help"
grep -q 'compare' <<<"$help" || fail "quillmere-cli --help does not name compare: $help"
got=$(in_root quillmere-cli --version 2>&1)
[[ "$got" == "quillmere-cli $version" ]] || fail "quillmere-cli --version says [$got]"

step "man quillmere-cli, man quillmere"
for page in quillmere-cli quillmere; do
  text=$(in_root env MANPAGER=cat MANWIDTH=80 man "$page" 2>&1) || fail "man $page failed: $text"
  grep -q '^NAME' <<<"$text" || fail "man $page shows no NAME section: $(head -5 <<<"$text")"
done

step "bash completion from /usr/share/bash-completion/completions/quillmere-cli"
got=$(in_root bash -c '. /usr/share/bash-completion/completions/quillmere-cli
  COMP_WORDS=(quillmere-cli compare --so); COMP_CWORD=2; _quillmere_cli; echo "${COMPREPLY[*]}"' 2>&1)
[[ "$got" == "--source --source-database" ]] || fail "completing 'compare --so' gave [$got]"

step "the window starts (offscreen) and runs until stopped"
status=0
in_root env QT_QPA_PLATFORM=offscreen timeout 3 quillmere >"$work/window.log" 2>&1 || status=$?
[[ $status -eq 124 ]] || { cat "$work/window.log"; fail "quillmere ended with $status before it was stopped"; }

step "a comparison of two databases on the test server, from inside the root"
tag=qm_pkg_$$
mariadb --no-defaults --socket="$QM_SOCKET" -uroot <<SQL || fail "could not make the test databases"
CREATE DATABASE ${tag}_src; CREATE DATABASE ${tag}_dst;
CREATE TABLE ${tag}_src.customers (id int NOT NULL, name varchar(40) NOT NULL, PRIMARY KEY (id));
INSERT INTO ${tag}_src.customers VALUES (1, 'Ada'), (2, 'Bob');
CREATE TABLE ${tag}_dst.customers (id int NOT NULL, PRIMARY KEY (id));
SQL
conn() { echo "DRIVER={MariaDB Unicode};SERVER=127.0.0.1;PORT=$QM_PORT;UID=root;PWD=;DATABASE=$1;"; }
status=0
script=$(in_root quillmere-cli compare --quiet --source "$(conn "${tag}_src")" --destination "$(conn "${tag}_dst")" \
  --all-primary-keys 2>"$work/compare.err") || status=$?
[[ $status -eq 1 ]] || { cat "$work/compare.err"; fail "the comparison exited $status, not 1 (differences found)"; }
grep -q 'ALTER TABLE `customers`' <<<"$script" || fail "the script does not alter customers: $script"
grep -q "Quillmere $version" <<<"$script" || fail "the script's header does not name version $version"
status=0
in_root quillmere-cli compare --quiet --source "$(conn "${tag}_src")" --destination "$(conn "${tag}_dst")" \
  --all-primary-keys --execute >/dev/null 2>"$work/execute.err" || status=$?
[[ $status -eq 1 ]] || { cat "$work/execute.err"; fail "compare --execute exited $status"; }
status=0
in_root quillmere-cli compare --quiet --source "$(conn "${tag}_src")" --destination "$(conn "${tag}_dst")" \
  --all-primary-keys >/dev/null 2>"$work/again.err" || status=$?
[[ $status -eq 0 ]] || { cat "$work/again.err"; fail "after --execute the databases still differ (exit $status)"; }
mariadb --no-defaults --socket="$QM_SOCKET" -uroot -e "DROP DATABASE ${tag}_src; DROP DATABASE ${tag}_dst;" || true

step "no service was installed"
units=$(in_root sh -c 'ls /lib/systemd/system /etc/init.d 2>/dev/null' | grep -iE 'mariadb|mysql' || true)
[[ -z "$units" ]] || fail "service files of MariaDB in the root: $units"

step "done"
if (( failures > 0 )); then exit 1; fi
echo "the package installs on a clean Debian 12 root and works there"
