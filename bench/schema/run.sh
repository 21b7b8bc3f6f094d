#!/usr/bin/env bash
# The schema benchmark, in one run on one private server:
#   1. generate and load two databases (source and destination) that differ in
#      about one object in ten;
#   2. the floor: the reads any comparison must make (the table listing and one
#      SHOW CREATE TABLE per table) through the mariadb client, one session per
#      side, the sides one after the other and both at once;
#   3. the comparison pipeline (schema_bench_compare), over the unix socket and
#      over TCP, by the complete rules beside the classic ones, and through a
#      delay line (delay_relay.py, a TCP relay on
#      127.0.0.1 that adds a fixed round trip);
#   4. skeema diff from a skeema workspace of the source against the
#      destination;
# and prints the times (best of QM_BENCH_RUNS), the ratios and peak memory.
#
#   bench/schema/run.sh GENERATOR COMPARER [WORKDIR]
#
# QM_BENCH_TABLES, QM_BENCH_VIEWS, QM_BENCH_PROCEDURES, QM_BENCH_TRIGGERS and
# QM_BENCH_RUNS change the sizes (2000, 100, 100, 50) and the runs (3).
# QM_BENCH_CLI names a built quillmere-cli to time as well, a whole run of the
# command line per try (connecting, comparing, writing the script).
# QM_BENCH_BASELINE names another schema_bench_compare (built from an earlier
# commit, say) to time beside COMPARER on the same server and data.
# QM_BENCH_DELAY_MS is the round trip the delay line adds (10; 0 leaves the
# delay case out), QM_BENCH_DELAY_RUNS its runs (1). QM_BENCH_SKEEMA=0 leaves
# skeema out (it is left out anyway when not installed); QM_BENCH_SKEEMA_DELAY=1
# runs skeema diff through the delay line too.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
generator=${1:?generator}
comparer=${2:?comparer}
work=${3:-$(mktemp -d /tmp/qm-bench-schema.XXXXXX)}
tables=${QM_BENCH_TABLES:-2000}
views=${QM_BENCH_VIEWS:-100}
procedures=${QM_BENCH_PROCEDURES:-100}
triggers=${QM_BENCH_TRIGGERS:-50}
runs=${QM_BENCH_RUNS:-3}
delay_ms=${QM_BENCH_DELAY_MS:-10}
delay_runs=${QM_BENCH_DELAY_RUNS:-1}
baseline=${QM_BENCH_BASELINE:-}
with_skeema=${QM_BENCH_SKEEMA:-1}
if ! command -v skeema >/dev/null 2>&1; then with_skeema=0; fi
src=qm_bench_source
dst=qm_bench_destination

mkdir -p "$work"
work=$(cd "$work" && pwd)
server="$work/server"
"$root/scripts/mariadb-server.sh" start "$server"
relay_pid=""
cleanup() {
  if [[ -n "$relay_pid" ]]; then kill "$relay_pid" 2>/dev/null || true; fi
  "$root/scripts/mariadb-server.sh" stop "$server"
}
trap cleanup EXIT
# shellcheck disable=SC1091
. "$server/server.env"
client=(mariadb --no-defaults --socket="$QM_SOCKET" -uroot)

now() { date +%s%N; }
seconds() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# best NAME COMMAND...: runs the command $runs times, keeps the fastest (ns).
best() {
  local name=$1 i start elapsed min=""
  shift
  for i in $(seq 1 "$runs"); do
    start=$(now)
    "$@"
    elapsed=$(( $(now) - start ))
    if [[ -z "$min" || $elapsed -lt $min ]]; then min=$elapsed; fi
  done
  printf -v "$name" '%s' "$min"
}

echo "generating $tables tables, $views views, $procedures procedures, $triggers triggers per side" >&2
"$generator" source "$src" "$tables" "$views" "$procedures" "$triggers" >"$work/source.sql"
"$generator" destination "$dst" "$tables" "$views" "$procedures" "$triggers" >"$work/destination.sql"
start=$(now)
"${client[@]}" <"$work/source.sql"
"${client[@]}" <"$work/destination.sql"
load=$(( $(now) - start ))

# The floor's statements, as the comparison sends them.
for side in "$src" "$dst"; do
  {
    echo "SHOW FULL TABLES FROM \`$side\` WHERE table_type = 'BASE TABLE';"
    "${client[@]}" -N -B -e "SHOW FULL TABLES FROM \`$side\` WHERE table_type = 'BASE TABLE'" |
      awk -F '\t' '{ gsub(/`/, "``", $1); print "SHOW CREATE TABLE `" $1 "`;" }'
  } >"$work/floor-$side.sql"
done
floor_one() { "${client[@]}" "$1" <"$work/floor-$1.sql" >/dev/null; }
floor_sequential() { floor_one "$src"; floor_one "$dst"; }
floor_concurrent() { floor_one "$src" & floor_one "$dst" & wait; }
best floor_seq floor_sequential
best floor_par floor_concurrent
# The definitions' own text, as the client prints it raw (name, tab, text).
text_bytes=$(for side in "$src" "$dst"; do "${client[@]}" -N -B -r "$side" <"$work/floor-$side.sql"; done | wc -c)

