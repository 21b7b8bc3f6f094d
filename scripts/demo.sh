#!/usr/bin/env bash
# The built-in demo. Installs what is missing, builds, starts a private MariaDB
# server (127.0.0.1 on a free port, data in .demo/server), loads the sample shop
# in two versions, shop_dev (development, version 2) and shop_prod (production,
# version 1), writes .demo/odbc.ini with one data source for each, and opens
# the window with that file in effect: pick quillmere-demo-source for the
# source and quillmere-demo-destination for the destination.
#
# Without a display it says so and runs the command line's comparison of the
# same two databases instead, printing the script. The server is stopped by
# its PID when the demo ends, however it ends; running the demo again starts
# from fresh data.
#
#   scripts/demo.sh          the window when there is a display, else the command line
#   scripts/demo.sh --cli    the command line even when there is a display
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/demo/lib.sh
. "$root/scripts/demo/lib.sh"

usage() {
  sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"
}

force_cli=0
case "${1:-}" in
  "") ;;
  --cli) force_cli=1 ;;
  -h|--help) usage; exit 0 ;;
  *) usage >&2; exit 2 ;;
esac

build=${QUILLMERE_BUILD_DIR:-$root/build}
demo_dir=$root/.demo
server_dir=$demo_dir/server
odbc_ini=$demo_dir/odbc.ini
app=$build/src/app/quillmere
cli=$build/src/cli/quillmere-cli

say() { printf '%s\n' "$*" >&2; }

# A demo that is still running keeps its server: this one stops only what it
# starts.
if [[ -f "$server_dir/server.env" ]]; then
  running_pid=$(sed -n 's/^QM_PID=//p' "$server_dir/server.env")
  if [[ -n "$running_pid" ]] && kill -0 "$running_pid" 2>/dev/null; then
    say "Another demo is running (its MariaDB server has pid $running_pid)."
    say "Close it first, or stop its server: scripts/mariadb-server.sh stop $server_dir"
    exit 1
  fi
fi

# 1. Packages and build, as the test command does them.
"$root/scripts/setup.sh"
mkdir -p "$demo_dir"
say "Building into $build ..."
if ! cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    >"$demo_dir/configure.log" 2>&1; then
  cat "$demo_dir/configure.log" >&2
  say "configuring the build failed (log above, also in $demo_dir/configure.log)"
  exit 1
fi
# The two programs only, not the tests and benchmarks. Build output goes to
# stderr: stdout is for the script the command line prints.
cmake --build "$build" --target quillmere quillmere-cli >&2

