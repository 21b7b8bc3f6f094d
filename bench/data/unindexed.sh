#!/usr/bin/env bash
# The data comparison of a key without an index, in one run: a private MariaDB
# with table `one` (the layout of sync.sh: the destination holds 90% of the
# source's rows, 1% of those changed, plus 1% surplus rows) at each size of
# QM_BENCH_SIZES (300,000 and 1,000,000 rows by default), in four databases:
# src_i / dst_i keyed by a PRIMARY KEY (id) with a plain index on `name`,
# src_n / dst_n with no index at all. For each key of QM_BENCH_KEYS ("id
# name": the INT key and the text key, varchar(100), whose surplus rows
# repeat a key on the destination) and each row mode of QM_BENCH_MODES
# ("missing sync"), best of two:
#   - the floor: `mariadb --batch --quick` reading both tables whole;
#   - ours with the key indexed on both sides, unindexed on the source, on
#     the destination, and on both;
# each against the floor and against the indexed case, with our peak resident
# memory against 1.5 times the script + 100 MB (/usr/bin/time -v says the same
# for the last run: its maximum resident set size is printed beside it).
# Every case must write as many statements as the indexed one; the bytes the
# source sent are shown beside. Given a second data_bench (BASE_BENCH,
# another build), each of its cases runs right after ours, in the same runs,
# and the table shows its seconds, its ratio to the floor, ours to it, its
# peak memory and source bytes; its script must be ours byte for byte. The server
# gets a buffer pool of QM_BENCH_BUFFER_POOL (1G), room for the tables of a
# million rows, as a server holding such tables would have: the comparison of
# an unindexed key reads each table a few times, the floor once.
#
# usage: unindexed.sh PATH/TO/data_bench WORKDIR [BASE_BENCH]
set -euo pipefail

bench=${1:?usage: unindexed.sh PATH/TO/data_bench WORKDIR [BASE_BENCH]}
work=${2:?usage: unindexed.sh PATH/TO/data_bench WORKDIR [BASE_BENCH]}
base=${3:-}
root=$(cd "$(dirname "$0")/../.." && pwd)
sizes=${QM_BENCH_SIZES:-300000 1000000}
modes=${QM_BENCH_MODES:-missing sync}
keys=${QM_BENCH_KEYS:-id name}

export QM_SERVER_OPTIONS="${QM_SERVER_OPTIONS:-} --innodb-buffer-pool-size=${QM_BENCH_BUFFER_POOL:-1G}"
# shellcheck source=bench/data/bench_lib.sh
. "$root/bench/data/bench_lib.sh"
start_bench_server

better() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(b == "" || a < b) }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }
limit_mb() { awk -v b="$1" 'BEGIN { printf "%.0f", 1.5 * b / 1048576 + 100 }'; }

columns="name VARCHAR(100), qty INT, price DECIMAL(12,2), created DATETIME, note TEXT, opt VARCHAR(20) NULL"
values="IF(seq % 100 = 0, CONCAT('O''Brien \\\\ ', seq), CONCAT('customer ', seq, ' ', MD5(seq))),
        seq % 1000, (seq % 100000) / 100, '2020-01-01' + INTERVAL seq SECOND,
        LEFT(REPEAT(MD5(seq), 5), 150), IF(seq % 7 = 0, NULL, CONCAT('opt', seq % 13))"

build() {
  local rows=$1
  echo "== building the tables ($rows rows)" >&2
  "${client[@]}" <<SQL
DROP DATABASE IF EXISTS src_i; DROP DATABASE IF EXISTS src_n; DROP DATABASE IF EXISTS dst_i; DROP DATABASE IF EXISTS dst_n;
CREATE DATABASE src_i; CREATE DATABASE src_n; CREATE DATABASE dst_i; CREATE DATABASE dst_n; USE src_i;
CREATE TABLE src_i.one (id INT NOT NULL PRIMARY KEY, $columns, KEY (name));
INSERT INTO src_i.one SELECT seq, $values FROM seq_1_to_$rows;
CREATE TABLE dst_i.one LIKE src_i.one;
INSERT INTO dst_i.one SELECT * FROM src_i.one WHERE CRC32(id) % 10 <> 0;
UPDATE dst_i.one SET qty = qty + 1 WHERE CRC32(id * 7) % 100 = 0;
INSERT INTO dst_i.one SELECT id + $rows, name, qty, price, created, note, opt FROM src_i.one WHERE id % 100 = 0;
CREATE TABLE src_n.one (id INT NOT NULL, $columns);
INSERT INTO src_n.one SELECT * FROM src_i.one;
CREATE TABLE dst_n.one (id INT NOT NULL, $columns);
INSERT INTO dst_n.one SELECT * FROM dst_i.one;
ANALYZE TABLE src_i.one, src_n.one, dst_i.one, dst_n.one;
SQL
}

