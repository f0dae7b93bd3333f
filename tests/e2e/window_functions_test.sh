#!/usr/bin/env bash
# The six window functions of the real program, called by a module through the exports it
# finds by name: quick-search placement on top, the saved rectangle, show, hide and visibility.
set -uo pipefail
PROGRAM="$1"
E2E_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$E2E_ROOT/tests/e2e/lib.sh"
in_desktop_session "${BASH_SOURCE[0]}" "$PROGRAM"
make_sandbox
TITLE="Murelin Local"
export E2E_MODULE_SOCKET="$SANDBOX/module.sock"
send() { python3 "$E2E_ROOT/tests/e2e/module_client.py" "$E2E_MODULE_SOCKET" "$@"; }

"$PROGRAM" > "$SANDBOX/program.log" 2>&1 &
PID=$!
check "the main window appears" wait_until 20 has_visible_window "$TITLE"
check "the module's socket answers" wait_until 10 test -S "$E2E_MODULE_SOCKET"
WID="$(visible_window "$TITLE")"
sleep 0.5

geometry() { outer_geometry "$WID"; }
above() { xprop -id "$WID" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE; }
not_above() { ! above; }
geometry_is() { [ "$(geometry)" = "$1" ]; }

ORIGINAL="$(geometry)"
check "visible answers 1 for the shown window" test "$(send visible)" = 1

send present 560 520 >/dev/null
check "quick search is 560x520 centred in the work area (got $(geometry))" \
  wait_until 5 geometry_is "680,280,560,520"
check "quick search stays above other windows" wait_until 5 above
check "quick search has the focus" wait_until 5 bash -c "[ \"\$(xdotool getactivewindow)\" = $WID ]"

send present 560 520 >/dev/null
send show >/dev/null
check "show keeps the quick-search rectangle" wait_until 5 geometry_is "680,280,560,520"
check "show takes the window off the top" wait_until 5 not_above

send dismiss 0 >/dev/null
check "dismiss without restore hides the window" wait_until 5 bash -c "! xdotool search --onlyvisible --name '^$TITLE\$'"
check "visible answers 0 for the hidden window" test "$(send visible)" = 0

send dismiss 1 >/dev/null
check "dismiss with restore shows the window at its rectangle from before ($ORIGINAL, got $(geometry))" \
  wait_until 5 geometry_is "$ORIGINAL"
check "the restored window is not above the others" not_above

# From a maximised window: each quick search comes up 560x520 centred, each restore maximises
# the window again, and its normal rectangle is the same after seven cycles as before the first.
maximised() { xprop -id "$WID" _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_HORZ; }
normal() { ! maximised; }
NORMAL="$(geometry)"
wmctrl -i -r "$WID" -b add,maximized_vert,maximized_horz
check "the window is maximised" wait_until 5 maximised
sleep 0.5
MAXIMISED="$(geometry)"
for cycle in 1 2 3 4 5 6 7; do
  send present 560 520 >/dev/null
  check "cycle $cycle: quick search from the maximised window is 560x520 centred (got $(sleep 0.3; geometry))" \
    wait_until 5 geometry_is "680,280,560,520"
  send dismiss 1 >/dev/null
  check "cycle $cycle: the restore maximises the window again" wait_until 5 maximised
  wait_until 5 geometry_is "$MAXIMISED"
done
wmctrl -i -r "$WID" -b remove,maximized_vert,maximized_horz
check "the window is normal again" wait_until 5 normal
check "after seven cycles the normal rectangle is the one from before ($NORMAL, got $(sleep 0.5; geometry))" \
  wait_until 5 geometry_is "$NORMAL"

send hide >/dev/null
check "hide hides" wait_until 5 bash -c "! xdotool search --onlyvisible --name '^$TITLE\$'"
send show >/dev/null
check "show brings it back" wait_until 5 has_visible_window "$TITLE"

kill -TERM "$PID"
wait "$PID"
check "SIGTERM ends the program with 0" test $? -eq 0
rm -rf "$SANDBOX"
finish
