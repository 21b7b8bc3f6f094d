#!/usr/bin/env bash
# Makes the private home the tests run with (tests/CMakeLists.txt sets HOME,
# XDG_*_HOME, ODBCINI, ODBCSYSINI and MYSQL_HISTFILE to it), empty but for a
# copy of the machine's odbcinst.ini, so that a connection string naming
# {MariaDB Unicode} finds the driver as it does outside the tests.
#
#   tests/support/make-test-home.sh DIR
set -euo pipefail
dir=${1:?usage: $0 DIR}
rm -rf "$dir"
mkdir -p "$dir/home" "$dir/config" "$dir/data" "$dir/cache" "$dir/odbc"
sysini=$(env -u ODBCSYSINI -u ODBCINI odbcinst -j 2>/dev/null | sed -n 's/^DRIVERS[.]*: //p' || true)
if [[ -z "$sysini" || ! -f "$sysini" ]]; then sysini=/etc/odbcinst.ini; fi
if [[ -f "$sysini" ]]; then cp "$sysini" "$dir/odbc/odbcinst.ini"; else : >"$dir/odbc/odbcinst.ini"; fi
: >"$dir/odbc/odbc.ini"
: >"$dir/home/.odbc.ini"
chmod 600 "$dir/home/.odbc.ini"
echo "test home: $dir"
