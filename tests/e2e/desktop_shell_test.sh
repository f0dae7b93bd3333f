#!/usr/bin/env bash
# The desktop shell on the real program under Xvfb with openbox, an XEmbed tray (trayer) and the
# session's keyring: the first close of the day shows the tip and then hides; Ctrl+Alt+P while
# another window has the focus shows the 560x520 quick-search window centred and above the
# others (the time from the key to the window is printed); a query and Enter put the password on
# the clipboard with the password-manager hint and hide the window; the tray's launch-at-startup
# item writes and removes the autostart entry; the tray's Quit ends the program with 0. Then
# without a tray a close ends the program with 0. With SHOTS set to a folder, screenshots of each
# step are kept there.
set -uo pipefail
PROGRAM="$(readlink -f "$1")"
E2E_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$E2E_ROOT/tests/e2e/lib.sh"
in_desktop_session "${BASH_SOURCE[0]}" "$PROGRAM"
make_sandbox
TITLE="Murelin Local"
PIN="135790"
SECRET="Qs-Tr4y-Horse!42"
DB="$XDG_DATA_HOME/Brantholm/preferences.sqlite3"
ENTRY="$XDG_CONFIG_HOME/autostart/org.brantholm.murelin-local.desktop"

shot() {
  if [ -n "${SHOTS:-}" ]; then mkdir -p "$SHOTS" && import -window root "$SHOTS/desktop_shell_e2e_$1.png"; fi
}
pref() { sqlite3 "$DB" "select coalesce(text_value, int_value) from preferences where key = '$1'" 2>/dev/null; }
stored() { sqlite3 "$DB" "select json_extract(text_value, '\$.$1') from preferences where key = 'vault_categories'"; }
# A test for wait_until, which runs it again at each poll (a "$(stored ...)" in its arguments
# would be read once, before the first).
has_stored() { [ -n "$(stored "$1")" ]; }
focus() {
  for _ in $(seq 1 50); do
    timeout 2 xdotool windowactivate --sync "$1" >/dev/null 2>&1
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ] && break
    sleep 0.1
  done
  sleep 0.2
}
# The outer size, frame included: the quick-search window is 560x520 as the window manager draws it.
size_is() { IFS=, read -r _ _ w h <<< "$(outer_geometry "$WID")"; [ "${w}x${h}" = "$1" ]; }
viewable() { xwininfo -id "$WID" | grep -q "IsViewable"; }
hidden() { ! viewable; }
running() { kill -0 "$PID" 2>/dev/null; }

# An XEmbed tray at the top right, as small desktops have.
trayer --edge top --align right --widthtype request --height 28 --SetDockType true >/dev/null 2>&1 &
TRAYER=$!
check "the tray is there" wait_until 10 bash -c "xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null && xdotool search --classname trayer >/dev/null"
sleep 0.5

LOG="$SANDBOX/program.log"
# Each log line with the milliseconds since the program started.
export QT_MESSAGE_PATTERN="%{time process} %{message}"
LANGUAGE=en LANG=en_US.UTF-8 "$PROGRAM" > "$LOG" 2>&1 &
PID=$!
check "the main window appears" wait_until 20 has_visible_window "$TITLE"
WID="$(visible_window "$TITLE")"
IFS=, read -r X Y _ _ <<< "$(client_geometry "$WID")"
# The frame the window manager draws stays the same: read once while the window is on the
# screen, so that each poll of the hot-key measurement below is one request to the X server.
IFS=, read -r FL FR FT FB <<< "$(xprop -id "$WID" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ' ')"
focus "$WID"
check "the first start asks for a new PIN" wait_until 20 grep -q "shows the PIN set-up screen" "$LOG"
xdotool type --delay 60 "$PIN"; sleep 1; focus "$WID"; xdotool type --delay 60 "$PIN"
check "the pages open" wait_until 20 grep -q "shows the pages" "$LOG"
check "the sample vault is stored" wait_until 20 has_stored 'Email[0].title'
sleep 1
# The e-mail entry's password line, left card.
xdotool mousemove --sync $((X + 406)) $((Y + 340)) click 1; sleep 1
focus "$WID"; xdotool type --delay 40 "$SECRET"; xdotool key Return
check "the password is stored (as a token)" wait_until 10 has_stored 'Email[0].password'
check "launch at sign-in starts off" grep -q "AutoStartService initialized: enabled=false" "$LOG"
check "the tray holds the icon" bash -c "! grep -q 'tray init failed' '$LOG'"
check "the hot key is registered" bash -c "! grep -q 'hotkey init failed' '$LOG'"
shot 1_vault

# 1. The first close of the day: the tip, the window stays until "Got it", then hides.
wmctrl -c "$TITLE"
sleep 1.5
check "the first close leaves the window up for the tip" viewable
shot 2_tip
focus "$WID"; xdotool key Return
check "after the tip the window hides" wait_until 10 hidden
check "today is recorded" test "$(pref desktop_hide_hotkey_tip_day)" = "$(date +%Y-%m-%d)"
check "the program keeps running" running

