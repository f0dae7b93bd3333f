#!/usr/bin/env bash
# On a 1366x768 screen the window manager's title bar is on the screen: the real program's
# window, frame included, fills the work area, and quick search is presented 560x520 with its
# frame, centred, and gives the screen-filling rectangle back.
#   placement_1366_test.sh <the program> <the program with the window-function module>
set -uo pipefail
PROGRAM="$1"
WINDOW_PROGRAM="$2"
E2E_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$E2E_ROOT/tests/e2e/lib.sh"
export E2E_SCREEN_SIZE=1366x768
in_desktop_session "${BASH_SOURCE[0]}" "$PROGRAM" "$WINDOW_PROGRAM"
make_sandbox
TITLE="Murelin Local"

frame_top() { xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ' ' | cut -d, -f3; }
geometry_is() { [ "$(outer_geometry "$WID")" = "$1" ]; }
framed() { [ "$(frame_top "$WID")" -gt 0 ] 2>/dev/null; }

"$PROGRAM" > "$SANDBOX/program.log" 2>&1 &
PID=$!
check "the main window appears" wait_until 20 has_visible_window "$TITLE"
WID="$(visible_window "$TITLE")"
if [ -n "$WID" ]; then
  check "the window manager draws a title bar" wait_until 5 framed
  check "the window with its title bar fills the 1366x768 screen (got $(outer_geometry "$WID"))" \
    wait_until 5 geometry_is "0,0,1366,768"
  IFS=, read -r X Y W H <<< "$(client_geometry "$WID")"
  check "the window itself starts below the title bar (y $Y, title bar $(frame_top "$WID"))" \
    test "$Y" -eq "$(frame_top "$WID")"
  check "and keeps the rest of the screen ($W x $H)" test "$W" -gt 1300 -a "$H" -gt 700
  check "the window manager is told the smallest usable size, 360x480" \
    bash -c "xprop -id '$WID' WM_NORMAL_HINTS | grep -q 'minimum size: 360 by 480'"
  [ -n "${E2E_SCREENSHOT:-}" ] && import -window root "$E2E_SCREENSHOT"
fi
kill -TERM "$PID"
wait "$PID"
check "SIGTERM ends the program with 0" test $? -eq 0

# Quick search, through the exports as the module calls them.
export E2E_MODULE_SOCKET="$SANDBOX/module.sock"
send() { python3 "$E2E_ROOT/tests/e2e/module_client.py" "$E2E_MODULE_SOCKET" "$@"; }
"$WINDOW_PROGRAM" > "$SANDBOX/window-program.log" 2>&1 &
PID=$!
check "the window-function program's window appears" wait_until 20 has_visible_window "$TITLE"
check "its module answers" wait_until 10 test -S "$E2E_MODULE_SOCKET"
WID="$(visible_window "$TITLE")"
if [ -n "$WID" ]; then
  check "it fills the screen with its title bar" wait_until 5 geometry_is "0,0,1366,768"
  send present 560 520 >/dev/null
  check "quick search is 560x520 with its frame, centred (got $(outer_geometry "$WID"))" \
    wait_until 5 geometry_is "403,124,560,520"
  send dismiss 1 >/dev/null
  check "dismissing with restore gives the full rectangle back (got $(outer_geometry "$WID"))" \
    wait_until 5 geometry_is "0,0,1366,768"
fi
kill -TERM "$PID"
wait "$PID"
check "that program ends with 0 too" test $? -eq 0
rm -rf "$SANDBOX"
finish
