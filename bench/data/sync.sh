#!/usr/bin/env bash
# The sync row mode at scale, in one run: a private MariaDB with table `one`
# of QM_BENCH_ROWS rows (1,000,000 by default); the destination holds 90% of
# it, 1% of those changed, plus 1% surplus rows. Timed in turns, best of two:
#   - the floor: `mariadb --batch --quick` reading both tables whole;
#   - our comparison in the sync mode, and in the missing mode;
#   - the sync mode against a second destination where 1% of the rows differ
#     (0.5% missing, 0.25% changed, 0.25% surplus);
#   - with BEFORE (a data_bench built from an earlier commit), its missing
#     mode and its sync mode against both destinations, side by side;
#   - pt-table-sync --print (when installed), cut off after QM_BENCH_PT_LIMIT s.
# The bytes the source server sent (to every session of the source's own
# account, which the server counts with userstat on) are set against those of
# `SELECT *` of the table. Each sync script is then run and a second
# sync comparison must find nothing.
#
# usage: sync.sh PATH/TO/data_bench WORKDIR [PATH/TO/BEFORE/data_bench]
set -euo pipefail

bench=${1:?usage: sync.sh PATH/TO/data_bench WORKDIR [BEFORE]}
work=${2:?usage: sync.sh PATH/TO/data_bench WORKDIR [BEFORE]}
before=${3:-}
root=$(cd "$(dirname "$0")/../.." && pwd)
rows=${QM_BENCH_ROWS:-1000000}
pt_limit=${QM_BENCH_PT_LIMIT:-300}

# shellcheck source=bench/data/bench_lib.sh
. "$root/bench/data/bench_lib.sh"
start_bench_server
# The source is read through an account of its own, and the server counts
# the bytes each account is sent (userstat): data_bench then counts those of
# every session the comparison opens to the source, not its first alone.
"${client[@]}" -e "CREATE USER qm_source@'%'; GRANT ALL ON *.* TO qm_source@'%'; SET GLOBAL userstat = ON"
source_conn=${conn/UID=root/UID=qm_source}

better() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(b == "" || a < b) }'; }

echo "== building the tables ($rows rows)" >&2
columns="name VARCHAR(100), qty INT, price DECIMAL(12,2), created DATETIME, note TEXT, opt VARCHAR(20) NULL"
values="IF(seq % 100 = 0, CONCAT('O''Brien \\\\ ', seq), CONCAT('customer ', seq, ' ', MD5(seq))),
        seq % 1000, (seq % 100000) / 100, '2020-01-01' + INTERVAL seq SECOND,
        LEFT(REPEAT(MD5(seq), 5), 150), IF(seq % 7 = 0, NULL, CONCAT('opt', seq % 13))"
"${client[@]}" <<SQL
CREATE DATABASE src; CREATE DATABASE dst; USE src;
CREATE TABLE one (id INT PRIMARY KEY, $columns);
INSERT INTO one SELECT seq, $values FROM seq_1_to_$rows;
CREATE TABLE dst.one LIKE one;
INSERT INTO dst.one SELECT * FROM one WHERE CRC32(id) % 10 <> 0;
UPDATE dst.one SET qty = qty + 1 WHERE CRC32(id * 7) % 100 = 0;
INSERT INTO dst.one SELECT id + $rows, name, qty, price, created, note, opt FROM one WHERE id % 100 = 0;
ANALYZE TABLE one, dst.one;
CREATE DATABASE dst1; CREATE TABLE dst1.one LIKE one;
INSERT INTO dst1.one SELECT * FROM one WHERE CRC32(id) % 200 <> 0;
UPDATE dst1.one SET qty = qty + 1 WHERE CRC32(id * 7) % 400 = 0;
INSERT INTO dst1.one SELECT id + $rows, name, qty, price, created, note, opt FROM one WHERE id % 400 = 0;
ANALYZE TABLE dst1.one;
SQL
# The bytes of the whole table as the server sends it to a client.
table_bytes=$("${client[@]}" -N --batch --quick -e "SELECT * FROM src.one; SHOW SESSION STATUS LIKE 'Bytes_sent'" |
  tail -n1 | awk '{print $2}')
reset() {
  "${client[@]}" <<SQL
DROP TABLE dst.one; CREATE TABLE dst.one LIKE src.one;
INSERT INTO dst.one SELECT * FROM src.one WHERE CRC32(id) % 10 <> 0;
UPDATE dst.one SET qty = qty + 1 WHERE CRC32(id * 7) % 100 = 0;
INSERT INTO dst.one SELECT id + $rows, name, qty, price, created, note, opt FROM src.one WHERE id % 100 = 0;
ANALYZE TABLE dst.one;
SQL
}

