#!/usr/bin/env bash
# The lock holds, on the real program under Xvfb with openbox, an XEmbed tray (trayer) and the
# session's keyring, driven from outside:
#  1. lock now with auto-lock turned off meanwhile: switching windows does not open it, and the
#     quick search copies nothing; the PIN typed after Escape from the quick search opens it;
#  2. no frame of the pages before the lock screen when the window comes back (the tray, a
#     second start, the hot key and Escape) with the lock due: every frame is sampled from outside
#     from the moment the window is mapped (X DAMAGE), LOCK_TRIES tries (default 24);
#  3. the login keyring locked from outside and its prompts cancelled: the lock stays shut, says
#     that the secret store cannot be read, asks again only when the user acts, and the quick
#     search shows no titles and copies nothing; once the keyring is unlocked, the PIN opens it.
# With SHOTS set to a folder, screenshots of the steps are kept there.
set -uo pipefail
PROGRAM="$(readlink -f "$1")"
E2E_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$E2E_ROOT/tests/e2e/lib.sh"
in_desktop_session "${BASH_SOURCE[0]}" "$PROGRAM"
make_sandbox
TITLE="Murelin Local"
PIN="135790"
KEYRING_PASSWORD="desktop-session"  # scripts/lib/session-inner unlocks the keyring with it
DB="$XDG_DATA_HOME/Brantholm/preferences.sqlite3"
TRIES="${LOCK_TRIES:-24}"
# secretstorage is Debian's python3-secretstorage, for the system's interpreter.
SYSTEM_PYTHON=/usr/bin/python3

shot() {
  if [ -n "${SHOTS:-}" ]; then mkdir -p "$SHOTS" && import -window root "$SHOTS/lock_holds_$1.png"; fi
}
count() { grep -c "\[LockWrapper\] $1" "$LOG"; }
pages_shown() { count 'shows the pages'; }
viewable() { xwininfo -id "$WID" 2>/dev/null | grep -q "IsViewable"; }
hidden() { ! viewable; }
clipboard() { timeout 3 xclip -o -selection clipboard 2>/dev/null; }
backdate() {
  sqlite3 "$DB" "update preferences set int_value = $(( $(date +%s%3N) - 600000 )) where key = 'app_last_unlock_time'"
}
set_auto_lock() {
  # A text preference (kind 0), the whole record as the settings page writes it.
  sqlite3 "$DB" "insert or replace into preferences (key, kind, text_value) values \
    ('settings_vo_anonymous', 0, '{\"security\":{\"autoLock\":$1,\"biometricUnlock\":true}}')"
}
keyring() {  # lock | state
  "$SYSTEM_PYTHON" - "$1" <<'PY'
import sys
import secretstorage
collection = secretstorage.get_default_collection(secretstorage.dbus_init())
if sys.argv[1] == "lock":
    collection.lock()
print("locked" if collection.is_locked() else "unlocked")
PY
}
prompt() { xdotool search --onlyvisible --name "^Unlock Login Keyring\$" 2>/dev/null | head -n1; }
# Cancels every keyring prompt that appears within $1 seconds (and within 2 seconds of the last
# one, for at most 20 more seconds: prompts that come back without end are counted, not waited
# out); prints how many there were.
cancel_prompts() {
  local n=0 end=$((SECONDS + $1)) hard=$((SECONDS + $1 + 20)) p
  while [ $SECONDS -lt $end ] && [ $SECONDS -lt $hard ]; do
    p="$(prompt)"
    if [ -n "$p" ]; then
      n=$((n + 1))
      [ "$n" = 1 ] && shot "${2:-prompt}"
      xdotool windowactivate --sync "$p" >/dev/null 2>&1
      sleep 0.3
      xdotool key Escape
      wait_until 5 bash -c "[ -z \"\$(xdotool search --onlyvisible --name '^Unlock Login Keyring\$' 2>/dev/null)\" ]"
      end=$((SECONDS + 2))  # another one may follow
    fi
    sleep 0.1
  done
  echo "$n"
}
# Answers the next keyring prompt with the keyring's password.
unlock_by_prompt() {
  wait_until 10 bash -c "[ -n \"\$(xdotool search --onlyvisible --name '^Unlock Login Keyring\$' 2>/dev/null)\" ]" || return 1
  local p
  p="$(prompt)"
  xdotool windowactivate --sync "$p" >/dev/null 2>&1
  sleep 0.3
  xdotool type --delay 30 "$KEYRING_PASSWORD"
  xdotool key Return
}
away_and_back() {  # another window takes the focus, then the program's window again
  focus_window_id "$OTHER"
  sleep 0.5
  focus_window_id "$WID"
  sleep 0.5
}
focus_window_id() {
  for _ in $(seq 1 50); do
    timeout 2 xdotool windowactivate --sync "$1" >/dev/null 2>&1
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ] && break
    sleep 0.1
  done
  sleep 0.2
}
type_pin() { xdotool type --delay 60 "$PIN"; }
# The PIN typed into the lock screen, as a person would, and the pages shown after it.
unlock() {
  local before
  before="$(pages_shown)"
  focus_window_id "$WID"
  type_pin
  wait_until 15 bash -c "[ \$(grep -c '\[LockWrapper\] shows the pages' '$LOG') -gt $before ]"
}
hide_window() {
  wmctrl -i -c "$WID"
  wait_until 10 hidden
}
tray_click() { xdotool mousemove --sync 1906 14 click 1 mousemove 960 1000; }

