#!/usr/bin/env bash
# The real program under Xvfb with openbox: the window appears at its first frame, where the
# placement rules put it; on a desktop with a tray a close hides it; a second start shows the
# first window; SIGTERM ends it with 0; only the six window functions and the wiping operator
# delete are exported.
set -uo pipefail
PROGRAM="$1"
E2E_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$E2E_ROOT/tests/e2e/lib.sh"
in_desktop_session "${BASH_SOURCE[0]}" "$PROGRAM"
make_sandbox
TITLE="Murelin Local"

# The copies of the program on this test's data folder: tests running side by side start the
# same program on folders of their own.
copies_here() {
  local p n=0
  for p in $(pgrep -f "^$PROGRAM\$"); do
    tr '\0' '\n' < "/proc/$p/environ" 2>/dev/null | grep -qxF "XDG_DATA_HOME=$XDG_DATA_HOME" &&
      n=$((n + 1))
  done
  echo "$n"
}

# Exports: exactly the six window functions, the twelve forms of the wiping operator delete and
# the wiping free, realloc and reallocarray.
EXPORTS="$(nm -D --defined-only "$PROGRAM" | awk '{print $3}' | LC_ALL=C sort | tr '\n' ' ')"
check "exactly the six window functions and the wiping delete and free are exported ($EXPORTS)" \
  test "$EXPORTS" = "KorvaneDismissQuickSearch KorvaneHideMainWindow KorvaneIsMainWindowVisible KorvanePresentQuickSearch KorvaneSetDeferCloseForTip KorvaneShowMainWindow _ZdaPv _ZdaPvRKSt9nothrow_t _ZdaPvSt11align_val_t _ZdaPvSt11align_val_tRKSt9nothrow_t _ZdaPvm _ZdaPvmSt11align_val_t _ZdlPv _ZdlPvRKSt9nothrow_t _ZdlPvSt11align_val_t _ZdlPvSt11align_val_tRKSt9nothrow_t _ZdlPvm _ZdlPvmSt11align_val_t free realloc reallocarray "

# The module exports its two entry points and nothing else.
BIN_DIR="$(dirname "$PROGRAM")"
# Only symbols others can bind to count: the linker lists a few of the C++ library's type names
# that a linked Qt library also defines as LOCAL entries, which export nothing.
MODULE_EXPORTS="$(readelf --dyn-syms -W "$BIN_DIR/data/app.so" |
  awk '$1 ~ /^[0-9]+:$/ && $5 != "LOCAL" && $7 != "UND" {sub(/@.*/, "", $8); print $8}' | sort | tr '\n' ' ')"
check "the module exports only its entry points ($MODULE_EXPORTS)" \
  test "$MODULE_EXPORTS" = "BrantholmModuleMain BrantholmModuleShutdown "
# The engine exports its interface (engine::Project, View, Engine, ViewController and what their
# classes need: vtables, type information, the meta-objects), nothing of the libraries in it.
ENGINE_FOREIGN="$(nm -DC --defined-only "$BIN_DIR/libbrantholm_engine.so" | cut -d' ' -f3- |
  grep -Ev '^((vtable|typeinfo|typeinfo name|non-virtual thunk to) (for |to )?)?engine::(Project|View|Engine|ViewController)\b' | tr '\n' ';')"
check "the engine exports only its interface (also: $ENGINE_FOREIGN)" test -z "$ENGINE_FOREIGN"

# A tray, so that a close can hide the window (without one a close ends the program).
trayer --edge top --align right --widthtype request --height 28 --SetDockType true >/dev/null 2>&1 &
TRAYER=$!
wait_until 10 bash -c "xdotool search --classname trayer >/dev/null"
sleep 0.5

"$PROGRAM" > "$SANDBOX/first.log" 2>&1 &
PID=$!
check "the main window appears" wait_until 20 has_visible_window "$TITLE"
WID="$(visible_window "$TITLE")"

