#!/usr/bin/env bash
# Runs a checking tool of Debian's on a file of the package, or skips (exit
# 77, which ctest reports as "Skipped") with the package to install when the
# tool is missing: scripts/setup.sh installs them all.
#
#   tests/package/run-tool.sh TOOL ARGS...
set -euo pipefail
tool=$1
if ! command -v "$tool" >/dev/null 2>&1; then
  case $tool in
    desktop-file-validate) pkg=desktop-file-utils ;;
    appstreamcli) pkg=appstream ;;
    *) pkg=$tool ;;
  esac
  echo "SKIPPED: $tool is not installed (apt-get install $pkg, or run scripts/setup.sh)"
  exit 77
fi
exec "$@"
