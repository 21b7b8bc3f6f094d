#!/usr/bin/env bash
# The sync row mode across a delayed link, against pt-table-sync --print, in
# one run:
#   - two private MariaDB servers (scripts/mariadb-server.sh): the source
#     (database src) and the destination (database dst), so the source
#     server's Bytes_sent counts what the source side sends alone;
#   - per link of QM_BENCH_LINKS ("local 1 10": direct, and round trips of
#     1 and 10 ms), a delay_relay in front of each server, its delay set so
#     that the measured round trip is the link's; the round trip is measured
#     as the time of N `SELECT 1` in one mariadb session less that of an
#     empty session, over N;
#   - tables `one` (INT key) and `two` (PRIMARY KEY (a, b)) of QM_BENCH_ROWS
#     rows (1,000,000 by default) on the source, and per variant a destination:
#       90   90% of the source, 1% of those changed (qty), 1% surplus rows
#            (as sync.sh makes it);
#       all  every source row, 0.5% of them changed (qty), plus 0.5% surplus
#            rows: exactly 1% of the rows differ;
#   - per table, variant and link: our sync comparison (data_bench, run
#     under /usr/bin/time -v), then pt-table-sync --print cut off after
#     QM_BENCH_PT_LIMIT s (600); both connections of each through the link;
#     the source server's Bytes_sent before and after each;
#   - with BEFORE (a data_bench built from an earlier commit), its sync
#     comparison too, right after ours, on the same link;
#   - per table and variant: the sync script run by the mariadb client, then
#     a second sync comparison must find nothing and CHECKSUM TABLE agree.
# QM_BENCH_TABLES ("one two"), QM_BENCH_VARIANTS ("90 all") and
# QM_BENCH_RUNS (1: our comparison's best of that many runs) narrow or widen
# the run; each server gets a buffer pool of QM_BENCH_BUFFER_POOL (1G).
#
# usage: sync_net.sh PATH/TO/data_bench PATH/TO/delay_relay WORKDIR [PATH/TO/BEFORE/data_bench]
set -euo pipefail

usage="usage: sync_net.sh PATH/TO/data_bench PATH/TO/delay_relay WORKDIR [BEFORE]"
bench=${1:?$usage}
relay_bin=${2:?$usage}
work=${3:?$usage}
before_bench=${4:-}
root=$(cd "$(dirname "$0")/../.." && pwd)
rows=${QM_BENCH_ROWS:-1000000}
pt_limit=${QM_BENCH_PT_LIMIT:-600}
links=${QM_BENCH_LINKS:-local 1 10}
tables=${QM_BENCH_TABLES:-one two}
variants=${QM_BENCH_VARIANTS:-90 all}
runs=${QM_BENCH_RUNS:-1}
export QM_SERVER_OPTIONS="${QM_SERVER_OPTIONS:-} --innodb-buffer-pool-size=${QM_BENCH_BUFFER_POOL:-1G}"
for tool in pt-table-sync /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (Debian: percona-toolkit, time)" >&2; exit 2; }
done

# shellcheck source=bench/data/bench_lib.sh
. "$root/bench/data/bench_lib.sh"
start_named_server source
start_named_server destination
bench=$(cd "$(dirname "$bench")" && pwd)/$(basename "$bench")
[[ -z "$before_bench" ]] || before_bench=$(cd "$(dirname "$before_bench")" && pwd)/$(basename "$before_bench")

client() { mariadb --no-defaults --protocol=TCP -h127.0.0.1 -P"$1" -uroot "${@:2}"; }
conn() { echo "DRIVER={$QM_DRIVER};SERVER=127.0.0.1;PORT=$1;UID=root;PWD=;DATABASE=$2;"; }
value() { client "$1" --batch --skip-column-names -e "$2"; }
mb() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }
share() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1f%%", 100 * a / b; else print "-" }'; }

