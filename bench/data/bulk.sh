#!/usr/bin/env bash
# Bulk mode (--batch-rows) against one INSERT a row, locally and across a link
# with a 1 ms round trip, in one run:
#   - a private MariaDB (scripts/mariadb-server.sh) and delay_relay in front of
#     it, holding every byte QM_BENCH_DELAY_US (410 by default: a 1.0 ms round trip here) each way; the
#     round trip is measured as the time of 2,000 `SELECT 1` in one client
#     session, directly and through the relay;
#   - for each row count of QM_BENCH_BULK_ROWS ("100000 1000000"): a source
#     table of that many rows (the layout of run.sh's table `one`) and an empty
#     destination table, so every row is missing;
#   - the single-row script and the --batch-rows QM_BENCH_BATCH (1000) script,
#     both written by quillmere-cli, run by the mariadb client; our executor in
#     bulk mode on the same rows (data_bench execute, the execution alone); and
#     quillmere-cli --execute --batch-rows (its comparison included); each
#     locally and through the relay, the destination emptied between runs;
#   - after every run the destination's CHECKSUM TABLE must equal the source's.
# The server gets a buffer pool of QM_BENCH_BUFFER_POOL (1G), room for both
# tables of a million rows, so the inserts themselves do not wait on the disk.
# QM_BENCH_LINKS ("local relay") picks the links measured.
# QM_BENCH_RUNS (1) runs each step that many times and keeps the best time:
# the machine may be shared, and one run then varies by a third.
# QM_BENCH_RELAY_SINGLE_MAX (rows, default: no limit) caps the single-row
# script across the relay: a larger table's script is then cut to its first
# that many rows and the time scaled up, and the table says so.
#
# usage: bulk.sh PATH/TO/quillmere-cli PATH/TO/delay_relay PATH/TO/data_bench WORKDIR
set -euo pipefail

usage="usage: bulk.sh PATH/TO/quillmere-cli PATH/TO/delay_relay PATH/TO/data_bench WORKDIR"
cli=${1:?$usage}
relay_bin=${2:?$usage}
bench=${3:?$usage}
work=${4:?$usage}
root=$(cd "$(dirname "$0")/../.." && pwd)
row_counts=${QM_BENCH_BULK_ROWS:-100000 1000000}
batch=${QM_BENCH_BATCH:-1000}
delay_us=${QM_BENCH_DELAY_US:-410}
single_max=${QM_BENCH_RELAY_SINGLE_MAX:-0}
links=${QM_BENCH_LINKS:-local relay}
runs=${QM_BENCH_RUNS:-1}
export QM_SERVER_OPTIONS="${QM_SERVER_OPTIONS:-} --innodb-buffer-pool-size=${QM_BENCH_BUFFER_POOL:-1G}"

mkdir -p "$work"
work=$(cd "$work" && pwd)
server=$work/server
relay_pid=""
cleanup() {
  [[ -n "$relay_pid" ]] && kill "$relay_pid" 2>/dev/null || true
  "$root/scripts/mariadb-server.sh" stop "$server"
}
"$root/scripts/mariadb-server.sh" start "$server"
trap cleanup EXIT
# shellcheck disable=SC1091
. "$server/server.env"

coproc RELAY { exec "$relay_bin" "$QM_PORT" "$delay_us"; }
relay_pid=$RELAY_PID
read -r relay_port <&"${RELAY[0]}"

client() { mariadb --no-defaults --protocol=TCP -h127.0.0.1 -P"$1" -uroot "${@:2}"; }
conn() { echo "DRIVER={$QM_DRIVER};SERVER=127.0.0.1;PORT=$1;UID=root;PWD=;DATABASE=$2;"; }
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1f", a / b; else print "-" }'; }

