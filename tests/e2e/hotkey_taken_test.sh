#!/usr/bin/env bash
# Ctrl+Alt+P held by another program, on the real program under Xvfb with openbox and an XEmbed
# tray (trayer): a small libX11 client grabs the key before the program starts; the program says
# so on the settings page (and in the tray menu's quick-search item: see the screenshot), and
# once the other program has let the key go, the program takes it the next time its window comes
# to the front, the notice goes, and Ctrl+Alt+P from another window opens quick search. With
# SHOTS set to a folder, screenshots of the steps are kept there.
set -uo pipefail
PROGRAM="$(readlink -f "$1")"
E2E_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$E2E_ROOT/tests/e2e/lib.sh"
in_desktop_session "${BASH_SOURCE[0]}" "$PROGRAM"
make_sandbox
TITLE="Murelin Local"
PIN="135790"

shot() {
  if [ -n "${SHOTS:-}" ]; then mkdir -p "$SHOTS" && import -window root "$SHOTS/hotkey_taken_e2e_$1.png"; fi
}
type_text() { focus_window; xdotool type --delay 60 "$1"; }
viewable() { xwininfo -id "$WID" 2>/dev/null | grep -q "IsViewable"; }
hidden() { ! viewable; }
holding() { grep -q holding "$SANDBOX/holder.log"; }

trayer --edge top --align right --widthtype request --height 28 --SetDockType true >/dev/null 2>&1 &
TRAYER=$!
python3 "$E2E_ROOT/tests/support/hold_hot_key.py" > "$SANDBOX/holder.log" 2>&1 &
HOLDER=$!
check "another program holds Ctrl+Alt+P" wait_until 10 holding

LOG="$SANDBOX/program.log"
LANGUAGE=en LANG=en_US.UTF-8 "$PROGRAM" > "$LOG" 2>&1 &
PID=$!
check "the main window appears" wait_until 20 has_visible_window "$TITLE"
WID="$(visible_window "$TITLE")"
IFS=, read -r X Y _ _ <<< "$(client_geometry "$WID")"
check "the start finds the key taken" wait_until 10 grep -q "hotkey init failed: key_taken" "$LOG"
check "the first start asks for a new PIN" wait_until 20 grep -q "shows the PIN set-up screen" "$LOG"
type_text "$PIN"; sleep 1; type_text "$PIN"
check "the pages open" wait_until 20 grep -q "shows the pages" "$LOG"
sleep 1
click 84 365
sleep 1
shot 1_settings_key_taken

# The tray menu, opened on the icon at the top right; Escape closes it.
xdotool mousemove --sync 1906 14 click 3
sleep 1
shot 2_tray_menu_key_taken
xdotool key Escape
sleep 0.5

# The other program lets the key go; the window goes to the background and comes back.
kill "$HOLDER"; wait "$HOLDER" 2>/dev/null
xmessage -name other -geometry 500x200+60+600 "another program" &
OTHER_PID=$!
wait_until 10 bash -c "xdotool search --onlyvisible --classname other >/dev/null"
OTHER="$(xdotool search --onlyvisible --classname other | head -n1)"
xdotool windowactivate --sync "$OTHER" >/dev/null 2>&1
sleep 0.5
focus_window
sleep 1
shot 3_settings_key_free

xdotool windowactivate --sync "$OTHER" >/dev/null 2>&1
sleep 0.5
xdotool key ctrl+alt+p
check "Ctrl+Alt+P opens quick search once the key is free" wait_until 10 grep -q "the hot key was pressed" "$LOG"
check "the quick-search window is presented" wait_until 10 grep -q "quick-search window is presented" "$LOG"
kill "$OTHER_PID" 2>/dev/null

kill -TERM "$PID"; wait "$PID"; CODE=$?
check "SIGTERM ends the program with 0 (got $CODE)" test "$CODE" = 0
kill "$TRAYER" 2>/dev/null; wait "$TRAYER" 2>/dev/null
if [ "$E2E_FAILURES" -eq 0 ]; then
  rm -rf "$SANDBOX"
else
  for log in "$SANDBOX"/*.log; do echo "--- $log"; tail -n 30 "$log"; done
fi
finish
