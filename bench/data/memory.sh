#!/usr/bin/env bash
# The command line's peak memory against the size of the data script, for a
# build before the data entries waited on disk (BEFORE) and this one (AFTER),
# side by side in one run:
#   - a private MariaDB (scripts/mariadb-server.sh) with a source table of
#     each row count of QM_BENCH_MEMORY_ROWS ("300000 1000000") in the layout
#     of run.sh's table `one`, and an empty destination table, so every row
#     is missing;
#   - `quillmere-cli compare --data one:id --output FILE` (the sql format), the
#     same with --format json, and `--execute --output /dev/null` with the
#     destination emptied before each run, every one under /usr/bin/time -v:
#     its peak resident memory (maximum resident set size) and wall time;
#   - the two builds' scripts must be the same but for the "-- Written:" line,
#     and after every --execute the destination's CHECKSUM TABLE must equal
#     the source's.
#
# usage: memory.sh PATH/TO/BEFORE/quillmere-cli PATH/TO/AFTER/quillmere-cli WORKDIR
set -euo pipefail

usage="usage: memory.sh PATH/TO/BEFORE/quillmere-cli PATH/TO/AFTER/quillmere-cli WORKDIR"
before=${1:?$usage}
after=${2:?$usage}
work=${3:?$usage}
root=$(cd "$(dirname "$0")/../.." && pwd)
row_counts=${QM_BENCH_MEMORY_ROWS:-300000 1000000}
export QM_SERVER_OPTIONS="${QM_SERVER_OPTIONS:-} --innodb-buffer-pool-size=${QM_BENCH_BUFFER_POOL:-1G}"

# shellcheck source=bench/data/bench_lib.sh
. "$root/bench/data/bench_lib.sh"
start_bench_server

columns="name VARCHAR(100), qty INT, price DECIMAL(12,2), created DATETIME, note TEXT, opt VARCHAR(20) NULL"
values="IF(seq % 100 = 0, CONCAT('O''Brien \\\\ ', seq), CONCAT('customer ', seq, ' ', MD5(seq))),
        seq % 1000, (seq % 100000) / 100, '2020-01-01' + INTERVAL seq SECOND,
        LEFT(REPEAT(MD5(seq), 5), 150), IF(seq % 7 = 0, NULL, CONCAT('opt', seq % 13))"
checksum() { "${client[@]}" --batch --skip-column-names -e "CHECKSUM TABLE $1" | cut -f2; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

# measure NAME CLI ARGS...: runs the program under /usr/bin/time -v and sets
# rss[NAME] (KiB) and secs[NAME].
declare -A rss secs
measure() {
  local name=$1 rc=0
  shift
  /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/run.err" || rc=$?
  if [[ $rc -gt 1 ]]; then echo "exit $rc: $*" >&2; cat "$work/run.err" >&2; exit 1; fi
  rss[$name]=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
  secs[$name]=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt" |
    awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.1f", s }')
}

printf '%-9s %-8s %-12s %12s %12s %8s %10s %10s\n' rows run script before_MB after_MB ratio before_s after_s
for rows in $row_counts; do
  echo "== $rows rows" >&2
  "${client[@]}" -e "DROP DATABASE IF EXISTS src; DROP DATABASE IF EXISTS dst; CREATE DATABASE src;
    CREATE DATABASE dst; USE src; CREATE TABLE one (id INT PRIMARY KEY, $columns);
    INSERT INTO one SELECT seq, $values FROM seq_1_to_$rows; CREATE TABLE dst.one LIKE one; ANALYZE TABLE one;" \
    >/dev/null
  source_sum=$(checksum src.one)
  src="${conn}DATABASE=src;"
  dst="${conn}DATABASE=dst;"
  for run in sql json execute; do
    for build in before after; do
      cli=$before
      [[ $build == after ]] && cli=$after
      case $run in
        sql) measure "$build" "$cli" compare --quiet --source "$src" --destination "$dst" --data one:id \
               --output "$work/$build.sql" ;;
        json) measure "$build" "$cli" compare --quiet --source "$src" --destination "$dst" --data one:id \
                --format json --output "$work/$build.json" ;;
        execute)
          "${client[@]}" -e "TRUNCATE TABLE dst.one"
          measure "$build" "$cli" compare --quiet --source "$src" --destination "$dst" --data one:id \
            --execute --output /dev/null
          if [[ "$(checksum dst.one)" != "$source_sum" ]]; then
            echo "$build --execute: the destination differs from the source" >&2
            exit 1
          fi
          "${client[@]}" -e "TRUNCATE TABLE dst.one" ;;
      esac
    done
    size="-"
    if [[ $run != execute ]]; then
      if ! cmp -s <(grep -v '^-- Written:' "$work/before.$run") <(grep -v '^-- Written:' "$work/after.$run"); then
        echo "the $run scripts of the two builds differ" >&2
        exit 1
      fi
      size="$(mb $(($(stat -c %s "$work/after.$run") / 1024))) MB"
    fi
    printf '%-9s %-8s %-12s %12s %12s %8s %10s %10s\n' "$rows" "$run" "$size" "$(mb "${rss[before]}")" \
      "$(mb "${rss[after]}")" "$(ratio "${rss[after]}" "${rss[before]}")" "${secs[before]}" "${secs[after]}"
  done
  rm -f "$work"/before.* "$work"/after.*
done