echo "== the round trip" >&2
for i in $(seq 2000); do echo "SELECT 1;"; done >"$work/select1.sql"
started=$(now); client "$QM_PORT" --batch --skip-column-names <"$work/select1.sql" >/dev/null; direct=$(since "$started")
started=$(now); client "$relay_port" --batch --skip-column-names <"$work/select1.sql" >/dev/null; relayed=$(since "$started")
rtt_direct_ms=$(awk -v t="$direct" 'BEGIN { printf "%.3f", t / 2 }')
rtt_relay_ms=$(awk -v t="$relayed" 'BEGIN { printf "%.3f", t / 2 }')
echo "   SELECT 1: ${rtt_direct_ms} ms directly, ${rtt_relay_ms} ms through the relay" >&2

columns="name VARCHAR(100), qty INT, price DECIMAL(12,2), created DATETIME, note TEXT, opt VARCHAR(20) NULL"
values="IF(seq % 100 = 0, CONCAT('O''Brien \\\\ ', seq), CONCAT('customer ', seq, ' ', MD5(seq))),
        seq % 1000, (seq % 100000) / 100, '2020-01-01' + INTERVAL seq SECOND,
        LEFT(REPEAT(MD5(seq), 5), 150), IF(seq % 7 = 0, NULL, CONCAT('opt', seq % 13))"

checksum() { client "$QM_PORT" --batch --skip-column-names -e "CHECKSUM TABLE $1" | cut -f2; }
# Runs "$@" with an empty destination table, checks the rows that arrive, and
# prints the seconds it took.
timed() {
  client "$QM_PORT" -e "TRUNCATE TABLE dst.one"
  local started seconds rc=0
  started=$(now)
  "$@" >/dev/null 2>"$work/run.err" || rc=$?
  seconds=$(since "$started")
  if [[ $rc -gt 1 ]]; then echo "exit $rc: $*" >&2; cat "$work/run.err" >&2; exit 1; fi
  if [[ -z "${partial:-}" && "$(checksum dst.one)" != "$source_sum" ]]; then
    echo "the rows that arrived differ from the source's: $*" >&2
    exit 1
  fi
  echo "$seconds"
}
# timed, QM_BENCH_RUNS times; the best time. best "<" FILE CMD... feeds FILE
# to each run of CMD.
best() {
  local i seconds least="" input=/dev/null
  if [[ "$1" == "<" ]]; then input=$2; shift 2; fi
  for ((i = 0; i < runs; i++)); do
    seconds=$(timed "$@" <"$input")
    least=$(awk -v a="$seconds" -v b="$least" 'BEGIN { print (b == "" || a < b) ? a : b }')
  done
  echo "$least"
}

