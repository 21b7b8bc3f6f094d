#!/usr/bin/env bash
# A throwaway MariaDB server for the demo and the tests.
#
#   scripts/mariadb-server.sh start DIR   start a server with its data in DIR/data,
#                                         listening on 127.0.0.1 (a free port) and
#                                         DIR/mysqld.sock; writes DIR/server.env
#   scripts/mariadb-server.sh stop DIR    stop it by its PID and remove DIR
#
# DIR/server.env holds shell assignments: QM_PORT, QM_SOCKET, QM_PID, QM_DRIVER.
# QM_SERVER_OPTIONS, when set, holds more mariadbd options (split at blanks),
# e.g. QM_SERVER_OPTIONS="--ssl-ca=/x/ca.pem --ssl-cert=/x/server.pem --ssl-key=/x/server.key".
# root may log in without a password, over TCP and the socket; the server is
# reachable from this machine only.
set -euo pipefail

cmd=${1:-}
dir=${2:-}
if [[ -z "$cmd" || -z "$dir" ]]; then
  echo "usage: $0 start|stop DIR" >&2
  exit 2
fi

find_bin() {
  local name
  for name in "$@"; do
    if command -v "$name" >/dev/null 2>&1; then command -v "$name"; return 0; fi
    if [[ -x "/usr/sbin/$name" ]]; then echo "/usr/sbin/$name"; return 0; fi
  done
  echo "missing: $* (the packages mariadb-server-core and mariadb-client hold them; run scripts/setup.sh)" >&2
  return 1
}

driver_path() {
  local p
  p=$(dpkg -L odbc-mariadb 2>/dev/null | grep '/libmaodbc\.so$' | head -n1 || true)
  if [[ -z "$p" ]]; then p="MariaDB Unicode"; fi
  echo "$p"
}

port_free() {
  ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

start() {
  local mariadbd install_db admin user_args=() extra_args=()
  mariadbd=$(find_bin mariadbd mysqld)
  install_db=$(find_bin mariadb-install-db mysql_install_db)
  admin=$(find_bin mariadb-admin mysqladmin)
  if [[ $(id -u) -eq 0 ]]; then user_args=(--user=root); fi
  read -r -a extra_args <<<"${QM_SERVER_OPTIONS:-}"

  if [[ -f "$dir/server.env" ]]; then
    # shellcheck disable=SC1091
    . "$dir/server.env"
    if kill -0 "$QM_PID" 2>/dev/null; then
      echo "already running: $dir (pid $QM_PID)" >&2
      return 0
    fi
  fi
  rm -rf "$dir"
  # A private tmpdir: the server's internal temporary tables must not share
  # /tmp with anything that cleans it.
  mkdir -p "$dir/data" "$dir/tmp"
  dir=$(cd "$dir" && pwd)

  # The bootstrap server of install-db keeps its temporary tables there too
  # (it takes TMPDIR when given no --tmpdir).
  TMPDIR="$dir/tmp" "$install_db" --no-defaults "${user_args[@]}" --datadir="$dir/data" \
      --auth-root-authentication-method=normal --skip-test-db --force \
      >"$dir/install.log" 2>&1 || { cat "$dir/install.log" >&2; return 1; }

  local attempt port pid=""
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    port=$(( 20000 + (RANDOM * 32768 + RANDOM) % 30000 ))
    port_free "$port" || continue
    setsid "$mariadbd" --no-defaults "${user_args[@]}" --datadir="$dir/data" \
        --socket="$dir/mysqld.sock" --port="$port" --bind-address=127.0.0.1 --tmpdir="$dir/tmp" \
        --skip-name-resolve --pid-file="$dir/mysqld.pid" --log-error="$dir/mysqld.err" \
        --skip-log-bin --innodb-buffer-pool-size=256M --innodb-log-file-size=256M \
        --innodb-flush-log-at-trx-commit=2 --max-connections=500 \
        --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci "${extra_args[@]}" \
        </dev/null >/dev/null 2>&1 &
    pid=$!
    local i
    for i in $(seq 1 400); do
      if "$admin" --no-defaults --socket="$dir/mysqld.sock" -uroot ping >/dev/null 2>&1; then
        # Written whole, then renamed, so a reader never sees half of it.
        cat >"$dir/server.env.tmp" <<EOF
QM_PORT=$port
QM_SOCKET=$dir/mysqld.sock
QM_PID=$pid
QM_DRIVER="$(driver_path)"
EOF
        mv "$dir/server.env.tmp" "$dir/server.env"
        echo "MariaDB ready on 127.0.0.1:$port and $dir/mysqld.sock (pid $pid)" >&2
        return 0
      fi
      if ! kill -0 "$pid" 2>/dev/null; then break; fi
      sleep 0.05
    done
    # Did not come up (most likely the port was taken meanwhile): try another.
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  echo "the MariaDB server did not start; its log:" >&2
  cat "$dir/mysqld.err" >&2 || true
  return 1
}

stop() {
  QM_PID=""
  if [[ -f "$dir/server.env" ]]; then
    # shellcheck disable=SC1091
    . "$dir/server.env"
  fi
  # Interrupted during start: the server's own pid file still names it.
  if [[ -z "$QM_PID" && -f "$dir/mysqld.pid" ]]; then QM_PID=$(cat "$dir/mysqld.pid"); fi
  if [[ -z "$QM_PID" ]]; then rm -rf "$dir"; return 0; fi
  if kill -0 "$QM_PID" 2>/dev/null; then
    kill "$QM_PID"
    local i
    for i in $(seq 1 600); do
      kill -0 "$QM_PID" 2>/dev/null || break
      sleep 0.05
    done
    if kill -0 "$QM_PID" 2>/dev/null; then kill -9 "$QM_PID" 2>/dev/null || true; fi
  fi
  rm -rf "$dir"
}

case "$cmd" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
