#!/usr/bin/env bash
# The real program's sync receiver as the network meets it while "Ready to receive" is on: a
# stranger holding thousands of idle connections, pushing 32 MiB bodies without the token,
# sending a head a byte a second or with bare line feeds; then a paired sender whose access ends
# the moment the user leaves the sync tab or the lock comes back on return to the window. Runs in
# a network of its own (the port is fixed) and a desktop of its own; prints the figures it
# measured. With SHOTS set to a folder, screenshots of each step are kept there.
#
#   sync_receiver_test.sh <program> <qr_read>
set -uo pipefail
PROGRAM="$1"
QR_READ="$2"
E2E_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$E2E_ROOT/tests/e2e/lib.sh"
PEER="$E2E_ROOT/tests/e2e/hostile_peer.py"
PORT=45892
PIN="135790"

if [ -z "${E2E_NETNS:-}" ]; then
  if [ "$(id -u)" -eq 0 ]; then NS=(unshare -n); else NS=(unshare -rn); fi
  if ! "${NS[@]}" true 2>/dev/null; then
    echo "SKIP - no network namespace can be made here, and the receiver's port is fixed"
    exit 77
  fi
  E2E_NETNS=1 exec "${NS[@]}" -- bash "${BASH_SOURCE[0]}" "$@"
fi
if [ -z "${E2E_INSIDE:-}" ]; then
  ip link set lo up || { echo "FAIL - no loopback in the test network"; exit 1; }
fi
in_desktop_session "${BASH_SOURCE[0]}" "$@"

make_sandbox
TITLE="Murelin Local"
DB="$XDG_DATA_HOME/Brantholm/preferences.sqlite3"
LOG="$SANDBOX/program.log"
shot() {
  if [ -n "${SHOTS:-}" ]; then mkdir -p "$SHOTS" && import -window root "$SHOTS/receiver_$1.png"; fi
}
type_text() { xdotool type --delay 40 "$1"; }
log_count() { grep -cF "$1" "$LOG"; }
refused() { [ "$(python3 "$PEER" data xxxxxx)" = refused ]; }
listening() { ! refused; }
# The token of the pairing code on the screen.
shown_token() {
  import -window "$WID" "$SANDBOX/code.png" &&
    "$QR_READ" "$SANDBOX/code.png" | python3 -c 'import json,sys; print(json.loads(sys.stdin.readline())["t"])'
}
figure() { echo "     $1"; }

LANGUAGE=en LANG=en_US.UTF-8 "$PROGRAM" > "$LOG" 2>&1 &
PID=$!
check "the main window appears" wait_until 30 has_visible_window "$TITLE"
WID="$(visible_window "$TITLE")"
IFS=, read -r X Y W H <<< "$(client_geometry "$WID")"
check "the first start asks for a new PIN" wait_until 30 grep -q "shows the PIN set-up screen" "$LOG"
focus_window
type_text "$PIN"
sleep 1
type_text "$PIN"
check "the pages open" wait_until 30 grep -q "shows the pages" "$LOG"
sleep 1

# The sync tab in the sidebar, then Ready to receive.
click 84 317
click 722 542
check "the receiver listens on port $PORT" wait_until 20 listening
sleep 1
shot 1_receiving

# --- a stranger ---
IDLE="$(python3 "$PEER" idle "$PID" 3000)"
figure "3,000 idle connections: $IDLE"
held="$(sed -n 's/.*held_by_program=\([0-9]*\).*/\1/p' <<< "$IDLE")"
closed="$(sed -n 's/.*closed_by_receiver=\([0-9]*\).*/\1/p' <<< "$IDLE")"
# The median of the program's open files while the connections stand, one more allowed for a
# file of its own it may open meanwhile.
check "no more than 16 of 3,000 idle connections are held" test "${held:-99}" -le 17
check "the ones over the cap are closed at once" test "${closed:-0}" -gt 0