# The pipeline, best of $runs inside one process (connections opened once).
conn() { echo "DRIVER={$QM_DRIVER};$1;UID=root;PWD=;DATABASE=$2;"; }
socket_conn=("$(conn "SOCKET=$QM_SOCKET" "$src")" "$(conn "SOCKET=$QM_SOCKET" "$dst")")
tcp_conn=("$(conn "SERVER=127.0.0.1;PORT=$QM_PORT" "$src")" "$(conn "SERVER=127.0.0.1;PORT=$QM_PORT" "$dst")")
best_of() { awk '/^best:/ { printf "%d", $2 * 1e9 }' "$1"; }
digest_of() { awk '/^run 1:/ { print $NF }' "$1"; }
rss_of() { awk -F': ' '/Maximum resident set size/ { print $2 }' "$1"; }
# measure NAME COMPARER: socket (with peak memory), TCP, and the process
# before any comparison (connections open).
measure() {
  local name=$1 bin=$2
  /usr/bin/time -v -o "$work/$name.time" "$bin" "${socket_conn[@]}" "$runs" >"$work/$name.out"
  "$bin" "${tcp_conn[@]}" "$runs" >"$work/$name-tcp.out"
  /usr/bin/time -v -o "$work/$name-idle.time" "$bin" "${socket_conn[@]}" 0 >/dev/null
}
measure ours "$comparer"
# The complete rules beside the classic ones, same process kind, same data.
QM_BENCH_RULES=complete "$comparer" "${socket_conn[@]}" "$runs" >"$work/ours-complete.out"
ours_complete=$(best_of "$work/ours-complete.out")
complete_entries=$(awk '/^run 1:/ { print $5 }' "$work/ours-complete.out")
ours=$(best_of "$work/ours.out")
ours_tcp=$(best_of "$work/ours-tcp.out")
entries=$(awk '/^run 1:/ { print $5 }' "$work/ours.out")
ours_rss=$(rss_of "$work/ours.time")
ours_idle=$(rss_of "$work/ours-idle.time")
if [[ -n "$baseline" ]]; then
  measure base "$baseline"
  base=$(best_of "$work/base.out")
  base_tcp=$(best_of "$work/base-tcp.out")
  base_rss=$(rss_of "$work/base.time")
  base_idle=$(rss_of "$work/base-idle.time")
  same_script=$([[ "$(digest_of "$work/ours.out")" == "$(digest_of "$work/base.out")" ]] && echo yes || echo NO)
fi

# The delay line: a relay on a free port of 127.0.0.1 in front of the server.
if [[ "$delay_ms" != 0 ]]; then
  relay_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  python3 "$here/delay_relay.py" "$relay_port" "$QM_PORT" "$(awk -v d="$delay_ms" 'BEGIN { print d / 2 }')" &
  relay_pid=$!
  for _ in $(seq 1 50); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$relay_port") 2>/dev/null; then break; fi
    sleep 0.1
  done
  # The round trip through it: one session of 51 "SELECT 1" less one of 1,
  # over 50 (the client sends each statement on its own and waits).
  selects() {
    local n=$1 q="" i start
    for i in $(seq 1 "$n"); do q+="SELECT 1;"; done
    start=$(now)
    mariadb --no-defaults -h 127.0.0.1 -P "$relay_port" -uroot -N -B -e "$q" >/dev/null
    echo $(( $(now) - start ))
  }
  rtt_one=$(selects 1) rtt_many=$(selects 51)
  rtt=$(( (rtt_many - rtt_one) / 50 ))
  delay_conn=("$(conn "SERVER=127.0.0.1;PORT=$relay_port" "$src")" "$(conn "SERVER=127.0.0.1;PORT=$relay_port" "$dst")")
  "$comparer" "${delay_conn[@]}" "$delay_runs" >"$work/ours-delay.out"
  ours_delay=$(best_of "$work/ours-delay.out")
  if [[ -n "$baseline" ]]; then
    "$baseline" "${delay_conn[@]}" "$delay_runs" >"$work/base-delay.out"
    base_delay=$(best_of "$work/base-delay.out")
  fi
fi

cli_line="" cli_ratio=""
if [[ -n "${QM_BENCH_CLI:-}" && -x "${QM_BENCH_CLI}" ]]; then
  cli_run() {
    /usr/bin/time -v -o "$work/cli.time" "$QM_BENCH_CLI" compare --quiet \
      --source "$(conn "SOCKET=$QM_SOCKET" "$src")" --destination "$(conn "SOCKET=$QM_SOCKET" "$dst")" \
      --output "$work/cli-script.sql" || [[ $? -eq 1 ]]  # 1: differences found
  }
  best ours_cli cli_run
  cli_rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/cli.time")
  cli_line="  quillmere-cli compare, whole process (unix socket)       $(seconds "$ours_cli") s   peak $(( cli_rss / 1024 )) MiB"
  cli_ratio="  quillmere-cli / floor (sides one after the other)    $(ratio "$ours_cli" "$floor_seq")"
fi

