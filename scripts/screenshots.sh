#!/usr/bin/env bash
# Screenshots of the window, taken under a private X server (xvfb-run -a):
# the main window with the data panel hidden and shown, the result list
# filtered by the Filter field above it, the Differences window of a changed
# table and of a dropped one, and the report window after an execution with
# a failure; then the window as it opens at
# QT_SCALE_FACTOR=2 (main-scale2.png, with its geometry printed).
#
#   scripts/screenshots.sh [OUTDIR]      (default: build/screenshots)
#
# Starts a private MariaDB (scripts/mariadb-server.sh), loads two small shop
# databases that differ, writes a private data-source file with one DSN per
# side, then drives the built window with xdotool as a user would: "..." and
# Connect on each side, Compare, "Include data", "Include all primary
# columns", Execute. The window and the server are stopped by their PIDs.
# Needs xvfb, xauth, xdotool and imagemagick (scripts/setup.sh installs them).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLMERE_BUILD_DIR:-$root/build}
out=${1:-$build/screenshots}
program=$build/src/app/quillmere

if [[ ! -x "$program" ]]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
  cmake --build "$build" -j 8 --target quillmere
fi
for tool in xvfb-run xdotool import convert mariadb; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (run scripts/setup.sh)" >&2; exit 1; }
done
mkdir -p "$out"
out=$(cd "$out" && pwd)

work=$(mktemp -d /tmp/quillmere-shots.XXXXXX)
server_dir=$work/server
cleanup() {
  "$root/scripts/mariadb-server.sh" stop "$server_dir" || true
  rm -rf "$work"
}
trap cleanup EXIT

"$root/scripts/mariadb-server.sh" start "$server_dir"
# shellcheck disable=SC1091
. "$server_dir/server.env"

mariadb --no-defaults --socket="$QM_SOCKET" -uroot <<'SQL'
CREATE DATABASE shop_v1;
CREATE DATABASE shop_v2;
USE shop_v1;
CREATE TABLE customers (id int NOT NULL, name varchar(40) NOT NULL, email varchar(80), PRIMARY KEY (id));
INSERT INTO customers VALUES (1, 'Ada', 'ada@example.org'), (2, 'Bob', 'bob@example.org'),
  (3, 'Bobby', 'bob@example.org');
CREATE TABLE orders (id int NOT NULL, customer_id int NOT NULL, total decimal(8,2), PRIMARY KEY (id));
CREATE TABLE old_coupons (code char(8) NOT NULL, PRIMARY KEY (code));
INSERT INTO old_coupons VALUES ('SPRING24'), ('WINTER23');
CREATE VIEW big_orders AS SELECT id, total FROM orders WHERE total > 100;
USE shop_v2;
CREATE TABLE customers (id int NOT NULL, name varchar(60) NOT NULL, email varchar(80), created date,
  PRIMARY KEY (id), UNIQUE KEY email (email));
INSERT INTO customers VALUES (1, 'Ada', 'ada@example.org', '2024-01-02'), (2, 'Bob', 'bob@example.org', NULL),
  (4, 'Cleo', 'cleo@example.org', '2024-03-04');
CREATE TABLE orders (id int NOT NULL, customer_id int NOT NULL, total decimal(10,2), note text,
  PRIMARY KEY (id), KEY customer (customer_id));
CREATE TABLE products (sku char(10) NOT NULL, title varchar(80), PRIMARY KEY (sku));
INSERT INTO products VALUES ('A-1', 'Teapot'), ('B-2', 'Cup');
CREATE TABLE order_items (order_id int NOT NULL, line_no int NOT NULL, sku char(10),
  PRIMARY KEY (order_id, line_no));
CREATE VIEW big_orders AS SELECT id, total FROM orders WHERE total > 250;
CREATE PROCEDURE order_count() SELECT COUNT(*) FROM orders;
SQL

# The unique key on customers.email cannot be added to shop_v1, which holds
# two customers with the same address: that statement fails on Execute and
# the report window opens.
ini=$work/odbc.ini
cat >"$ini" <<INI
[shop_v2 source]
Driver=$QM_DRIVER
SERVER=127.0.0.1
PORT=$QM_PORT
UID=root
DATABASE=shop_v2

[shop_v1 destination]
Driver=$QM_DRIVER
SERVER=127.0.0.1
PORT=$QM_PORT
UID=root
DATABASE=shop_v1
INI

cat >"$work/drive.sh" <<'DRIVE'
#!/usr/bin/env bash
# Runs inside xvfb-run: starts the window, drives it and takes the screenshots.
set -euo pipefail
program=$1 out=$2 work=$3
"$program" >"$work/window.log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT

