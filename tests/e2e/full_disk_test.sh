#!/usr/bin/env bash
# A full disk, on the real program under Xvfb with openbox, driven with xdotool and checked with
# sqlite3: the data folder is a small tmpfs (mounted as root; skipped, exit 77, where that is
# not allowed) filled up while the program runs.
# - the Auto-Lock switch turned off goes back on and the program says the setting could not be
#   saved; the stored settings still hold Auto-Lock on;
# - lock now locks all the same and says the lock could not be saved; the stored unlock time is
#   the one from before.
# With SHOTS set to a folder, screenshots are kept there.
set -uo pipefail
PROGRAM="$1"
E2E_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$E2E_ROOT/tests/e2e/lib.sh"
in_desktop_session "${BASH_SOURCE[0]}" "$PROGRAM"
make_sandbox
if ! mount -t tmpfs -o size=16m,mode=700 brantholm-e2e "$XDG_DATA_HOME" 2>/dev/null; then
  echo "SKIP: a tmpfs cannot be mounted here (needs root)"
  rm -rf "$SANDBOX"
  exit 77
fi
PID=""
# A program still running keeps the file system busy: it is ended first.
unmount() {
  if [ -n "$PID" ] && kill -0 "$PID" 2>/dev/null; then kill -TERM "$PID"; wait "$PID"; fi
  umount "$XDG_DATA_HOME" 2>/dev/null
}
trap unmount EXIT
TITLE="Murelin Local"
PIN="864213"
DB="$XDG_DATA_HOME/Brantholm/preferences.sqlite3"
LOG=""

shot() {
  if [ -n "${SHOTS:-}" ]; then mkdir -p "$SHOTS" && import -window root "$SHOTS/full_disk_$1.png"; fi
}
setting() { sqlite3 "$DB" "select json_extract(text_value, '\$.$1') from preferences where key = 'settings_vo_anonymous'"; }
unlock_time() { sqlite3 "$DB" "select int_value from preferences where key = 'app_last_unlock_time'"; }
start() {
  LOG="$SANDBOX/$1.log"
  LANGUAGE=en LANG=en_US.UTF-8 "$PROGRAM" > "$LOG" 2>&1 &
  PID=$!
  check "$1: the main window appears" wait_until 20 has_visible_window "$TITLE"
  WID="$(visible_window "$TITLE")"
  IFS=, read -r X Y _ _ <<< "$(client_geometry "$WID")"
}
stop() {
  kill -TERM "$PID"
  wait "$PID"
  check "$1: SIGTERM ends the program with 0" test $? -eq 0
}
type_text() { focus_window; xdotool type --delay 40 "$1"; }
# Fills the data folder's file system to its last byte.
fill_disk() {
  dd if=/dev/zero of="$XDG_DATA_HOME/filler" bs=64k 2>/dev/null
  dd if=/dev/zero of="$XDG_DATA_HOME/filler2" bs=512 2>/dev/null
  [ "$(df --output=avail "$XDG_DATA_HOME" | tail -n1 | tr -d ' ')" -eq 0 ]
}
# Positions in the 1400x875 window, the sidebar at its leading edge: the settings item, the
# Auto-Lock switch (and a pixel of its track, the theme's blue while on), the vault item and the
# vault header's lock button.
SIDEBAR_SETTINGS=(84 365)
AUTO_LOCK_SWITCH=(1312 266)
AUTO_LOCK_TRACK=(1302 266)
SIDEBAR_VAULT=(84 125)
LOCK_BUTTON=(1355 38)
pixel() { import -window root -crop "1x1+$((X + $1))+$((Y + $2))" txt:- 2>/dev/null | tail -n1; }
switch_on() { pixel "${AUTO_LOCK_TRACK[@]}" | grep -q 'srgb(66,133,244)'; }

start first
check "the first start asks for a new PIN" wait_until 20 grep -q "shows the PIN set-up screen" "$LOG"
type_text "$PIN"
sleep 1
type_text "$PIN"
check "the pages open" wait_until 20 grep -q "shows the pages" "$LOG"
check "the unlock time is stored" test -n "$(unlock_time)"
UNLOCKED_AT="$(unlock_time)"
sleep 1
click "${SIDEBAR_SETTINGS[@]}"
check "settings: Auto-Lock shows on" switch_on
shot 1_settings

# The data folder's file system filled up, then Auto-Lock turned off.
check "the data folder is full" fill_disk
click "${AUTO_LOCK_SWITCH[@]}"
check "Auto-Lock: the save fails" wait_until 10 grep -q "\[Settings\] save failed: .*disk is full" "$LOG"
sleep 0.5
shot 2_switch_put_back
check "Auto-Lock: the switch shows on again" switch_on
check "Auto-Lock: nothing stored says off" test "$(setting security.autoLock)" != 0

# Lock now on the full disk: the lock screen shows, and the program says the lock was not stored.
click "${SIDEBAR_VAULT[@]}"
click "${LOCK_BUTTON[@]}"
check "lock now: the write fails" wait_until 10 grep -q "lockApp could not store the unlock time" "$LOG"
check "lock now: the lock screen shows" wait_until 10 grep -q "shows the PIN screen$" "$LOG"
shot 3_locked_not_stored
check "lock now: the stored unlock time is the one from before" test "$(unlock_time)" = "$UNLOCKED_AT"
stop full
rm -f "$XDG_DATA_HOME"/filler*

if [ "$E2E_FAILURES" -eq 0 ]; then
  unmount
  rm -rf "$SANDBOX"
else
  for f in "$SANDBOX"/*.log; do echo "--- $f"; tail -n 30 "$f"; done
fi
finish