# 2. Ctrl+Alt+P while another window has the focus.
xmessage -name other -geometry 600x300+50+50 "another program" &
OTHER_PID=$!
wait_until 10 bash -c "xdotool search --onlyvisible --classname other >/dev/null"
OTHER="$(xdotool search --onlyvisible --classname other | head -n1)"
focus "$OTHER"
# Pressed through XTest and polled from one process, so the figure holds no process starts.
MS="$(python3 "$E2E_ROOT/tests/e2e/hotkey_latency.py" "$WID" 560 520 $((${FL:-0} + ${FR:-0})) $((${FT:-0} + ${FB:-0})))"
echo "hot key to quick-search window: ${MS} ms"
echo "hot key to quick-search window: ${MS} ms" > "$SANDBOX/hotkey_ms.txt"
check "the hot key shows the quick-search window 560x520" size_is 560x520
IFS=, read -r QX QY QW QH <<< "$(outer_geometry "$WID")"
IFS=' ,' read -r AX AY AW AH <<< "$(xprop -root _NET_WORKAREA | sed -n 's/.*= //p')"
check "centred in the work area (outer ${QX},${QY} ${QW}x${QH} in ${AX},${AY} ${AW}x${AH})" \
  test $((QX - AX)) -eq $(( (AW - QW) / 2 )) -a $((QY - AY)) -eq $(( (AH - QH) / 2 ))
check "above the other windows" bash -c "xprop -id $WID _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE"
check "and it has the focus" wait_until 5 bash -c "[ \"\$(xdotool getactivewindow)\" = $WID ]"
sleep 0.5
shot 3_quick_search

# 3. A query and Enter: the password on the clipboard, the window hidden.
xdotool type --delay 40 "example"
sleep 0.5
shot 4_query
xdotool key Return
check "Enter hides the window" wait_until 10 hidden
check "the password is on the clipboard" bash -c "[ \"\$(timeout 5 xclip -o -selection clipboard)\" = '$SECRET' ]"
check "with the password-manager hint" bash -c "timeout 5 xclip -o -selection clipboard -t TARGETS | grep -qx x-kde-passwordManagerHint"
kill "$OTHER_PID" 2>/dev/null

# 4. The tray: its menu's launch-at-startup item writes and removes the autostart entry.
# The tray stands at the top right of the 1920x1080 screen; the icon is its only one.
tray_click() { xdotool mousemove --sync 1906 14 click "$1"; }
tray_menu() {  # right click on the icon, then the item `$1` steps down from the top
  tray_click 3
  sleep 0.8
  for _ in $(seq 1 "$1"); do xdotool key Down; sleep 0.1; done
  xdotool key Return
  sleep 0.8
}
tray_menu 3
check "the tray's launch at startup writes the autostart entry" wait_until 10 test -f "$ENTRY"
check "which names the program" grep -qx "Exec=\"$PROGRAM\"" "$ENTRY"
check "the choice is stored" test "$(pref auto_start_enabled)" = 1
tray_menu 3
check "and the second click removes it" wait_until 10 test ! -f "$ENTRY"

# 5. The tray's Quit ends the program with 0 (the last item: Up from the top wraps to it).
tray_click 3
sleep 0.8
shot 5_tray_menu
xdotool key Up; sleep 0.1; xdotool key Return
wait_until 15 bash -c "! kill -0 $PID 2>/dev/null"
wait "$PID"; CODE=$?
check "the tray's Quit ends the program with exit code 0 (got $CODE)" test "$CODE" = 0
check "the clipboard no longer holds the password" bash -c "[ \"\$(timeout 5 xclip -o -selection clipboard 2>/dev/null)\" != '$SECRET' ]"

# 6. No tray on the desktop: a close request ends the program with 0.
kill "$TRAYER"; wait "$TRAYER" 2>/dev/null
sleep 0.5
LOG="$SANDBOX/program-no-tray.log"
LANGUAGE=en LANG=en_US.UTF-8 "$PROGRAM" > "$LOG" 2>&1 &
PID=$!
check "without a tray the window still appears" wait_until 20 has_visible_window "$TITLE"
check "and the start says there is no tray" wait_until 10 grep -q "tray init failed" "$LOG"
sleep 1
wmctrl -c "$TITLE"
wait_until 15 bash -c "! kill -0 $PID 2>/dev/null"
wait "$PID"; CODE=$?
check "without a tray a close ends the program with exit code 0 (got $CODE)" test "$CODE" = 0
check "and no tip was shown" bash -c "! grep -q 'DesktopHideTipScope' '$LOG'"

check "no log line holds the password" bash -c "! grep -rqF '$SECRET' '$SANDBOX'/*.log"
grep -E "hot key was pressed|quick-search window is presented" "$SANDBOX/program.log"
if [ "$E2E_FAILURES" -eq 0 ]; then
  rm -rf "$SANDBOX"
else
  for log in "$SANDBOX"/*.log; do echo "--- $log"; tail -n 40 "$log"; done
fi
finish