window_id() {  # the visible window with exactly this title (a regular expression)
  local id i
  for i in $(seq 1 100); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 || true)
    if [[ -n "$id" ]]; then echo "$id"; return 0; fi
    sleep 0.1
  done
  echo "no window titled $1" >&2
  return 1
}
geometry() { eval "$(xdotool getwindowgeometry --shell "$1")"; }  # sets X and Y
click() { xdotool mousemove "$1" "$2" click 1; sleep 0.5; }
shot() {  # the whole screen, and the main window alone beside it
  sleep 0.6
  import -window root "$out/$1.png"
  import -window "$main" "$out/$1-window.png"
  echo "wrote $out/$1.png and $out/$1-window.png"
}

main=$(window_id 'Quillmere 1\.5\(x86\)')
geometry "$main"; mx=$X; my=$Y

# Source: the chooser preselects the first data source; press Connect.
click $((mx + 344)) $((my + 18))
chooser=$(window_id 'Quillmere 1\.5\(x86\) - Source')
geometry "$chooser"
shot chooser
click $((X + 316)) $((Y + 371))
# Destination: its chooser preselects the data source the source does not
# use, the second one; press Connect.
click $((mx + 344)) $((my + 50))
chooser=$(window_id 'Quillmere 1\.5\(x86\) - Destination')
geometry "$chooser"
shot chooser-destination
click $((X + 316)) $((Y + 371))

click $((mx + 278)) $((my + 431))             # Compare
sleep 2
xdotool mousemove $((mx + 200)) $((my + 440))  # out of the way
shot main-panel-hidden
xdotool mousemove $((mx + 60)) $((my + 128))  # rest the pointer on the first row
sleep 1.5                                     # long enough for its tooltip
shot main-row-tooltip
xdotool mousemove $((mx + 200)) $((my + 440))

click $((mx + 300)) $((my + 84))              # the Filter field above the list
xdotool type --delay 50 "cust"
xdotool mousemove $((mx + 200)) $((my + 440))
shot main-filter
click $((mx + 300)) $((my + 84))
xdotool key --delay 50 ctrl+a BackSpace       # cleared: every row again

# The Differences window: the first row, then down to a row and Enter. The
# rows: old_coupons (dropped first), order_items, products (created),
# customers, orders (changed), the procedure, the view.
differences() {  # ROWS_DOWN NAME
  click $((mx + 60)) $((my + 128))
  for _ in $(seq 1 "$1"); do xdotool key Down; done
  xdotool key Return
  local id
  id=$(window_id "Differences: $2")
  sleep 0.8
  import -window "$id" "$out/differences-$2.png"
  echo "wrote $out/differences-$2.png"
  xdotool windowactivate --sync "$id" 2>/dev/null || true
  xdotool key Escape  # closes it
  sleep 0.5
}
differences 3 customers
differences 0 old_coupons

click $((mx + 18)) $((my + 82))               # Include data
geometry "$main"; mx=$X; my=$Y                # widened: moved left if it would leave the screen
click $((mx + 387)) $((my + 15))              # Include all primary columns
click $((mx + 547)) $((my + 51))              # open the table list
click $((mx + 547)) $((my + 78))              # and take its first table
shot main-panel-shown

click $((mx + 18)) $((my + 82))               # hide the panel again
geometry "$main"; mx=$X; my=$Y
click $((mx + 278)) $((my + 431))             # Compare
sleep 2
click $((mx + 278)) $((my + 431))             # Execute
sleep 3
report=$(xdotool search --onlyvisible --name '^Quillmere 1\.5\(x86\)$' | grep -vx "$main" | head -n1 || true)
if [[ -z "$report" ]]; then
  shot main-after-execute
  echo "no report window appeared" >&2
  exit 1
fi
shot report-window
import -window "$report" "$out/report-window-only.png"
echo "wrote $out/report-window-only.png"
xdotool mousemove $((mx + 200)) $((my + 300))
DRIVE
chmod +x "$work/drive.sh"

cat >"$work/scaled.sh" <<'SCALED'
#!/usr/bin/env bash
# Runs inside xvfb-run: the window at twice the scale, as it opens.
set -euo pipefail
program=$1 out=$2 work=$3
QT_SCALE_FACTOR=2 "$program" >"$work/scaled.log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT
for i in $(seq 1 100); do
  id=$(xdotool search --onlyvisible --name '^Quillmere 1\.5\(x86\)$' 2>/dev/null | head -n1 || true)
  [[ -n "$id" ]] && break
  sleep 0.1
done
[[ -n "$id" ]] || { echo "no window at scale 2" >&2; exit 1; }
sleep 0.8
echo "at QT_SCALE_FACTOR=2: $(xdotool getwindowgeometry "$id" | tr '\n' ' ')"
import -window root "$out/main-scale2.png"
echo "wrote $out/main-scale2.png"
SCALED
chmod +x "$work/scaled.sh"

ODBCINI=$ini xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$work/drive.sh" "$program" "$out" "$work"
ODBCINI=$ini xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$work/scaled.sh" "$program" "$out" "$work"
