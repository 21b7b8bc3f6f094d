#!/usr/bin/env bash
# The data comparison and the executor at scale, in one run:
#   - a private MariaDB (scripts/mariadb-server.sh) with two tables of
#     QM_BENCH_ROWS rows (1,000,000 by default), one keyed by an INT, one by two
#     columns, each with 10% of its rows missing in the destination;
#   - our data comparison against reading the source table and the
#     destination keys with `mariadb --batch --quick`, and against
#     `pt-table-sync --print` on the same tables (cut off after
#     QM_BENCH_PT_LIMIT seconds, 300 by default);
#   - executing the missing rows' INSERT statements through our executor
#     against the `mariadb` client reading the same statements from a file;
#   - peak memory of our process against the generated script's size.
# QM_BENCH_SWEEP="1000 5000 ..." also times the comparison per chunk size.
#
# With PATH/TO/quillmere-cli the command line's whole comparison (schema and
# the one table's rows, script written to a file) is timed as well.
#
# usage: run.sh PATH/TO/data_bench WORKDIR [PATH/TO/quillmere-cli]
set -euo pipefail

bench=${1:?usage: run.sh PATH/TO/data_bench WORKDIR}
work=${2:?usage: run.sh PATH/TO/data_bench WORKDIR}
cli=${3:-}
if [[ -n "$cli" && ! -x /usr/bin/time ]]; then
  echo "the command line is not timed: /usr/bin/time (Debian package time) is missing" >&2
  cli=""
fi
root=$(cd "$(dirname "$0")/../.." && pwd)
rows=${QM_BENCH_ROWS:-1000000}
pt_limit=${QM_BENCH_PT_LIMIT:-300}

# shellcheck source=bench/data/bench_lib.sh
. "$root/bench/data/bench_lib.sh"
start_bench_server


mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
limit_mb() { awk -v b="$1" 'BEGIN { printf "%.1f", 1.5 * b / 1048576 + 100 }'; }

echo "== building the tables ($rows rows each)" >&2
started=$(now)
columns="name VARCHAR(100), qty INT, price DECIMAL(12,2), created DATETIME, note TEXT, opt VARCHAR(20) NULL"
values="IF(seq % 100 = 0, CONCAT('O''Brien \\\\ ', seq), CONCAT('customer ', seq, ' ', MD5(seq))),
        seq % 1000, (seq % 100000) / 100, '2020-01-01' + INTERVAL seq SECOND,
        LEFT(REPEAT(MD5(seq), 5), 150), IF(seq % 7 = 0, NULL, CONCAT('opt', seq % 13))"
"${client[@]}" <<SQL
CREATE DATABASE src; CREATE DATABASE dst; USE src;
CREATE TABLE one (id INT PRIMARY KEY, $columns);
INSERT INTO one SELECT seq, $values FROM seq_1_to_$rows;
CREATE TABLE two (a INT, b INT, $columns, PRIMARY KEY (a, b));
INSERT INTO two SELECT seq DIV 100, seq % 100, $values FROM seq_1_to_$rows;
CREATE TABLE dst.one LIKE one;
INSERT INTO dst.one SELECT * FROM one WHERE CRC32(id) % 10 <> 0;
CREATE TABLE dst.two LIKE two;
INSERT INTO dst.two SELECT * FROM two WHERE CRC32(a * 100 + b) % 10 <> 0;
ANALYZE TABLE one, two, dst.one, dst.two;
SQL
echo "   built in $(since "$started") s" >&2

"${client[@]}" --batch --skip-column-names -e \
  "SELECT 'missing in one:', (SELECT COUNT(*) FROM src.one) - (SELECT COUNT(*) FROM dst.one),
          'in two:', (SELECT COUNT(*) FROM src.two) - (SELECT COUNT(*) FROM dst.two)" >&2