trayer --edge top --align right --widthtype request --height 28 --SetDockType true >/dev/null 2>&1 &
TRAYER=$!
wait_until 10 bash -c "xdotool search --classname trayer >/dev/null"
xmessage -name other -geometry 400x200+1400+700 "another program" >/dev/null 2>&1 &
OTHER_PID=$!
wait_until 10 bash -c "xdotool search --onlyvisible --classname other >/dev/null"
OTHER="$(xdotool search --onlyvisible --classname other | head -n1)"
sleep 0.5

LOG="$SANDBOX/program.log"
LANGUAGE=en LANG=en_US.UTF-8 "$PROGRAM" > "$LOG" 2>&1 &
PID=$!
check "the main window appears" wait_until 20 has_visible_window "$TITLE"
WID="$(visible_window "$TITLE")"
focus_window_id "$WID"
check "the first start asks for a new PIN" wait_until 20 grep -q "shows the PIN set-up screen" "$LOG"
type_pin; sleep 1; focus_window_id "$WID"; type_pin
check "the pages open" wait_until 20 grep -q "shows the pages" "$LOG"
IFS=, read -r X Y W H <<< "$(client_geometry "$WID")"
sleep 1
# The first close of the day shows the tip; then the window hides.
wmctrl -i -c "$WID"; sleep 1.5; focus_window_id "$WID"; xdotool key Return
check "the window hides to the tray" wait_until 10 hidden
tray_click
wait_until 10 viewable
focus_window_id "$WID"

# --- 1. lock now holds, whatever the auto-lock switch did ---
set_auto_lock false  # as the settings page stores it, without leaving the window
# The lock button at the right end of the vault's title bar.
xdotool mousemove --sync $((X + W - 38)) $((Y + 38)) click 1
check "1: the lock button shows the PIN screen" wait_until 10 grep -q "shows the PIN screen" "$LOG"
OPENED="$(pages_shown)"
away_and_back
away_and_back
sleep 1
check "1: switching windows twice does not open the lock" test "$(pages_shown)" = "$OPENED"
shot 1_after_switching
echo -n "" | xclip -selection clipboard
xdotool key ctrl+alt+p
sleep 1.5
xdotool type --delay 50 "example"; xdotool key Return; sleep 1
check "1: the quick search copies nothing while lock now is in force" test -z "$(clipboard)"
shot 1_quick_search
xdotool key Escape
check "1: Escape brings the window back" wait_until 10 bash -c "xwininfo -id $WID | grep -q 'Width: $W'"
sleep 0.5
# Digits typed now reach the PIN pad, with no click first.
type_pin
check "1: the PIN typed after Escape opens the lock" wait_until 15 bash -c "[ \$(grep -c '\[LockWrapper\] shows the pages' '$LOG') -gt $OPENED ]"
set_auto_lock true