# Milliseconds a statement's round trip takes through 127.0.0.1:PORT: a
# session of N `SELECT 1` less an empty session, over N (best of two).
for _ in $(seq 2000); do echo "SELECT 1;"; done >"$work/select1.sql"
round_trip_ms() {
  local at=$1 n=$2 best="" started empty full t
  head -n "$n" "$work/select1.sql" >"$work/select1.$n.sql"
  for _ in 1 2; do
    started=$(now); client "$at" </dev/null >/dev/null; empty=$(since "$started")
    started=$(now); client "$at" --batch --skip-column-names <"$work/select1.$n.sql" >/dev/null
    full=$(since "$started")
    t=$(awk -v f="$full" -v e="$empty" -v n="$n" 'BEGIN { printf "%.3f", (f - e) * 1000 / n }')
    if [[ -z "$best" ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}

# The links: the server ports each side connects to, and the round trips.
declare -A source_at destination_at rtt delay
echo "== the links" >&2
rtt[direct]=$(round_trip_ms "${port[source]}" 2000)
start_relay "$relay_bin" "${port[source]}" 0
rtt[relay0]=$(round_trip_ms "$relay_port" 2000)
kill "${bench_pids[-1]}"
unset 'bench_pids[-1]'
echo "   round trip: ${rtt[direct]} ms directly, ${rtt[relay0]} ms through a relay without delay" >&2
for link in $links; do
  if [[ $link == local ]]; then
    source_at[$link]=${port[source]}; destination_at[$link]=${port[destination]}
    rtt[$link]=${rtt[direct]}; delay[$link]=-
    continue
  fi
  # What the relay's own copying adds is taken off the delay.
  delay[$link]=$(awk -v t="$link" -v r="${rtt[relay0]}" 'BEGIN { d = (t - r) * 500; printf "%d", (d > 0 ? d : 0) }')
  start_relay "$relay_bin" "${port[source]}" "${delay[$link]}"; source_at[$link]=$relay_port
  start_relay "$relay_bin" "${port[destination]}" "${delay[$link]}"; destination_at[$link]=$relay_port
  n=$(awk -v t="$link" 'BEGIN { n = int(2000 / (t > 1 ? t : 1)); print n < 100 ? 100 : n }')
  rtt[$link]=$(round_trip_ms "${source_at[$link]}" "$n")
  rtt[$link,destination]=$(round_trip_ms "${destination_at[$link]}" "$n")
  echo "   link $link ms: relays hold ${delay[$link]} us each way; round trip ${rtt[$link]} ms to the source," \
       "${rtt[$link,destination]} ms to the destination ($n SELECT 1)" >&2
done

echo "== building the source tables ($rows rows each)" >&2
columns="name VARCHAR(100), qty INT, price DECIMAL(12,2), created DATETIME, note TEXT, opt VARCHAR(20) NULL"
# A row's values from its number `seq`, its qty raised by QTY_RAISE.
values() {
  echo "IF(seq % 100 = 0, CONCAT('O''Brien \\\\ ', seq), CONCAT('customer ', seq, ' ', MD5(seq))),
        seq % 1000 + ($1), (seq % 100000) / 100, '2020-01-01' + INTERVAL seq SECOND,
        LEFT(REPEAT(MD5(seq), 5), 150), IF(seq % 7 = 0, NULL, CONCAT('opt', seq % 13))"
}
declare -A create key_of key_list
create[one]="CREATE TABLE one (id INT PRIMARY KEY, $columns)"
create[two]="CREATE TABLE two (a INT, b INT, $columns, PRIMARY KEY (a, b))"
key_of[one]="seq"; key_list[one]=id
key_of[two]="seq DIV 100, seq % 100"; key_list[two]=a,b
started=$(now)
for table in $tables; do
  client "${port[source]}" -e "CREATE DATABASE IF NOT EXISTS src; USE src; ${create[$table]};
    INSERT INTO $table SELECT ${key_of[$table]}, $(values 0) FROM seq_1_to_$rows; ANALYZE TABLE $table;" >/dev/null
done
echo "   built in $(since "$started") s" >&2
client "${port[destination]}" -e "CREATE DATABASE dst"

# The destination's table of a variant, built from the same row numbers on
# the destination server.
build_destination() {
  local table=$1 variant=$2 kept raised surplus
  case $variant in
    90) kept="CRC32(seq) % 10 <> 0"; raised="CRC32(seq * 7) % 100 = 0"; surplus="seq % 100 = 0" ;;
    all) kept="TRUE"; raised="seq % 200 = 100"; surplus="seq % 200 = 0" ;;
    *) echo "unknown variant $variant (90 or all)" >&2; exit 2 ;;
  esac
  local shifted=${key_of[$table]//seq/(seq + $rows)}
  client "${port[destination]}" -e "USE dst; DROP TABLE IF EXISTS $table; ${create[$table]};
    INSERT INTO $table SELECT ${key_of[$table]}, $(values "$raised") FROM seq_1_to_$rows WHERE $kept;
    INSERT INTO $table SELECT $shifted, $(values 0) FROM seq_1_to_$rows WHERE $surplus;
    ANALYZE TABLE $table;" >/dev/null
}

