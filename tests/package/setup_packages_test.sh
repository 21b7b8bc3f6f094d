#!/usr/bin/env bash
# What scripts/setup.sh installs leaves the machine's services as they were:
# no package it names ships a systemd unit or an init script (the
# mariadb-server package would: a system MariaDB on port 3306), and the
# private server's programs are where scripts/mariadb-server.sh looks.
#
#   tests/package/setup_packages_test.sh SOURCE_DIR
set -uo pipefail
src=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

packages=$(QUILLMERE_BENCH_PEERS=1 QUILLMERE_PACKAGE_TEST=1 "$src/scripts/setup.sh" --list) ||
  { echo "FAIL: scripts/setup.sh --list failed"; exit 1; }
grep -qx mariadb-server <<<"$packages" && fail "scripts/setup.sh installs mariadb-server, which starts a system service"
checked=0
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || continue
  checked=$((checked + 1))
  services=$(dpkg -L "$p" | grep -E '^(/usr)?/lib/systemd/system/[^/]+\.(service|socket)$|^/etc/init\.d/.' || true)
  [[ -z "$services" ]] || fail "$p ships services: $(echo $services)"
done

# The programs the private server is started and stopped with.
for program in mariadbd mariadb-install-db mariadb-admin mariadb; do
  owner=$(dpkg -S "$(command -v "$program" || echo "/usr/sbin/$program")" 2>/dev/null | cut -d: -f1)
  grep -qx "$owner" <<<"$packages" || fail "$program comes from ${owner:-no package}, which scripts/setup.sh does not install"
done

if (( failures > 0 )); then exit 1; fi
echo "setup: $checked installed packages of scripts/setup.sh, none with a service"
