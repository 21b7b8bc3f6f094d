#!/usr/bin/env bash
# The man pages: both render without a warning from groff, carry the
# program's version, and quillmere-cli(1) describes every option that
# `quillmere-cli compare --help` lists (so the page cannot fall behind the
# program).
#
#   tests/package/man_pages_test.sh CLI MANDIR VERSION
set -euo pipefail
cli=$1 mandir=$2 version=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! command -v groff >/dev/null; then
  echo "SKIPPED: groff is not installed (apt-get install groff-base, or run scripts/setup.sh)"
  exit 77
fi

for page in quillmere quillmere-cli; do
  file=$mandir/$page.1
  [[ -f "$file" ]] || { fail "$file is missing"; continue; }
  warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$file" 2>&1 || true)
  [[ -z "$warnings" ]] || fail "groff warns on $page.1: $warnings"
  grep -q "^\.TH .*\"Quillmere $version\"" "$file" || fail "$page.1 does not name version $version in .TH"
  [[ -f "$file.gz" ]] && { cmp -s <(gzip -dc "$file.gz") "$file" || fail "$page.1.gz is not $page.1 compressed"; }
done

# What the page says, as text, hyphens plain.
text=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -P-cbou "$mandir/quillmere-cli.1" 2>/dev/null | sed 's/‐/-/g')
options=$("$cli" compare --help | grep -oE '^ +(-[a-z],)?--[a-z-]+' | sed 's/.*--/--/' | sort -u)
[[ -n "$options" ]] || fail "quillmere-cli compare --help lists no options"
for option in $options --version; do
  grep -qe "$option\b" <<<"$text" || fail "quillmere-cli(1) does not describe $option"
done
for name in QUILLMERE_SOURCE_PASSWORD QUILLMERE_DESTINATION_PASSWORD ODBCINI "EXIT STATUS"; do
  grep -q "$name" <<<"$text" || fail "quillmere-cli(1) does not mention $name"
done
"$cli" --version | grep -qx "quillmere-cli $version" || fail "quillmere-cli --version is not $version"

if (( failures > 0 )); then exit 1; fi
echo "man pages: both render cleanly, name $version, and describe: $(echo $options)"