# The source server's counters: the bytes it sent and the requests it
# answered (statements, and the prepares of those the ODBC driver sends as
# prepared statements: each request is a round trip). A reading's own cost
# (its connection and its answer) is measured once and taken off every
# difference.
counters() {
  value "${port[source]}" \
    "SHOW GLOBAL STATUS WHERE Variable_name IN ('Bytes_sent', 'Questions', 'Com_stmt_prepare')" |
    awk '{ v[$1] = $2 } END { print v["Bytes_sent"], v["Questions"] + v["Com_stmt_prepare"] }'
}
read -r b1 q1 < <(counters)
read -r b2 q2 < <(counters)
reading_bytes=$((b2 - b1)); reading_questions=$((q2 - q1))
# Sets sent and asked: what the source sent and the statements it was sent
# since the reading in `before` ("BYTES QUESTIONS").
since_reading() {
  local b0 q0 b q
  read -r b0 q0 <<<"$1"
  read -r b q < <(counters)
  sent=$((b - b0 - reading_bytes)); asked=$((q - q0 - reading_questions))
  bytes_log+=("$label: Bytes_sent $b0 -> $b ($sent, less $reading_bytes for the reading)")
}

declare -A size_rows size_dl result
pt_short=""
bytes_log=()
left_log=()
for table in $tables; do
  size_rows[$table]=$(client "${port[source]}" src --batch --quick --skip-column-names -e "SELECT * FROM $table" | wc -c)
  size_dl[$table]=$(value "${port[source]}" \
    "SELECT data_length FROM information_schema.TABLES WHERE table_schema = 'src' AND table_name = '$table'")
  echo "== $table: ${size_rows[$table]} bytes as the client prints its rows, data_length ${size_dl[$table]}" >&2
  for variant in $variants; do
    echo "== $table, destination $variant: building" >&2
    build_destination "$table" "$variant"
    first_script=""
    for link in $links; do
      tag=$table.$variant.$link
      src=$(conn "${source_at[$link]}" src); dst=$(conn "${destination_at[$link]}" dst)
      best=""
      for run in $(seq "$runs"); do
        label="$tag ours"
        before=$(counters)
        /usr/bin/time -v -o "$work/time.txt" env QM_BENCH_ROW_MODE=sync "$bench" compare "$src" "$dst" "$table" \
          "${key_list[$table]}" 0 "$work/$tag.commands" "$work/$tag.sql" >"$work/ours.out" 2>"$work/ours.err" ||
          { echo "data_bench failed:" >&2; cat "$work/ours.err" >&2; exit 1; }
        since_reading "$before"
        line=$(cat "$work/ours.out")
        peak_kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
        echo "   $link: ours (run $run) $line, peak ${peak_kb} kB, source sent $sent bytes, answered $asked requests" >&2
        s=$(field seconds "$line")
        if [[ -z "$best" ]] || awk -v a="$s" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$s; fi
      done
      result[$tag,ours]=$best
      result[$tag,ours_n]=$(field statements "$line")
      result[$tag,script]=$(field bytes "$line")
      result[$tag,ours_sent]=$sent; result[$tag,ours_asked]=$asked; result[$tag,peak]=$((peak_kb * 1024))
      if [[ -z "$first_script" ]]; then
        first_script=$work/$tag.commands
      elif ! cmp -s "$first_script" "$work/$tag.commands"; then
        left_log+=("$tag: the script differs from that of link ${links%% *}")
      fi

      result[$tag,before]=-
      if [[ -n "$before_bench" ]]; then
        label="$tag before"
        before=$(counters)
        line=$(QM_BENCH_ROW_MODE=sync "$before_bench" compare "$src" "$dst" "$table" "${key_list[$table]}" 0) ||
          { echo "the earlier data_bench failed" >&2; exit 1; }
        since_reading "$before"
        echo "   $link: before $line, source sent $sent bytes, answered $asked requests" >&2
        result[$tag,before]=$(field seconds "$line")
        [[ $(field statements "$line") == "${result[$tag,ours_n]}" ]] ||
          left_log+=("$tag: the earlier build wrote $(field statements "$line") statements, ours ${result[$tag,ours_n]}")
      fi

      label="$tag pt-table-sync"
      before=$(counters)
      started=$(now)
      set +e
      timeout "$pt_limit" pt-table-sync --print \
        "h=127.0.0.1,P=${source_at[$link]},u=root,D=src,t=$table" \
        "h=127.0.0.1,P=${destination_at[$link]},u=root,D=dst,t=$table" >"$work/$tag.pt.sql" 2>"$work/pt.err"
      pt_rc=$?
      set -e
      pt_s=$(since "$started")
      since_reading "$before"
      if [[ $pt_rc -eq 124 ]]; then
        pt_s=">$pt_limit"
      elif [[ $pt_rc -ne 0 && $pt_rc -ne 2 ]]; then  # 2: differences found
        echo "pt-table-sync exited $pt_rc:" >&2; cat "$work/pt.err" >&2; exit 1
      fi
      result[$tag,pt]=$pt_s
      result[$tag,pt_n]=$(grep -cE '^(INSERT|UPDATE|DELETE|REPLACE)' "$work/$tag.pt.sql" || true)
      result[$tag,pt_sent]=$sent; result[$tag,pt_asked]=$asked
      echo "   $link: pt-table-sync --print $pt_s s, ${result[$tag,pt_n]} statements," \
           "source sent $sent bytes, answered $asked requests" >&2
    done

    echo "== $table, destination $variant: the sync script run by the mariadb client, then compared again" >&2
    first_link=${links%% *}
    client "${port[destination]}" dst <"$work/$table.$variant.$first_link.sql"
    line=$(QM_BENCH_ROW_MODE=sync "$bench" compare "$(conn "${port[source]}" src)" "$(conn "${port[destination]}" dst)" \
             "$table" "${key_list[$table]}" 0)
    sum_source=$(value "${port[source]}" "CHECKSUM TABLE src.$table" | cut -f2)
    sum_destination=$(value "${port[destination]}" "CHECKSUM TABLE dst.$table" | cut -f2)
    echo "   second comparison: $line; CHECKSUM TABLE $sum_source / $sum_destination" >&2
    left=$(field statements "$line")
    if [[ "$left" != 0 || "$sum_source" != "$sum_destination" ]]; then
      left_log+=("$table, $variant: after the sync script $left statements are left, checksums $sum_source / $sum_destination")
    fi
  done
