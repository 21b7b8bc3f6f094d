# What the data benchmarks share: a private server for the run and the small
# timing helpers. Sourced by run.sh and sync.sh with `root` and `work` set.

# Starts the private MariaDB under $work/server (stopped when the script
# exits) and sets `client` (the mariadb client over TCP) and `conn` (the ODBC
# connection string) for it.
start_bench_server() {
  mkdir -p "$work"
  work=$(cd "$work" && pwd)
  server=$work/server
  "$root/scripts/mariadb-server.sh" start "$server"
  trap '"$root/scripts/mariadb-server.sh" stop "$server"' EXIT
  # shellcheck disable=SC1091
  . "$server/server.env"
  client=(mariadb --no-defaults --protocol=TCP -h127.0.0.1 -P"$QM_PORT" -uroot)
  conn="DRIVER={$QM_DRIVER};SERVER=127.0.0.1;PORT=$QM_PORT;UID=root;PWD=;"
}

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }
# The value of KEY=VALUE in a line of figures: field KEY LINE.
field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$2"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