# --- 2. no frame of the pages before the lock screen ---
# A password shown before the window goes.
xdotool mousemove --sync $((X + 727)) $((Y + 340)) click 1; sleep 1
shot 2_revealed
WAYS=(tray second_start hot_key)
FRAMES=0
SHOWN=0
TRIED=0
BAD=""
for i in $(seq 1 "$TRIES"); do
  way="${WAYS[$(( (i - 1) % 3 ))]}"
  if [ "$way" = hot_key ]; then
    # The window is on the screen with the pages; the lock becomes due; the hot key turns it into
    # the quick search, and the frames are watched from the Escape that brings it back.
    backdate
    presented="$(grep -c 'the quick-search window is presented' "$LOG")"
    xdotool key ctrl+alt+p
    wait_until 10 bash -c "[ \$(grep -c 'the quick-search window is presented' '$LOG') -gt $presented ]" ||
      BAD="$BAD $i:no-quick-search"
    sleep 0.8
    OUT="$("$SYSTEM_PYTHON" "$E2E_ROOT/tests/e2e/lock_frames.py" "$WID" 2.5 -- xdotool key Escape)"
  else
    hide_window || { BAD="$BAD $i:not-hidden"; continue; }
    backdate
    if [ "$way" = tray ]; then
      OUT="$("$SYSTEM_PYTHON" "$E2E_ROOT/tests/e2e/lock_frames.py" "$WID" 2.5 -- \
        xdotool mousemove --sync 1906 14 click 1 mousemove 960 1000)"
    else
      OUT="$("$SYSTEM_PYTHON" "$E2E_ROOT/tests/e2e/lock_frames.py" "$WID" 2.5 -- \
        env LANGUAGE=en LANG=en_US.UTF-8 "$PROGRAM")"
    fi
  fi
  echo "  try $i ($way): $OUT"
  TRIED=$((TRIED + 1))
  f="$(sed -n 's/.*frames=\([0-9]*\).*/\1/p' <<< "$OUT")"
  p="$(sed -n 's/.*pages=\([0-9]*\).*/\1/p' <<< "$OUT")"
  FRAMES=$((FRAMES + ${f:-0}))
  if [ "${p:-1}" != 0 ]; then SHOWN=$((SHOWN + 1)); BAD="$BAD $i:$way"; fi
  [ "$i" = 1 ] && shot 2_back_from_tray
  unlock || BAD="$BAD $i:no-unlock"
  if [ "$i" = 1 ]; then
    shot 2_unlocked_after_reveal
    # The password shown before the window went is masked again: the mask's dots, not text.
  fi
done
echo "frames sampled: $FRAMES in $TRIED tries; tries with a frame of the pages: $SHOWN"
check "2: $TRIED tries, at least 20 (sampled $FRAMES frames)" test "$TRIED" -ge 20
check "2: no try showed a frame of the pages before the lock ($SHOWN of $TRIED;$BAD)" test "$SHOWN" = 0 -a -z "$BAD"

# --- 3. a keyring that cannot be read keeps the lock shut ---
xdotool mousemove --sync $((X + W - 38)) $((Y + 38)) click 1  # lock now
check "3: locked" wait_until 10 bash -c "[ \$(grep -c '\[LockWrapper\] shows the PIN screen' '$LOG') -ge 1 ]"
OPENED="$(pages_shown)"
check "3: the login keyring is locked from outside" test "$(keyring lock)" = locked
away_and_back
N="$(cancel_prompts 4 3_prompt_on_return)"
check "3: a return to the window asks the keyring nothing ($N prompts)" test "$N" = 0
check "3: and the pages stay hidden" test "$(pages_shown)" = "$OPENED"
focus_window_id "$WID"
type_pin
N="$(cancel_prompts 8 3_prompt)"
check "3: the typed PIN asks the keyring ($N prompt(s), cancelled)" test "$N" -ge 1
check "3: the lock screen says the secret store cannot be read" wait_until 10 grep -q "\[LockScreen\] the secure store cannot be read" "$LOG"
sleep 1
shot 3_lock_screen_cannot_be_read
check "3: and the pages stay hidden after the cancel" test "$(pages_shown)" = "$OPENED"
away_and_back
N="$(cancel_prompts 4)"
check "3: after a cancel, a return to the window asks nothing again ($N prompts)" test "$N" = 0
echo -n "" | xclip -selection clipboard
xdotool key ctrl+alt+p
N="$(cancel_prompts 8 3_prompt_quick_search)"
check "3: the quick search asks the keyring ($N prompt(s), cancelled)" test "$N" -ge 1
check "3: so does the quick search's unlock panel" wait_until 10 grep -q "\[QuickSearchUnlockPanel\] the secure store cannot be read" "$LOG"
sleep 1
shot 3_unlock_panel_cannot_be_read
xdotool type --delay 50 "example"; xdotool key Return; sleep 1
check "3: the quick search copies nothing" test -z "$(clipboard)"
# The keyring is unlocked through its prompt, which the PIN typed in the panel brings.
type_pin
unlock_by_prompt
check "3: the keyring answers again" wait_until 10 bash -c "[ \"\$($SYSTEM_PYTHON -c 'import secretstorage; print(secretstorage.get_default_collection(secretstorage.dbus_init()).is_locked())')\" = False ]"
check "3: the PIN then opens the lock (quick search unlocked)" wait_until 15 bash -c "[ \$(grep -c '\[LockWrapper\] shows the pages' '$LOG') -gt $OPENED ]"
shot 3_unlocked
xdotool key Escape

check "no log line holds the PIN" bash -c "! grep -q '$PIN' '$LOG'"
kill -TERM "$PID"; wait "$PID"
kill "$OTHER_PID" "$TRAYER" 2>/dev/null
if [ "$E2E_FAILURES" -eq 0 ]; then
  rm -rf "$SANDBOX"
else
  echo "--- $LOG"; grep -v "propagateSizeHints" "$LOG" | tail -n 40
fi
finish