done

echo
echo "Sync across a delayed link ($rows source rows a table; both connections through the link)"
echo "round trip (SELECT 1): ${rtt[direct]} ms directly, ${rtt[relay0]} ms through a relay without delay"
for link in $links; do
  [[ $link == local ]] && continue
  echo "  link $link: relays hold ${delay[$link]} us each way; ${rtt[$link]} ms to the source, ${rtt[$link,destination]} ms to the destination"
done
echo "table sizes (source): the client's printed rows / information_schema data_length"
for table in $tables; do
  echo "  $table: ${size_rows[$table]} / ${size_dl[$table]} bytes"
done
echo "destinations: 90 = 90% of the source, 1% of those changed, 1% surplus; all = every row, 0.5% changed, 0.5% surplus"
line() { printf "%-5s %-4s %-5s %6s | %7s %6s %6s %6s | %7s %6s %6s %7s | %7s %7s | %6s %6s %6s %6s %6s | %6s %6s\n" "$@"; }
line table dest link rtt_ms ours_s stmts src_rq rt/chk pt_s stmts src_rq pt/ours before pt/bef ours_MB %rows %dl pt_MB %rows peak_MB lim_MB
for table in $tables; do
  for variant in $variants; do
    previous=""
    for link in $links; do
      tag=$table.$variant.$link
      pt_ratio=$(ratio "${result[$tag,pt]#>}" "${result[$tag,ours]}")
      pt_n=${result[$tag,pt_n]}
      if [[ ${result[$tag,pt]} == \>* ]]; then
        pt_ratio=">$pt_ratio"
      elif [[ $pt_n != "${result[$tag,ours_n]}" ]]; then
        pt_n="$pt_n!"; pt_short=1
      fi
      # Round trips per 10,000 source rows that the longer round trip cost:
      # the time over the previous link's, over the round trips' difference
      # (between two relayed links the relays' own copying cancels out).
      per_chunk=-
      if [[ -n "$previous" ]]; then
        per_chunk=$(awk -v a="${result[$tag,ours]}" -v b="${result[$table.$variant.$previous,ours]}" \
          -v r="${rtt[$link]}" -v q="${rtt[$previous]}" -v c="$rows" \
          'BEGIN { if (r > q) printf "%.1f", (a - b) * 1000 / (r - q) / (c / 10000); else print "-" }')
      fi
      previous=$link
      line "$table" "$variant" "$link" "${rtt[$link]}" "${result[$tag,ours]}" "${result[$tag,ours_n]}" \
        "${result[$tag,ours_asked]}" "$per_chunk" "${result[$tag,pt]}" "$pt_n" "${result[$tag,pt_asked]}" \
        "$pt_ratio" "${result[$tag,before]}" "$(ratio "${result[$tag,pt]#>}" "${result[$tag,before]}")" \
        "$(mb "${result[$tag,ours_sent]}")" "$(share "${result[$tag,ours_sent]}" "${size_rows[$table]}")" \
        "$(share "${result[$tag,ours_sent]}" "${size_dl[$table]}")" \
        "$(mb "${result[$tag,pt_sent]}")" "$(share "${result[$tag,pt_sent]}" "${size_rows[$table]}")" \
        "$(mb "${result[$tag,peak]}")" \
        "$(awk -v b="${result[$tag,script]}" 'BEGIN { printf "%.1f", 1.5 * b / 1048576 + 100 }')"
    done
  done
done
echo "ours_s: our sync comparison (data_bench), stmts: the script's statements, src_rq: requests the source"
echo "before / pt/bef: the earlier build's sync comparison (BEFORE), and pt-table-sync's time over it"
echo "answered (Questions + Com_stmt_prepare); rt/chk: round trips per 10,000 source rows that the longer round"
echo "trip cost ((ours_s - the previous link's) / (rtt - the previous rtt)); pt_s: pt-table-sync --print (> limit:"
echo "cut off at QM_BENCH_PT_LIMIT; stmts!: it printed another number of statements than ours);"
echo "ours_MB / pt_MB: what the source server sent (Bytes_sent after - before), as a share of the table's"
echo "printed rows (%rows) and data_length (%dl); peak_MB: our peak resident memory (/usr/bin/time -v;"
echo "data_bench's writing of the two script files included);"
echo "limit_MB: 1.5 x script + 100 MB. targets: pt/ours >= 10; %rows <= 10% for 'all'; peak_MB <= limit_MB"
if [[ -n "$pt_short" ]]; then
  echo "pt-table-sync printed fewer statements than ours where marked '!': its chunk checksum, BIT_XOR of each"
  echo "row's CRC32, lets changes of the same shape cancel out (an even number of them in one chunk)"
fi
echo "Bytes_sent of the source server:"
printf '  %s\n' "${bytes_log[@]}"
if [[ ${#left_log[@]} -eq 0 ]]; then
  echo "check: every sync script, run by the mariadb client, leaves nothing to sync (CHECKSUM TABLE equal)"
else
  echo "check FAILED:"
  printf '  %s\n' "${left_log[@]}"
  exit 1
fi
