#!/usr/bin/env bash
# The data comparison of a key without an index, in one run: a private MariaDB
# with table `one` (the layout of sync.sh: the destination holds 90% of the
# source's rows, 1% of those changed, plus 1% surplus rows) at each size of
# QM_BENCH_SIZES (300,000 and 1,000,000 rows by default), in four databases:
# src_i / dst_i keyed by a PRIMARY KEY (id), src_n / dst_n with no index at
# all. For each row mode of QM_BENCH_MODES ("missing sync"), best of two:
#   - the floor: `mariadb --batch --quick` reading both tables whole;
#   - ours with the key indexed on both sides, unindexed on the source, on
#     the destination, and on both;
# each against the floor and against the indexed case, with our peak resident
# memory against 1.5 times the script + 100 MB (/usr/bin/time -v says the same
# for the last run: its maximum resident set size is printed beside it).
# Every case must write as many statements as the indexed one. Given a
# second data_bench (BASE_BENCH, another build), each of its cases runs right
# after ours, in the same runs, and the table shows its seconds, its ratio to
# the floor, ours to it and its peak memory. The server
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
CREATE TABLE src_i.one (id INT NOT NULL PRIMARY KEY, $columns);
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
for rows in $sizes; do
  build "$rows"
  declare -A best=() n=() peak=() bytes=() base_best=() base_n=() base_peak=()
  for run in 1 2; do
    started=$(now)
    "${client[@]}" --batch --quick -e "SELECT * FROM src_n.one" >/dev/null
    "${client[@]}" --batch --quick -e "SELECT * FROM dst_n.one" >/dev/null
    s=$(since "$started"); echo "   run $run, floor: $s s" >&2
    better "$s" "${best[floor]:-}" && best[floor]=$s
    for mode in $modes; do
      for c in "${cases[@]}"; do
        line=$(QM_BENCH_ROW_MODE=$mode /usr/bin/time -v -o "$work/time.txt" "$bench" compare \
                 "${conn}DATABASE=${src_db[$c]};" "${conn}DATABASE=${dst_db[$c]};" one id 0)
        rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
        echo "   run $run, $mode, unindexed on $c: $line (time -v: ${rss} kB)" >&2
        s=$(field seconds "$line")
        if better "$s" "${best[$mode/$c]:-}"; then best[$mode/$c]=$s; fi
        n[$mode/$c]=$(field statements "$line")
        # The script's bytes (field would take source_bytes, the last match).
        bytes[$mode/$c]=$(sed -n 's/.* bytes=\([^ ]*\).*/\1/p' <<<"$line")
        p=$(field peak_kb "$line")
        if [[ -z "${peak[$mode/$c]:-}" || $p -gt ${peak[$mode/$c]} ]]; then peak[$mode/$c]=$p; fi
        if [[ -n "$base" ]]; then
          line=$(QM_BENCH_ROW_MODE=$mode "$base" compare \
                   "${conn}DATABASE=${src_db[$c]};" "${conn}DATABASE=${dst_db[$c]};" one id 0)
          echo "   run $run, $mode, unindexed on $c, base: $line" >&2
          s=$(field seconds "$line")
          if better "$s" "${base_best[$mode/$c]:-}"; then base_best[$mode/$c]=$s; fi
          base_n[$mode/$c]=$(field statements "$line")
          p=$(field peak_kb "$line")
          if [[ -z "${base_peak[$mode/$c]:-}" || $p -gt ${base_peak[$mode/$c]} ]]; then base_peak[$mode/$c]=$p; fi
        fi
      done
    done
  done
  {
    echo
    echo "Key without an index, $rows source rows (destination: 90% of them, 1% changed, 1% surplus)"
    printf "%-8s %-12s %9s %7s %9s %11s %8s %9s" mode "no index on" seconds /floor /indexed statements peak_MB limit_MB
    [[ -n "$base" ]] && printf " %8s %11s %10s %8s" base_s base/floor ours/base base_MB
    echo
    for mode in $modes; do
      for c in "${cases[@]}"; do
        label=$c; [[ $c == indexed ]] && label="(indexed)"
        printf "%-8s %-12s %9s %7s %9s %11s %8s %9s" "$mode" "$label" "${best[$mode/$c]}" \
          "$(ratio "${best[$mode/$c]}" "${best[floor]}")" "$(ratio "${best[$mode/$c]}" "${best[$mode/indexed]}")" \
          "${n[$mode/$c]}" "$(mb "${peak[$mode/$c]}")" "$(limit_mb "${bytes[$mode/$c]}")"
        if [[ -n "$base" ]]; then
          printf " %8s %11s %10s %8s" "${base_best[$mode/$c]}" "$(ratio "${base_best[$mode/$c]}" "${best[floor]}")" \
            "$(ratio "${best[$mode/$c]}" "${base_best[$mode/$c]}")" "$(mb "${base_peak[$mode/$c]}")"
        fi
        echo
        if [[ "${n[$mode/$c]}" != "${n[$mode/indexed]}" ]]; then
          echo "MISMATCH: $mode/$c wrote ${n[$mode/$c]} statements, the indexed case ${n[$mode/indexed]}"
        fi
        if [[ -n "$base" && "${base_n[$mode/$c]}" != "${n[$mode/indexed]}" ]]; then
          echo "MISMATCH: the base's $mode/$c wrote ${base_n[$mode/$c]} statements, our indexed case ${n[$mode/indexed]}"
        fi
      done
    done
    echo "floor (client reads both tables): ${best[floor]} s"
  } | tee -a "$report"
  unset best n peak bytes base_best base_n base_peak
done
echo
echo "targets: /floor <= 2 for every case; peak_MB < limit_MB (1.5 x script + 100 MB)"