if [ -n "$WID" ]; then
  # Give the window manager a moment to frame and place the window.
  sleep 0.5
  # Created 1400x875 with its frame and centred in the 1920x1080 work area.
  check "the window is 1400x875 with its frame, centred in the work area (got $(outer_geometry "$WID"))" \
    test "$(outer_geometry "$WID")" = "260,102,1400,875"
  check "the program logs its platform" grep -q "\[AppConfig\] PLATFORM: LINUX" "$SANDBOX/first.log"

  # A close request hides the window; the process lives on. The day's tip counts as shown, so
  # the close is not held up by it.
  sqlite3 "$XDG_DATA_HOME/Brantholm/preferences.sqlite3" \
    "insert into preferences (key, kind, text_value) values ('desktop_hide_hotkey_tip_day', 0, '$(date +%Y-%m-%d)')
     on conflict(key) do update set text_value = excluded.text_value"
  wmctrl -c "$TITLE"
  check "a close request hides the window" wait_until 5 bash -c "! xdotool search --onlyvisible --name '^$TITLE\$'"
  check "the process lives on after the close" kill -0 "$PID"

  # A second start shows the first window and ends with 0.
  timeout 20 "$PROGRAM" > "$SANDBOX/second.log" 2>&1
  check "a second start exits with 0" test $? -eq 0
  check "a second start shows the first window again" wait_until 5 has_visible_window "$TITLE"
  check "the first copy is still the only one" test "$(copies_here)" = 1
fi

# SIGTERM ends the program the orderly way.
kill -TERM "$PID"
wait "$PID"
check "SIGTERM ends the program with 0" test $? -eq 0
kill "$TRAYER" 2>/dev/null

check "start-up finished with the keyring (no start-up failure logged)" \
  bash -c "! grep -q 'start-up failed' '$SANDBOX/first.log'"

# Without a secret service the window appears at once and says why the program cannot go on,
# the whole message on several lines: in well under a second here, and never after D-Bus's
# 25-second time-out (the bound below leaves room for a loaded machine).
ms_now() { echo $(( $(date +%s%N) / 1000000 )); }
# The height of what is drawn in the window (title and message), in pixels.
drawn_height() {
  import -window "$1" "$SANDBOX/nokeyring.png" 2>/dev/null &&
    convert "$SANDBOX/nokeyring.png" -fuzz 10% -trim -format '%h' info: 2>/dev/null
}
STARTED="$(ms_now)"
LANGUAGE=en LANG=en_US.UTF-8 env -u DBUS_SESSION_BUS_ADDRESS dbus-run-session \
  --config-file="$E2E_ROOT/tests/support/bare_session_bus.conf" -- "$PROGRAM" > "$SANDBOX/nokeyring.log" 2>&1 &
NOKEY=$!
wait_until 20 grep -q "no secret service is answering" "$SANDBOX/nokeyring.log" &&
  wait_until 20 has_visible_window "$TITLE"
ELAPSED=$(( $(ms_now) - STARTED ))
check "without a secret service the window explains it at once (took $ELAPSED ms)" \
  test "$ELAPSED" -le 5000
NOKEY_WID="$(visible_window "$TITLE")"
sleep 0.5
HEIGHT="$(drawn_height "$NOKEY_WID")"
# The title and the first line of the message alone, as the message was cut before, are 58
# pixels high; the whole message, wrapped in its column, needs at least one line more (72).
check "and shows the whole message, wrapped (drawn ${HEIGHT:-0} px high)" test "${HEIGHT:-0}" -ge 66
[ -n "${SHOTS:-}" ] && mkdir -p "$SHOTS" && import -window root "$SHOTS/startup_no_secret_service.png"
# Only this copy, the child of its bus session: other tests may be running the program too.
NOKEY_PID="$(pgrep -P "$NOKEY" -f "^$PROGRAM\$" | head -n1)"
[ -n "$NOKEY_PID" ] && kill -TERM "$NOKEY_PID"
wait "$NOKEY" 2>/dev/null
check "that copy ends on SIGTERM too" test -n "$NOKEY_PID" -a ! -e "/proc/${NOKEY_PID:-0}"

# Without its module the program cannot create its window: exit code 1.
BROKEN="$SANDBOX/broken"
mkdir -p "$BROKEN/data"
cp "$PROGRAM" "$(dirname "$PROGRAM")"/lib*.so "$BROKEN/"
timeout 20 "$BROKEN/$(basename "$PROGRAM")" > "$SANDBOX/broken.log" 2>&1
check "without data/app.so the program exits with 1" test $? -eq 1

rm -rf "$SANDBOX"
finish