# 2. The private server, stopped by its PID however the demo ends.
app_pid=""
cleanup() {
  local status=$?
  # Nothing may cut the clean-up short, a second Ctrl+C included (the stop
  # script inherits the ignored signals too).
  trap - EXIT
  trap '' INT TERM HUP
  # A window still open when the demo is ended (Ctrl+C, kill) goes with it.
  if [[ -n "$app_pid" ]] && kill -0 "$app_pid" 2>/dev/null; then
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  rm -f "$odbc_ini"
  if [[ -d "$server_dir" ]]; then
    if grep -q '^QM_PID=[0-9]' "$server_dir/server.env" 2>/dev/null; then
      "$root/scripts/mariadb-server.sh" stop "$server_dir" || true
    else
      # The start did not get as far as server.env (it failed, or was killed
      # from outside): the server may still be up, known by its pid file only.
      local pid _
      pid=$(cat "$server_dir/mysqld.pid" 2>/dev/null || true)
      if [[ "$pid" =~ ^[0-9]+$ ]] && kill "$pid" 2>/dev/null; then
        for _ in $(seq 1 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
      fi
      rm -rf "$server_dir"
    fi
    say "Demo server stopped."
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# In a session of its own, so that a Ctrl+C meant for the demo cannot cut the
# start in half (a server up with no server.env to stop it by); the demo's
# own trap runs once the start is through.
setsid --wait "$root/scripts/mariadb-server.sh" start "$server_dir"
# shellcheck disable=SC1091
. "$server_dir/server.env"

# 3. The two sample databases, loaded fresh.
demo_load_databases "$QM_SOCKET"

# 4. The private data-source file, and a check that both data sources connect
# before anything is opened on them.
demo_write_odbc_ini "$odbc_ini" "$QM_DRIVER" "$QM_PORT"
export ODBCINI=$odbc_ini
for dsn in "$DEMO_SOURCE_DSN" "$DEMO_DESTINATION_DSN"; do
  if ! demo_dsn_database "$dsn" >/dev/null; then
    say "The data source $dsn in $odbc_ini does not connect (the driver's message is above)."
    exit 1
  fi
done

say ""
say "Demo server: MariaDB on 127.0.0.1:$QM_PORT (user root, no password), pid $QM_PID."
say "Data sources in $odbc_ini (ODBCINI):"
say "  $DEMO_SOURCE_DSN       $DEMO_SOURCE_DB, the development database (version 2)"
say "  $DEMO_DESTINATION_DSN  $DEMO_DESTINATION_DB, the production database (version 1)"
say "What differs between them: scripts/demo/DIFFERENCES.md"
say ""

# 5. The window, or the command line.
have_display=0
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then have_display=1; fi

run_cli() {
  if [[ ! -x "$cli" ]]; then
    say "The command line is not built ($cli is missing), so there is nothing to run here."
    if [[ -x "$app" && $have_display -eq 1 ]]; then
      say "To see the demo in the window, run scripts/demo.sh without --cli."
    elif [[ -x "$app" ]]; then
      say "To see the demo in the window, run scripts/demo.sh where a display is available"
      say "(a desktop session, or ssh -X); it opens the window on these two data sources."
    else
      say "Neither is the window ($app). Once they are built, scripts/demo.sh opens the window"
      say "where a display is available (a desktop session, or ssh -X), and runs the command line elsewhere."
    fi
    return 0
  fi
  say "Comparing $DEMO_SOURCE_DSN (source) with $DEMO_DESTINATION_DSN (destination), rows included:"
  say "  $cli compare --source $DEMO_SOURCE_DSN --destination $DEMO_DESTINATION_DSN --all-primary-keys"
  say ""
  local status=0
  "$cli" compare --source "$DEMO_SOURCE_DSN" --destination "$DEMO_DESTINATION_DSN" \
      --all-primary-keys || status=$?
  say ""
  case $status in
    0) say "The command line found no differences (exit 0), which the sample databases should not give."
       return 1 ;;
    1) say "That is the script that makes $DEMO_DESTINATION_DB look like $DEMO_SOURCE_DB (exit 1: differences found)."
       return 0 ;;
    *) say "The command line failed (exit $status)."
       return "$status" ;;
  esac
}

if [[ $force_cli -eq 0 && $have_display -eq 1 && -x "$app" ]]; then
  say "In the window:"
  say "  Source:      press \"...\" beside \"Source Database\" and pick $DEMO_SOURCE_DSN"
  say "  Destination: press \"...\" beside \"Destination Database\" and pick $DEMO_DESTINATION_DSN"
  say "Then press \"Compare\". To compare rows too, first tick \"Include data\" and \"Include all primary columns\"."
  say "Close the window to end the demo."
  # In the background and waited for, so that a signal to the demo is handled
  # at once (bash runs traps only between commands, and wait is one).
  "$app" &
  app_pid=$!
  status=0
  wait "$app_pid" || status=$?
  app_pid=""
  if [[ $status -ne 0 ]]; then say "The window ended with exit code $status."; fi
  exit "$status"
fi

if [[ $force_cli -eq 0 ]]; then
  if [[ $have_display -eq 0 ]]; then
    say "No display (DISPLAY and WAYLAND_DISPLAY are not set): running the command line instead of the window."
  else
    say "The window is not built ($app is missing): running the command line instead."
  fi
fi
run_cli
