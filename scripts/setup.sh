#!/usr/bin/env bash
# Installs the Debian 12 packages that the build, the tests and the demo need,
# skipping what is present. Uses sudo when not root. Prints one line per group
# of packages as apt works through them.
#
# Nothing here starts a service: the MariaDB server comes as its programs only
# (mariadb-server-core: mariadbd, mariadb-install-db), without the
# mariadb-server package, whose system service would start and stay enabled on
# port 3306. The tests and the demo start a private server of their own
# (scripts/mariadb-server.sh). The client programs (mariadb, mariadb-admin,
# mariadb-dump) come from mariadb-client, which holds no service either.
#
#   scripts/setup.sh                             what the build, tests and demo need
#   QUILLMERE_BENCH_PEERS=1 scripts/setup.sh     also skeema and percona-toolkit (bench/)
#   QUILLMERE_PACKAGE_TEST=1 scripts/setup.sh    also debootstrap (the package's install test)
#   scripts/setup.sh --list                      print the packages, one a line, and install nothing
set -euo pipefail

# name|packages
groups=(
  "build tools|build-essential cmake ninja-build pkg-config"
  "Qt 6|qt6-base-dev libxkbcommon-dev"
  "ODBC and the MariaDB driver|unixodbc-dev unixodbc odbc-mariadb"
  "MariaDB server and client programs|mariadb-server-core mariadb-client-core mariadb-client"
  "test libraries|libgtest-dev libgmock-dev libcli11-dev nlohmann-json3-dev"
  "window tests and screenshots|xvfb xauth xdotool imagemagick xclip time"
  "package checks|desktop-file-utils appstream groff-base lintian"
)
if [[ "${QUILLMERE_BENCH_PEERS:-0}" == 1 ]]; then
  groups+=("benchmark peers|skeema percona-toolkit")
fi
if [[ "${QUILLMERE_PACKAGE_TEST:-0}" == 1 ]]; then
  groups+=("clean-root package test|debootstrap")
fi

if [[ "${1:-}" == --list ]]; then
  for group in "${groups[@]}"; do printf '%s\n' ${group#*|}; done
  exit 0
fi

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# The groups with something missing, and what is missing of each.
todo=()
for group in "${groups[@]}"; do
  missing=()
  for p in ${group#*|}; do
    installed "$p" || missing+=("$p")
  done
  if [[ ${#missing[@]} -gt 0 ]]; then todo+=("${group%%|*}|${missing[*]}"); fi
done
if [[ ${#todo[@]} -eq 0 ]]; then
  exit 0
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp /tmp/quillmere-setup.XXXXXX.log)
trap 'rm -f "$log"' EXIT

# step TEXT COMMAND...: one line, "TEXT ... done (N s)", or the command's
# output and a failure.
step() {
  local text=$1 start=$SECONDS
  shift
  printf '%s ... ' "$text" >&2
  if "$@" >"$log" 2>&1; then
    printf 'done (%d s)\n' $((SECONDS - start)) >&2
  else
    local status=$?
    printf 'failed\n' >&2
    cat "$log" >&2
    exit "$status"
  fi
}

echo "Installing the Debian packages Quillmere needs${sudo[*]:+ (with sudo)}:" >&2
step "  updating the package lists" "${sudo[@]}" apt-get update
for entry in "${todo[@]}"; do
  step "  ${entry%%|*}: ${entry#*|}" \
    "${sudo[@]}" apt-get install -y --no-install-recommends ${entry#*|}
done
