#!/usr/bin/env bash
# The bash completion of quillmere-cli, sourced into this shell and asked as
# bash asks it: what each partial command line completes to. The data-source
# names come from a private ODBCINI file, one holding a blank.
#
#   tests/package/completion_test.sh COMPLETION_FILE CLI
set -uo pipefail
file=$1 cli=$2
work=$(mktemp -d /tmp/qm-completion.XXXXXX)
trap 'rm -rf "$work"' EXIT
cat >"$work/odbc.ini" <<'INI'
[ODBC Data Sources]
live = MariaDB Unicode

[live]
Driver=MariaDB Unicode

[staging east]
Driver=MariaDB Unicode
INI
touch "$work/update.sql" "$work/other.txt"
export ODBCINI=$work/odbc.ini ODBCSYSINI=$work/none
# shellcheck disable=SC1090
. "$file"
complete -p quillmere-cli | grep -q -- '-F _quillmere_cli' || { echo "FAIL: no completion registered for quillmere-cli"; exit 1; }

failures=0
# complete_line EXPECTED WORD...: the last WORD is the one being completed.
check() {
  local name=$1 expected=$2; shift 2
  COMP_WORDS=(quillmere-cli "$@")
  COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
  COMPREPLY=()
  _quillmere_cli
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' ')
  if [[ "$got" != "$expected" ]]; then
    echo "FAIL: $name: expected [$expected], got [$got]"
    failures=$((failures + 1))
  fi
}
check "the subcommand and the global options" "--help --version compare" ""
check "the subcommand from its first letter" "compare" "co"
check "options sharing a prefix" "--source --source-database --source-defaults-group" compare --so
check "data sources of ODBCINI, a blank escaped" "live staging\\ east" compare --source ""
check "a data source from its prefix, for the destination" "staging\\ east" compare --source live --destination st
check "file names after --output" "$work/update.sql" compare --output "$work/up"
check "nothing is made up for a database name" "" compare --source-database ""
check "the forms after --format" "diff json sql" compare --format ""
check "options sharing --safe" "--safe --safe-below-rows" compare --saf

# Every option of `compare --help` completes.
COMP_WORDS=(quillmere-cli compare --); COMP_CWORD=2; COMPREPLY=(); _quillmere_cli
offered=" ${COMPREPLY[*]} "
for option in $("$cli" compare --help | grep -oE '^ +(-[a-z],)?--[a-z-]+' | sed 's/.*--/--/'); do
  [[ "$offered" == *" $option "* ]] || { echo "FAIL: compare -- does not offer $option"; failures=$((failures + 1)); }
done

if (( failures > 0 )); then exit 1; fi
echo "completion: all cases complete as expected"