declare -A ours_s ours_peak ours_bytes ours_n read_s pt_s pt_n cli_s cli_peak
for table in one two; do
  keys=id; dst_keys=id
  if [[ $table == two ]]; then keys=a,b; dst_keys="a, b"; fi

  # Best of two runs each, taken in turns, so neither side gains from a cache
  # the other warmed.
  for run in 1 2; do
    echo "== $table: our data comparison (run $run)" >&2
    line=$("$bench" compare "${conn}DATABASE=src;" "${conn}DATABASE=dst;" "$table" "$keys" 0 \
             "$work/$table.commands" "$work/$table.sql")
    echo "   $line" >&2
    seconds=$(field seconds "$line")
    if [[ $run == 1 ]] || awk -v a="$seconds" -v b="${ours_s[$table]}" 'BEGIN { exit !(a < b) }'; then
      ours_s[$table]=$seconds
    fi
    ours_peak[$table]=$(field peak_kb "$line")
    ours_bytes[$table]=$(field bytes "$line"); ours_n[$table]=$(field statements "$line")

    echo "== $table: mariadb --batch --quick reading the source rows and the destination keys (run $run)" >&2
    started=$(now)
    "${client[@]}" --batch --quick -e "SELECT * FROM src.$table" >/dev/null
    "${client[@]}" --batch --quick -e "SELECT $dst_keys FROM dst.$table" >/dev/null
    seconds=$(since "$started")
    echo "   $seconds s" >&2
    if [[ $run == 1 ]] || awk -v a="$seconds" -v b="${read_s[$table]}" 'BEGIN { exit !(a < b) }'; then
      read_s[$table]=$seconds
    fi
  done

  if [[ -n "$cli" ]]; then
    for run in 1 2; do
      echo "== $table: quillmere-cli compare --data $table:$keys (run $run)" >&2
      set +e
      /usr/bin/time -o "$work/cli.time" -f "%e %M" "$cli" compare --source "${conn}DATABASE=src;" \
        --destination "${conn}DATABASE=dst;" --data "$table:$keys" \
        --output "$work/$table.cli.sql" --quiet 2>"$work/$table.cli.err"
      cli_rc=$?
      set -e
      figures=$(tail -n1 "$work/cli.time")
      [[ $cli_rc -eq 1 ]] || { echo "quillmere-cli exited $cli_rc:" >&2; cat "$work/$table.cli.err" >&2; exit 1; }
      echo "   ${figures% *} s, peak ${figures#* } kB" >&2
      if [[ $run == 1 ]] || awk -v a="${figures% *}" -v b="${cli_s[$table]}" 'BEGIN { exit !(a < b) }'; then
        cli_s[$table]=${figures% *}
      fi
      cli_peak[$table]=${figures#* }
    done
  fi

  echo "== $table: pt-table-sync --print (at most $pt_limit s)" >&2
  started=$(now)
  set +e
  timeout "$pt_limit" pt-table-sync --print "h=127.0.0.1,P=$QM_PORT,u=root,D=src,t=$table" "D=dst,t=$table" \
    >"$work/$table.pt.sql" 2>"$work/$table.pt.err"
  pt_rc=$?
  set -e
  pt_s[$table]=$(since "$started")
  pt_n[$table]=$(grep -c '^INSERT' "$work/$table.pt.sql" || true)
  if [[ $pt_rc -eq 124 ]]; then pt_s[$table]=">${pt_limit}"; fi
  echo "   ${pt_s[$table]} s, ${pt_n[$table]} INSERT statements (exit $pt_rc)" >&2
done

if [[ -n "${QM_BENCH_SWEEP:-}" ]]; then
  echo "== chunk sizes (table one)" >&2
  for chunk in $QM_BENCH_SWEEP; do
    line=$("$bench" compare "${conn}DATABASE=src;" "${conn}DATABASE=dst;" one id "$chunk")
    echo "   chunk $chunk: $line" >&2
  done
fi

reset_one() {
  "${client[@]}" -e "DELETE FROM dst.one WHERE CRC32(id) % 10 = 0"
}
echo "== executing the ${ours_n[one]} INSERT statements of table one" >&2
line=$("$bench" execute "${conn}DATABASE=dst;" "$work/one.commands")
echo "   ours: $line" >&2
exec_s=$(field seconds "$line"); exec_peak=$(field peak_kb "$line")
count=$("${client[@]}" --batch --skip-column-names -e "SELECT COUNT(*) FROM dst.one")
[[ $count -eq $rows ]] || { echo "our execution left $count rows, not $rows" >&2; exit 1; }
reset_one
started=$(now)
"${client[@]}" dst <"$work/one.sql"
client_exec_s=$(since "$started")
echo "   mariadb client: $client_exec_s s" >&2
count=$("${client[@]}" --batch --skip-column-names -e "SELECT COUNT(*) FROM dst.one")
[[ $count -eq $rows ]] || { echo "the client left $count rows, not $rows" >&2; exit 1; }
reset_one

echo
echo "Data comparison ($rows source rows a table, 10% missing)"
printf "%-6s %10s %12s %8s %14s %12s %10s %12s\n" table ours_s client_read_s ratio pt_table_sync_s pt/ours peak_MB limit_MB
for table in one two; do
  pt_ratio=$(ratio "${pt_s[$table]#>}" "${ours_s[$table]}")
  [[ ${pt_s[$table]} == \>* ]] && pt_ratio=">$pt_ratio"
  printf "%-6s %10s %12s %8s %14s %12s %10s %12s\n" "$table" "${ours_s[$table]}" "${read_s[$table]}" \
    "$(ratio "${ours_s[$table]}" "${read_s[$table]}")" "${pt_s[$table]}" "$pt_ratio" \
    "$(mb "${ours_peak[$table]}")" "$(limit_mb "${ours_bytes[$table]}")"
done
echo "targets: ratio <= 1.5, pt/ours >= 10, peak_MB < limit_MB (1.5 x script + 100 MB)"
if [[ -n "$cli" ]]; then
  echo
  echo "The command line's whole comparison (schema, then the table's rows; script to a file)"
  printf "%-6s %10s %12s %8s %10s %12s\n" table cli_s client_read_s ratio peak_MB limit_MB
  for table in one two; do
    printf "%-6s %10s %12s %8s %10s %12s\n" "$table" "${cli_s[$table]}" "${read_s[$table]}" \
      "$(ratio "${cli_s[$table]}" "${read_s[$table]}")" "$(mb "${cli_peak[$table]}")" \
      "$(limit_mb "$(stat -c %s "$work/$table.cli.sql")")"
  done
fi
echo
echo "Execution of ${ours_n[one]} INSERT statements (script ${ours_bytes[one]} bytes)"
printf "%-8s %10s %10s %8s %10s %12s\n" "" ours_s client_s ratio peak_MB limit_MB
printf "%-8s %10s %10s %8s %10s %12s\n" one "$exec_s" "$client_exec_s" "$(ratio "$exec_s" "$client_exec_s")" \
  "$(mb "$exec_peak")" "$(limit_mb "${ours_bytes[one]}")"
echo "targets: ratio <= 1.15, peak_MB < limit_MB"