# skeema: a workspace made from the source, then diffed against the destination.
skeema_line="  skeema: not run" skeema_ratio=""
if [[ "$with_skeema" != 0 ]]; then
  sk="$work/skeema"
  rm -rf "$sk"
  mkdir -p "$sk"
  skeema_init_start=$(now)
  # skeema takes --dir relative to the working directory.
  (cd "$sk" && skeema init --host 127.0.0.1 --port "$QM_PORT" --user root --schema "$src" --dir repo \
    >"$work/skeema-init.log" 2>&1)
  skeema_init=$(( $(now) - skeema_init_start ))
  sed -i "s/^schema=.*/schema=$dst/" "$sk/repo/.skeema"
  skeema_diff() {
    (cd "$sk/repo" && /usr/bin/time -v -o "$work/skeema.time" skeema diff --allow-unsafe "$@" >"$work/skeema-diff.sql" 2>"$work/skeema-diff.log") ||
      [[ $? -eq 1 ]]  # 1: differences found
  }
  best skeema skeema_diff
  skeema_rss=$(rss_of "$work/skeema.time")
  skeema_statements=$(grep -c ';$' "$work/skeema-diff.sql" || true)
  skeema_line="  skeema init (pulling the source, set-up only)           $(seconds "$skeema_init") s
  skeema diff (workspace of the source vs destination)    $(seconds "$skeema") s   $skeema_statements statements   peak $(( skeema_rss / 1024 )) MiB"
  skeema_ratio="  skeema diff / pipeline                         $(ratio "$skeema" "$ours")   (target at least 10)"
  if [[ "${QM_BENCH_SKEEMA_DELAY:-0}" != 0 && -n "$relay_pid" ]]; then
    skeema_delay_start=$(now)
    skeema_diff --port "$relay_port"
    skeema_delay=$(( $(now) - skeema_delay_start ))
    skeema_line+="
  skeema diff through the delay line                      $(seconds "$skeema_delay") s"
  fi
fi

kib_per_table() { awk -v b="$1" -v n="$tables" 'BEGIN { printf "%.1f", b / n }'; }
memory_line() {  # peak idle (KiB)
  echo "peak $(( $1 / 1024 )) MiB, $(kib_per_table $(( $1 - $2 ))) KiB per table above the connected process," \
    "$(kib_per_table $(( $1 - $2 - text_bytes / 1024 ))) KiB above the definitions' text"
}
base_lines=""
if [[ -n "$baseline" ]]; then
  base_lines="  baseline pipeline (unix socket)                         $(seconds "$base") s   same script: $same_script
  baseline pipeline (TCP)                                 $(seconds "$base_tcp") s
  baseline memory: $(memory_line "$base_rss" "$base_idle")
  baseline / floor (sides one after the other)   $(ratio "$base" "$floor_seq")
  baseline / floor (sides at once)               $(ratio "$base" "$floor_par")
  pipeline / baseline                            $(ratio "$ours" "$base")"
fi
delay_lines=""
if [[ -n "$relay_pid" ]]; then
  delay_lines="  delay line: SELECT 1 round trip through it              $(awk -v ns="$rtt" 'BEGIN { printf "%.1f", ns / 1e6 }') ms (a session of 51 less one of 1, over 50)
  pipeline through the delay line                         $(seconds "$ours_delay") s   (target at most 3 s at 10 ms)"
  if [[ -n "$baseline" ]]; then
    delay_lines+="
  baseline through the delay line                         $(seconds "$base_delay") s
  pipeline / baseline through the delay line     $(ratio "$ours_delay" "$base_delay")"
  fi
fi

cat <<REPORT

Schema benchmark: $tables tables, $views views, $procedures procedures, $triggers triggers per side
(times are the best of $runs runs; server: MariaDB $("${client[@]}" -N -B -e 'SELECT VERSION()'))

  loading both databases (mariadb client)                 $(seconds "$load") s
  floor, one session per side, one after the other        $(seconds "$floor_seq") s
  floor, one session per side, both at once               $(seconds "$floor_par") s
  definitions' text, both sides                           $(( text_bytes / 1024 )) KiB ($(kib_per_table $(( text_bytes / 1024 ))) KiB per table)
  quillmere comparison pipeline (unix socket)             $(seconds "$ours") s   $entries entries
  quillmere comparison pipeline (TCP)                     $(seconds "$ours_tcp") s
  the same by the complete rules (unix socket)            $(seconds "$ours_complete") s   $complete_entries entries
  pipeline memory: $(memory_line "$ours_rss" "$ours_idle")
$delay_lines
$cli_line
$base_lines
$skeema_line

  pipeline / floor (sides one after the other)   $(ratio "$ours" "$floor_seq")   (target at most 1.5)
  pipeline / floor (sides at once)               $(ratio "$ours" "$floor_par")   (target at most 1.2)
  complete rules / classic rules                 $(ratio "$ours_complete" "$ours")   (target at most 1.2)
$cli_ratio
$skeema_ratio
  pipeline peak memory                           $(( ours_rss / 1024 )) MiB   (target under 200 MiB at 2,000 tables;
                                                 at most 5 KiB per table above the definitions' text)
REPORT