BODIES="$(python3 "$PEER" bodies "$PID" 6)"
figure "6 pushes of 32 MiB - 1 without the token: $BODIES"
check "each push without the token is answered 401" \
  test "$(sed -n 's/.*statuses=\([0-9,]*\).*/\1/p' <<< "$BODIES")" = "401,401,401,401,401,401"
slowest="$(sed -n 's/.*slowest_answer_s=\([0-9.]*\).*/\1/p' <<< "$BODIES")"
check "each is answered from its head, within a second" python3 -c "import sys; sys.exit(0 if $slowest < 1 else 1)"
rss_before="$(sed -n 's/.*rss_before_kib=\([0-9]*\).*/\1/p' <<< "$BODIES")"
rss_peak="$(sed -n 's/.*rss_peak_kib=\([0-9]*\).*/\1/p' <<< "$BODIES")"
check "the bodies do not reach the program's memory (under 8 MiB more at the peak)" \
  test "$((rss_peak - rss_before))" -lt 8192

SLOW="$(python3 "$PEER" slow)"
figure "a head sent a byte a second: $SLOW"
check "a head sent a byte a second is answered 408" grep -q "status=408" <<< "$SLOW"
after="$(sed -n 's/.*closed_after_s=\([0-9]*\).*/\1/p' <<< "$SLOW")"
check "and closed after the 10 s head time-out" test "${after:-0}" -ge 9 -a "${after:-99}" -le 12

BARE="$(python3 "$PEER" bare-lf)"
figure "a head with bare line feeds: $BARE"
check "a head with bare line feeds is answered 400 at once" \
  python3 -c "import sys; t='''$BARE'''; sys.exit(0 if 'status=400' in t and float(t.split('answered_after_s=')[1]) < 1 else 1)"
check "the receiver still serves after all that" \
  test "$(python3 "$PEER" verify zzzzzz 000000)" = "status=401"

# --- a paired sender, and the user leaving the tab ---
TOKEN="$(shown_token)"
check "the pairing code reads from the screen" test -n "$TOKEN"
check "the sender verifies with the PIN" test "$(python3 "$PEER" verify "$TOKEN" "$PIN")" = "status=200"
check "and reads the vault" grep -q "status=200" <<< "$(python3 "$PEER" data "$TOKEN")"
click 84 125  # the vault tab
check "leaving the sync tab closes the port at once" refused
click 84 317  # back on the sync tab
sleep 1
shot 2_back_on_the_tab
check "coming back starts nothing" refused

# --- the lock: due on the return to the window ---
click 722 542
check "Ready to receive again" wait_until 20 listening
sleep 1
TOKEN="$(shown_token)"
check "the sender verifies again" test "$(python3 "$PEER" verify "$TOKEN" "$PIN")" = "status=200"
check "and reads the vault again" grep -q "status=200" <<< "$(python3 "$PEER" data "$TOKEN")"
locks="$(log_count "shows the PIN screen")"
xdotool windowminimize --sync "$WID"
sleep 1
# Ten minutes since the last unlock: the lock is due on the return.
sqlite3 "$DB" "update preferences set int_value = $(( $(date +%s%3N) - 600000 )) where key = 'app_last_unlock_time'"
xdotool windowactivate --sync "$WID" >/dev/null 2>&1
focus_window
check "the return to the window shows the PIN screen" \
  wait_until 20 bash -c "[ \$(grep -cF 'shows the PIN screen' '$LOG') -gt $locks ]"
check "the lock closes the port at once" refused
check "the verified sender's /sync/data no longer answers" \
  test "$(python3 "$PEER" data "$TOKEN")" = refused
shot 3_locked
type_text "$PIN"
check "the PIN opens the pages again" \
  wait_until 20 bash -c "[ \$(grep -cF 'shows the pages' '$LOG') -ge 2 ]"
sleep 1
shot 4_unlocked
check "the unlock starts nothing" refused

kill -TERM "$PID"
wait "$PID"
check "the program ends with 0" test $? -eq 0
if [ "$E2E_FAILURES" -ne 0 ]; then
  echo "--- $LOG"
  tail -n 40 "$LOG"
fi
finish
