#!/usr/bin/env bash
# A tray that starts after the program, on the real program under Xvfb with openbox: started
# without a tray, the program puts its icon into an XEmbed tray (trayer) that starts later, a
# close then hides the window and a click on the icon brings it back; once the tray has ended a
# close ends the program with 0. The same with a StatusNotifier watcher (a stand-in on the
# session bus) that starts later: the icon registers with it, a close hides the window, and
# once the watcher has ended a close ends the program with 0. With SHOTS set to a folder,
# screenshots of the steps are kept there.
set -uo pipefail
PROGRAM="$(readlink -f "$1")"
E2E_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$E2E_ROOT/tests/e2e/lib.sh"
in_desktop_session "${BASH_SOURCE[0]}" "$PROGRAM"
make_sandbox
TITLE="Murelin Local"

shot() {
  if [ -n "${SHOTS:-}" ]; then mkdir -p "$SHOTS" && import -window root "$SHOTS/late_tray_e2e_$1.png"; fi
}
start() {
  LOG="$SANDBOX/$1.log"
  LANGUAGE=en LANG=en_US.UTF-8 "$PROGRAM" > "$LOG" 2>&1 &
  PID=$!
  wait_until 20 has_visible_window "$TITLE" || return 1
  WID="$(visible_window "$TITLE")"
}
running() { kill -0 "$PID" 2>/dev/null; }
viewable() { xwininfo -id "$WID" 2>/dev/null | grep -q "IsViewable"; }
hidden() { ! viewable; }
# Windows of the program inside trayer's panel: its tray icon, embedded.
icons_in_tray() {
  local panel
  panel="$(xwininfo -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) "panel": ("panel" "trayer").*/\1/p' | head -n1)"
  [ -n "$panel" ] || { echo 0; return; }
  xwininfo -tree -id "$panel" | grep -c '("Brantholm" "Brantholm")'
}
icon_in_tray() { [ "$(icons_in_tray)" -ge 1 ]; }
ended() { ! running; }
# Waits for the program to end and checks its exit code.
check_ends_with_zero() {
  wait_until 15 ended
  wait "$PID"; local code=$?
  check "$1 (exit code $code)" test "$code" = 0
}
start_trayer() {
  trayer --edge top --align right --widthtype request --height 28 --SetDockType true >/dev/null 2>&1 &
  TRAYER=$!
}

# 1. XEmbed: the program first, the tray later.
start xembed
check "without a tray the window appears" test -n "${WID:-}"
check "and the start says there is no tray" wait_until 10 grep -q "tray init failed" "$LOG"
sleep 1
start_trayer
check "the tray that starts later gets the icon" wait_until 10 icon_in_tray
check "the program says so" wait_until 10 grep -q "a tray is on the desktop, the icon is in it" "$LOG"
shot 1_icon_in_tray
wmctrl -c "$TITLE"
sleep 1.5
# The first close of the day shows the tip; "Got it" hides the window.
xdotool windowactivate --sync "$WID" >/dev/null 2>&1; sleep 0.3; xdotool key Return
check "a close now hides the window" wait_until 10 hidden
check "and the program keeps running" running
# The icon stands at the top right of the 1920x1080 screen; it is the tray's only one.
xdotool mousemove --sync 1906 14 click 1
check "a click on the icon brings the window back" wait_until 10 viewable
kill "$TRAYER"; wait "$TRAYER" 2>/dev/null
check "the end of the tray is noticed" wait_until 10 grep -q "no tray on this desktop any more" "$LOG"
wmctrl -c "$TITLE"
check_ends_with_zero "once the tray has ended a close ends the program"

# 2. StatusNotifier: the program first, the watcher later.
start sni
check "again without a tray the window appears" test -n "${WID:-}"
sleep 1
WATCHER_LOG="$SANDBOX/watcher.log"
/usr/bin/python3 "$E2E_ROOT/tests/support/fake_status_notifier_watcher.py" > "$WATCHER_LOG" 2>&1 &
WATCHER=$!
check "the icon registers with the watcher that starts later" wait_until 10 grep -q "^registered " "$WATCHER_LOG"
check "the program says so" wait_until 10 grep -q "a tray is on the desktop, the icon is in it" "$LOG"
wmctrl -c "$TITLE"
check "a close now hides the window (the tip was shown today)" wait_until 10 hidden
check "and the program keeps running" running
kill "$WATCHER"; wait "$WATCHER" 2>/dev/null
check "the end of the watcher is noticed" wait_until 10 grep -q "no tray on this desktop any more" "$LOG"
# Nothing in a tray brings the window back now: the hot key does, as the quick-search window.
xdotool key ctrl+alt+p
check "the hot key shows the window" wait_until 10 viewable
sleep 0.5
wmctrl -c "$TITLE"
check_ends_with_zero "once the watcher has ended a close ends the program"

if [ "$E2E_FAILURES" -eq 0 ]; then
  rm -rf "$SANDBOX"
else
  for log in "$SANDBOX"/*.log; do echo "--- $log"; tail -n 30 "$log"; done
fi
finish
