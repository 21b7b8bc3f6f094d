# shellcheck shell=bash
# What the data benchmarks share: private servers and relays for the run and
# the small timing helpers. Sourced by the scripts of this folder with `root`
# and `work` set.

# Everything started here, ended by its PID (servers through
# scripts/mariadb-server.sh stop) when the script exits.
bench_servers=()
bench_pids=()
bench_cleanup() {
  local pid dir
  for pid in "${bench_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for dir in "${bench_servers[@]}"; do "$root/scripts/mariadb-server.sh" stop "$dir"; done
}

# Starts a private MariaDB under $work/NAME (127.0.0.1 and a unix socket;
# stopped when the script exits), records its port in port[NAME] and sets
# QM_DRIVER.
declare -A port
start_named_server() {
  mkdir -p "$work"
  work=$(cd "$work" && pwd)
  bench_servers+=("$work/$1")
  trap bench_cleanup EXIT
  "$root/scripts/mariadb-server.sh" start "$work/$1"
  # shellcheck disable=SC1091
  . "$work/$1/server.env"
  port[$1]=$QM_PORT
}

# Starts the private MariaDB under $work/server and sets `client` (the mariadb
# client over TCP) and `conn` (the ODBC connection string) for it.
start_bench_server() {
  start_named_server server
  server=$work/server
  client=(mariadb --no-defaults --protocol=TCP -h127.0.0.1 -P"$QM_PORT" -uroot)
  conn="DRIVER={$QM_DRIVER};SERVER=127.0.0.1;PORT=$QM_PORT;UID=root;PWD=;"
}

# Starts RELAY_BIN (delay_relay) in front of 127.0.0.1:PORT, holding every
# byte DELAY_US microseconds each way (ended when the script exits), and sets
# relay_port to the port it listens on: start_relay RELAY_BIN PORT DELAY_US.
start_relay() {
  local file pid
  file=$(mktemp "$work/relay.XXXXXX")
  "$1" "$2" "$3" >"$file" &
  pid=$!
  bench_pids+=("$pid")
  until [[ -s "$file" ]]; do
    kill -0 "$pid" 2>/dev/null || { echo "delay_relay $2 $3 did not start" >&2; return 1; }
    sleep 0.01
  done
  relay_port=$(head -n1 "$file")
  rm -f "$file"
}

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }
# The value of KEY=VALUE in a line of figures: field KEY LINE.
# KEY stands at the start or after a blank: `bytes` is not `source_bytes`.
field() { sed -n "s/\(^\|.* \)$1=\([^ ]*\).*/\2/p" <<<"$2"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
