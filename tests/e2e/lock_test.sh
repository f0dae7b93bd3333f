#!/usr/bin/env bash
# The app lock on the real program under Xvfb with openbox and the session's keyring, driven
# with xdotool: the first start asks for a new PIN twice, a restart within five minutes opens
# directly, the vault's lock button asks again, and so does a restart after it. With SHOTS set
# to a folder, screenshots of each step are kept there.
set -uo pipefail
PROGRAM="$1"
E2E_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$E2E_ROOT/tests/e2e/lib.sh"
in_desktop_session "${BASH_SOURCE[0]}" "$PROGRAM"
make_sandbox
TITLE="Murelin Local"
PIN="135790"
DB="$XDG_DATA_HOME/Brantholm/preferences.sqlite3"

shot() {
  if [ -n "${SHOTS:-}" ]; then mkdir -p "$SHOTS" && import -window root "$SHOTS/lock_e2e_$1.png"; fi
}

# Starts the program with its log in $SANDBOX/$1.log and waits for its window.
start() {
  LOG="$SANDBOX/$1.log"
  # In English, so the layout (the lock button at the right end of the title bar) is known.
  LANGUAGE=en LANG=en_US.UTF-8 "$PROGRAM" > "$LOG" 2>&1 &
  PID=$!
  wait_until 20 has_visible_window "$TITLE" || return 1
  WID="$(visible_window "$TITLE")"
  xdotool windowactivate --sync "$WID" >/dev/null 2>&1
  sleep 0.3
}

stop() {
  kill -TERM "$PID"
  wait "$PID"
}

# Types digits into the program's window, one key at a time, as a person would; the window is
# made the active one first (a busy machine may take a moment to hand over the focus).
type_digits() {
  for _ in $(seq 1 50); do
    xdotool windowactivate --sync "$WID" >/dev/null 2>&1
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$WID" ] && break
    sleep 0.1
  done
  sleep 0.2
  xdotool type --delay 80 "$1"
}

# How many times the log says the gate showed this.
count() { grep -c "\[LockWrapper\] $1" "$LOG"; }

pref() { sqlite3 "$DB" "select int_value from preferences where key = '$1'" 2>/dev/null; }

# 1. First start: the PIN set-up screen; six digits, then the same six again.
start first
check "the first start shows the window" test -n "${WID:-}"
check "the first start asks for a new PIN" wait_until 20 grep -q "shows the PIN set-up screen" "$LOG"
shot 1_setup
type_digits "$PIN"
sleep 1
shot 2_confirm
check "one entry is not enough: the pages stay hidden" test "$(count 'shows the pages')" = 0
type_digits "$PIN"
check "the second entry opens the pages" wait_until 20 grep -q "shows the pages" "$LOG"
shot 3_vault
check "the set-up flag is stored" test "$(pref app_lock_setup_complete)" = 1
check "the PIN is in the keyring, not in the preference store" \
  bash -c "secret-tool search --all user app_lock_password 2>/dev/null | grep -qx 'secret = $PIN' && ! sqlite3 '$DB' .dump | grep -q '$PIN'"
stop

# 2. A restart within five minutes opens directly.
start second
check "a restart within five minutes opens the pages" wait_until 20 grep -q "shows the pages" "$LOG"
check "and asks for no PIN" test "$(count 'shows the PIN')" = 0
shot 4_restart

# 3. The vault's lock button: the PIN screen at once; a wrong PIN keeps it, the right one opens.
IFS=, read -r X Y W H <<< "$(client_geometry "$WID")"
# The lock button sits at the right end of the vault's title bar.
xdotool mousemove --sync $((X + W - 38)) $((Y + 38)) click 1
check "the lock button shows the PIN screen" wait_until 20 grep -q "shows the PIN screen" "$LOG"
shot 5_locked
type_digits "000000"
sleep 0.8
check "a wrong PIN keeps the lock" test "$(count 'shows the pages')" = 1
type_digits "$PIN"
check "the right PIN opens the pages again" wait_until 20 bash -c "[ \$(grep -c '\[LockWrapper\] shows the pages' '$LOG') -ge 2 ]"
xdotool mousemove --sync $((X + W - 38)) $((Y + 38)) click 1
check "locked again" wait_until 20 bash -c "[ \$(grep -c '\[LockWrapper\] shows the PIN screen' '$LOG') -ge 2 ]"
stop

# 4. A restart after the lock-now action asks for the PIN.
start third
check "a restart after lock now asks for the PIN" wait_until 20 grep -q "shows the PIN screen" "$LOG"
check "and shows no pages before it" test "$(count 'shows the pages')" = 0
type_digits "$PIN"
check "the PIN opens them" wait_until 20 grep -q "shows the pages" "$LOG"
stop

check "no log line holds the PIN" bash -c "! grep -rq '$PIN' '$SANDBOX'/*.log"
if [ "$E2E_FAILURES" -eq 0 ]; then
  rm -rf "$SANDBOX"
else
  for log in "$SANDBOX"/*.log; do echo "--- $log"; tail -n 30 "$log"; done
fi
finish