cases=(indexed source destination both)
declare -A src_db=([indexed]=src_i [source]=src_n [destination]=src_i [both]=src_n)
declare -A dst_db=([indexed]=dst_i [source]=dst_i [destination]=dst_n [both]=dst_n)

report=$work/report.txt
: >"$report"
# One comparison: run BENCH KEY MODE CASE SCRIPT prints its line of figures.
run() {
  QM_BENCH_ROW_MODE=$3 /usr/bin/time -v -o "$work/time.txt" "$1" compare \
    "${conn}DATABASE=${src_db[$4]};" "${conn}DATABASE=${dst_db[$4]};" one "$2" 0 "$5"
}
# Records run's line under NAME (ours or base) and KEY/MODE/CASE.
note() {
  local who=$1 at=$2 line=$3 script=$4 s p
  s=$(field seconds "$line")
  if better "$s" "${best[$who/$at]:-}"; then best[$who/$at]=$s; fi
  n[$who/$at]=$(field statements "$line")
  # The script's bytes (field would take source_bytes, the last match).
  bytes[$who/$at]=$(sed -n 's/.* bytes=\([^ ]*\).*/\1/p' <<<"$line")
  sent[$who/$at]=$(field source_bytes "$line")
  sum[$who/$at]=$(md5sum <"$script" | cut -c1-32)
  p=$(field peak_kb "$line")
  if [[ -z "${peak[$who/$at]:-}" || $p -gt ${peak[$who/$at]} ]]; then peak[$who/$at]=$p; fi
}

for rows in $sizes; do
  build "$rows"
  declare -A best=() n=() peak=() bytes=() sent=() sum=()
  for run in 1 2; do
    started=$(now)
    "${client[@]}" --batch --quick -e "SELECT * FROM src_n.one" >/dev/null
    "${client[@]}" --batch --quick -e "SELECT * FROM dst_n.one" >/dev/null
    s=$(since "$started"); echo "   run $run, floor: $s s" >&2
    better "$s" "${best[floor]:-}" && best[floor]=$s
    for key in $keys; do
      for mode in $modes; do
        for c in "${cases[@]}"; do
          line=$(run "$bench" "$key" "$mode" "$c" "$work/script.sql")
          rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
          echo "   run $run, key $key, $mode, unindexed on $c: $line (time -v: ${rss} kB)" >&2
          note ours "$key/$mode/$c" "$line" "$work/script.sql"
          if [[ -n "$base" ]]; then
            line=$(run "$base" "$key" "$mode" "$c" "$work/script.sql")
            echo "   run $run, key $key, $mode, unindexed on $c, base: $line" >&2
            note base "$key/$mode/$c" "$line" "$work/script.sql"
          fi
        done
      done
    done
  done
  {
    for key in $keys; do
      echo
      echo "Key $key without an index, $rows source rows (destination: 90% of them, 1% changed, 1% surplus)"
      printf "%-8s %-12s %9s %7s %9s %11s %8s %9s %9s" mode "no index on" seconds /floor /indexed statements \
        peak_MB limit_MB source_MB
      [[ -n "$base" ]] && printf " %8s %11s %10s %8s %10s" base_s base/floor ours/base base_MB base_src_MB
      echo
      for mode in $modes; do
        for c in "${cases[@]}"; do
          at=$key/$mode/$c
          label=$c; [[ $c == indexed ]] && label="(indexed)"
          printf "%-8s %-12s %9s %7s %9s %11s %8s %9s %9s" "$mode" "$label" "${best[ours/$at]}" \
            "$(ratio "${best[ours/$at]}" "${best[floor]}")" "$(ratio "${best[ours/$at]}" "${best[ours/$key/$mode/indexed]}")" \
            "${n[ours/$at]}" "$(mb "${peak[ours/$at]}")" "$(limit_mb "${bytes[ours/$at]}")" \
            "$(mb $((${sent[ours/$at]} / 1024)))"
          if [[ -n "$base" ]]; then
            printf " %8s %11s %10s %8s %10s" "${best[base/$at]}" "$(ratio "${best[base/$at]}" "${best[floor]}")" \
              "$(ratio "${best[ours/$at]}" "${best[base/$at]}")" "$(mb "${peak[base/$at]}")" \
              "$(mb $((${sent[base/$at]} / 1024)))"
          fi
          echo
          if [[ "${n[ours/$at]}" != "${n[ours/$key/$mode/indexed]}" ]]; then
            echo "MISMATCH: $at wrote ${n[ours/$at]} statements, the indexed case ${n[ours/$key/$mode/indexed]}"
          fi
          if [[ -n "$base" && "${sum[base/$at]}" != "${sum[ours/$at]}" ]]; then
            echo "MISMATCH: the base's script of $at is not ours byte for byte"
          fi
        done
      done
    done
    echo "floor (client reads both tables): ${best[floor]} s"
  } | tee -a "$report"
  unset best n peak bytes sent sum
done
echo
echo "targets: /floor <= 2 for every case; peak_MB < limit_MB (1.5 x script + 100 MB)"
