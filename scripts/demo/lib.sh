# shellcheck shell=bash
# Pieces of the demo shared by scripts/demo.sh and scripts/demo/check.sh.
# Source it from bash; it defines functions only and starts nothing.

# The two data sources the demo writes. The names say which side each is for.
DEMO_SOURCE_DSN=quillmere-demo-source
DEMO_DESTINATION_DSN=quillmere-demo-destination
DEMO_SOURCE_DB=shop_dev
DEMO_DESTINATION_DB=shop_prod

demo_sql_dir() {
  cd "$(dirname "${BASH_SOURCE[0]}")" && pwd
}

# demo_mariadb SOCKET [mariadb options...]: the mariadb client on the private
# server as root, reading no option files of the machine's own.
demo_mariadb() {
  local socket=$1
  shift
  mariadb --no-defaults --socket="$socket" -uroot --default-character-set=utf8mb4 "$@"
}

# demo_load_databases SOCKET: (re)creates shop_prod (version 1) and shop_dev
# (version 2) from the SQL files beside this one. Each file drops its database
# first, so loading again starts fresh. --comments keeps the comments in the
# routine bodies, which the client would otherwise strip. Fails, with the
# client's message on stderr, when a statement fails.
demo_load_databases() {
  local socket=$1 dir file
  dir=$(demo_sql_dir)
  for file in shop_v1.sql shop_v2.sql; do
    demo_mariadb "$socket" --comments --batch <"$dir/$file" >/dev/null || {
      echo "loading $dir/$file failed" >&2
      return 1
    }
  done
}

# demo_write_odbc_ini FILE DRIVER PORT: writes the private data-source file
# with the two demo DSNs, the driver given by its full path (so nothing of
# odbcinst.ini is needed: a DSN naming the driver "MariaDB Unicode" fails with
# IM002 as soon as ODBCSYSINI points elsewhere) and the server's TCP port.
demo_write_odbc_ini() {
  local file=$1 driver=$2 port=$3
  mkdir -p "$(dirname "$file")"
  cat >"$file" <<EOF
; Data sources of the Quillmere demo, written by scripts/demo.sh for its
; private MariaDB server (root without a password, 127.0.0.1 only). Rewritten
; on every run; the server is gone when the demo ends.

[$DEMO_SOURCE_DSN]
Description=Quillmere demo SOURCE: $DEMO_SOURCE_DB, the development database (version 2)
Driver=$driver
SERVER=127.0.0.1
PORT=$port
UID=root
PWD=
DATABASE=$DEMO_SOURCE_DB
CHARSET=utf8mb4

[$DEMO_DESTINATION_DSN]
Description=Quillmere demo DESTINATION: $DEMO_DESTINATION_DB, the production database (version 1)
Driver=$driver
SERVER=127.0.0.1
PORT=$port
UID=root
PWD=
DATABASE=$DEMO_DESTINATION_DB
CHARSET=utf8mb4
EOF
}

# demo_dsn_database DSN: prints the current database of a fresh connection
# through the data source (ODBCINI must name the demo's file). Fails with
# isql's message when the data source does not connect. isql keeps a history
# in $HOME/.isql_history, even in batch mode: it gets a throwaway home, so the
# user's stays as it was.
demo_dsn_database() {
  local dsn=$1 out isql_home status=0
  isql_home=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-isql.XXXXXX")
  out=$(echo "SELECT DATABASE();" | HOME=$isql_home isql -b -d, -x0x09 "$dsn" 2>&1) || status=$?
  rm -rf "$isql_home"
  if [[ $status -ne 0 ]]; then
    echo "$out" >&2
    return 1
  fi
  # isql -b prints the rows only; an error shows up as a [SQLSTATE] line.
  if grep -q '^\[' <<<"$out"; then
    echo "$out" >&2
    return 1
  fi
  printf '%s\n' "$out" | tr -d '\r' | sed -n '1p'
}