declare -A best
for run in 1 2; do
  echo "== run $run: the floor, mariadb --batch --quick reading both tables" >&2
  started=$(now)
  "${client[@]}" --batch --quick -e "SELECT * FROM src.one" >/dev/null
  "${client[@]}" --batch --quick -e "SELECT * FROM dst.one" >/dev/null
  s=$(since "$started"); echo "   $s s" >&2
  better "$s" "${best[floor]:-}" && best[floor]=$s
  for mode in sync missing; do
    line=$(QM_BENCH_ROW_MODE=$mode "$bench" compare "${source_conn}DATABASE=src;" "${conn}DATABASE=dst;" one id 0 \
             "$work/$mode.commands" "$work/$mode.sql")
    echo "   ours, $mode: $line" >&2
    s=$(field seconds "$line"); better "$s" "${best[$mode]:-}" && best[$mode]=$s
    best[${mode}_n]=$(field statements "$line")
    best[${mode}_b]=$(field source_bytes "$line")
  done
  line=$(QM_BENCH_ROW_MODE=sync "$bench" compare "${source_conn}DATABASE=src;" "${conn}DATABASE=dst1;" one id 0 \
           "$work/sync1.commands" "$work/sync1.sql")
  echo "   ours, sync, 1% differing: $line" >&2
  s=$(field seconds "$line"); better "$s" "${best[sync1]:-}" && best[sync1]=$s
  best[sync1_n]=$(field statements "$line")
  best[sync1_b]=$(field source_bytes "$line")
  if [[ -n "$before" ]]; then
    line=$("$before" compare "${conn}DATABASE=src;" "${conn}DATABASE=dst;" one id 0)
    echo "   before, missing: $line" >&2
    s=$(field seconds "$line"); better "$s" "${best[before]:-}" && best[before]=$s
    best[before_n]=$(field statements "$line")
    for target in dst dst1; do
      line=$(QM_BENCH_ROW_MODE=sync "$before" compare "${conn}DATABASE=src;" "${conn}DATABASE=$target;" one id 0)
      echo "   before, sync against $target: $line" >&2
      s=$(field seconds "$line"); better "$s" "${best[before_$target]:-}" && best[before_$target]=$s
      best[before_${target}_n]=$(field statements "$line")
    done
  fi
done

if command -v pt-table-sync >/dev/null; then
  echo "== pt-table-sync --print (at most $pt_limit s)" >&2
  started=$(now)
  set +e
  timeout "$pt_limit" pt-table-sync --print "h=127.0.0.1,P=$QM_PORT,u=root,D=src,t=one" "D=dst,t=one" \
    >"$work/pt.sql" 2>"$work/pt.err"
  pt_rc=$?
  set -e
  best[pt]=$(since "$started")
  [[ $pt_rc -eq 124 ]] && best[pt]=">$pt_limit"
  best[pt_n]=$(grep -cE '^(INSERT|UPDATE|DELETE|REPLACE)' "$work/pt.sql" || true)
  echo "   ${best[pt]} s, ${best[pt_n]} statements (exit $pt_rc)" >&2
fi

echo "== applying the sync scripts with the mariadb client, then comparing again" >&2
"${client[@]}" dst <"$work/sync.sql"
line=$(QM_BENCH_ROW_MODE=sync "$bench" compare "${source_conn}DATABASE=src;" "${conn}DATABASE=dst;" one id 0)
left=$(field statements "$line")
echo "   second comparison: $line" >&2
"${client[@]}" dst1 <"$work/sync1.sql"
line=$(QM_BENCH_ROW_MODE=sync "$bench" compare "${source_conn}DATABASE=src;" "${conn}DATABASE=dst1;" one id 0)
left1=$(field statements "$line")
echo "   second comparison, 1% differing: $line" >&2
reset

echo
echo "Row modes ($rows source rows; destination: 90% of them, 1% of those changed, 1% surplus)"
echo "source bytes: what the source server sent, against SELECT * of the table ($table_bytes bytes)"
printf "%-26s %10s %12s %8s %14s %8s\n" "" seconds statements "/floor" "source bytes" "/table"
printf "%-26s %10s %12s %8s %14s %8s\n" "floor (client reads)" "${best[floor]}" - 1.00 - -
for mode in sync missing sync1; do
  case $mode in
    sync) label="ours, sync" ;;
    missing) label="ours, missing" ;;
    sync1) label="ours, sync, 1% differing" ;;
  esac
  printf "%-26s %10s %12s %8s %14s %8s\n" "$label" "${best[$mode]}" "${best[${mode}_n]}" \
    "$(ratio "${best[$mode]}" "${best[floor]}")" "${best[${mode}_b]}" "$(ratio "${best[${mode}_b]}" "$table_bytes")"
done
if [[ -n "$before" ]]; then
  printf "%-26s %10s %12s %8s\n" "before, missing" "${best[before]}" "${best[before_n]}" \
    "$(ratio "${best[before]}" "${best[floor]}")"
  for target in dst dst1; do
    label="before, sync"; [[ $target == dst1 ]] && label="before, sync, 1% differing"
    printf "%-26s %10s %12s %8s\n" "$label" "${best[before_$target]}" "${best[before_${target}_n]}" \
      "$(ratio "${best[before_$target]}" "${best[floor]}")"
  done
  echo "missing now/before: $(ratio "${best[missing]}" "${best[before]}")"
  echo "sync now/before: $(ratio "${best[sync]}" "${best[before_dst]}");" \
       "1% differing: $(ratio "${best[sync1]}" "${best[before_dst1]}")"
fi
[[ -n "${best[pt]:-}" ]] && printf "%-26s %10s %12s %8s\n" "pt-table-sync --print" "${best[pt]}" "${best[pt_n]}" \
  "$(ratio "${best[pt]#>}" "${best[floor]}")"
echo "statements left after the sync scripts: $left (1% differing: $left1)"
echo "targets: sync/floor <= 1.5, missing now/before <= 1.0, source bytes/table <= 0.10 at 1% differing," \
  "nothing left"