declare -A result
for rows in $row_counts; do
  echo "== $rows rows" >&2
  client "$QM_PORT" -e "DROP DATABASE IF EXISTS src; DROP DATABASE IF EXISTS dst; CREATE DATABASE src;
    CREATE DATABASE dst; USE src; CREATE TABLE one (id INT PRIMARY KEY, $columns);
    INSERT INTO one SELECT seq, $values FROM seq_1_to_$rows; CREATE TABLE dst.one LIKE one;"
  source_sum=$(checksum src.one)
  src=$(conn "$QM_PORT" src); dst_local=$(conn "$QM_PORT" dst); dst_relay=$(conn "$relay_port" dst)
  "$cli" compare --quiet --source "$src" --destination "$dst_local" --data one:id --output "$work/single.sql" || [[ $? -eq 1 ]]
  "$cli" compare --quiet --source "$src" --destination "$dst_local" --data one:id --batch-rows "$batch" \
    --output "$work/batch.sql" || [[ $? -eq 1 ]]
  "$bench" compare "$src" "$dst_local" one id 0 "$work/one.commands" >/dev/null
  echo "   scripts: single $(stat -c %s "$work/single.sql") bytes, batches $(stat -c %s "$work/batch.sql") bytes" >&2

  local_single=- local_batch=- local_ours=- local_exec=-
  relay_single=- relay_batch=- relay_ours=- relay_exec=-
  if [[ " $links " == *" local "* ]]; then
  local_single=$(best "<" "$work/single.sql" client "$QM_PORT" dst)
  echo "   local: single-row script through mariadb ${local_single} s" >&2
  local_batch=$(best "<" "$work/batch.sql" client "$QM_PORT" dst)
  echo "   local: batch script through mariadb ${local_batch} s" >&2
  local_ours=$(best "$bench" execute "$dst_local" "$work/one.commands" "$batch")
  echo "   local: our executor, --batch-rows ${local_ours} s" >&2
  local_exec=$(best "$cli" compare --quiet --source "$src" --destination "$dst_local" --data one:id \
                 --batch-rows "$batch" --execute --output /dev/null)
  echo "   local: quillmere-cli --execute --batch-rows ${local_exec} s" >&2
  fi
  if [[ " $links " == *" relay "* ]]; then

  relay_batch=$(best "<" "$work/batch.sql" client "$relay_port" dst)
  echo "   relay: batch script through mariadb ${relay_batch} s" >&2
  relay_ours=$(best "$bench" execute "$dst_relay" "$work/one.commands" "$batch")
  echo "   relay: our executor, --batch-rows ${relay_ours} s" >&2
  relay_exec=$(best "$cli" compare --quiet --source "$src" --destination "$dst_relay" --data one:id \
                 --batch-rows "$batch" --execute --output /dev/null)
  echo "   relay: quillmere-cli --execute --batch-rows ${relay_exec} s" >&2
  scale=1
  if [[ "$single_max" -gt 0 && "$rows" -gt "$single_max" ]]; then
    # The header, the first $single_max INSERT lines, the trailer.
    awk -v max="$single_max" '/^INSERT INTO / { if (++n > max) next } { print }' "$work/single.sql" \
      >"$work/single.cut.sql"
    scale=$(awk -v a="$rows" -v b="$single_max" 'BEGIN { printf "%.6f", a / b }')
    partial=1 relay_single=$(best "<" "$work/single.cut.sql" client "$relay_port" dst)
    relay_single=$(awk -v t="$relay_single" -v s="$scale" 'BEGIN { printf "%.3f", t * s }')
    result[$rows,note]="(single-row across the relay: the first $single_max rows, scaled)"
  else
    relay_single=$(best "<" "$work/single.sql" client "$relay_port" dst)
  fi
  echo "   relay: single-row script through mariadb ${relay_single} s" >&2
  fi
  result[$rows]="$local_single $local_batch $local_ours $local_exec $relay_single $relay_batch $relay_ours $relay_exec"
done

echo
echo "Bulk mode: --batch-rows $batch against one INSERT a row (every row missing; seconds, and single / batch)"
echo "round trip (SELECT 1): ${rtt_direct_ms} ms directly, ${rtt_relay_ms} ms through the relay (${delay_us} us each way)"
line() {
  printf "%-8s %-6s %9s %9s %6s %9s %6s %10s %6s %s\n" "$@"
}
line rows link single_s batch_s ratio ours_s ratio cli_all_s ratio
for rows in $row_counts; do
  read -r ls lb lo le rs rb ro re <<<"${result[$rows]}"
  line "$rows" local "$ls" "$lb" "$(ratio "$ls" "$lb")" "$lo" "$(ratio "$ls" "$lo")" "$le" "$(ratio "$ls" "$le")" ""
  line "$rows" relay "$rs" "$rb" "$(ratio "$rs" "$rb")" "$ro" "$(ratio "$rs" "$ro")" "$re" "$(ratio "$rs" "$re")" \
    "${result[$rows,note]:-}"
done
echo "single_s / batch_s: the mariadb client running the single-row / the batch script; ours_s: our executor"
echo "in bulk mode; cli_all_s: quillmere-cli --execute --batch-rows $batch, its comparison included;"
echo "ratio: single_s over each. targets: local >= 10, relay >= 50"
