#!/usr/bin/env bash
# A locked keyring, on the real program under Xvfb with openbox and the session's keyring, driven
# with xdotool: the keyring is locked from outside (python3-secretstorage, the Debian package),
# and the keyring's unlock prompts (gcr-prompter's "Unlock Login Keyring" window) are cancelled
# with Escape, as a user who does not want to unlock it would. Prompts are counted on the session
# bus (dbus-monitor: calls of org.freedesktop.Secret.Prompt.Prompt).
# - Locked while the program runs: a click on a password's copy button asks once; cancelled,
#   nothing is copied and nothing asks again in the 20 seconds nobody touches the program;
# - choosing the vault tab asks once; cancelled, the vault says the keyring is locked, never that
#   the key is missing;
# - the next click asks again, and the keyring's password typed into the prompt copies the
#   password;
# - a start with the keyring locked asks once; cancelled, it asks no more, the window says the
#   keyring is locked, and the device identity (read before as "not found" and made anew) is kept.
# With SHOTS set to a folder, screenshots are kept there.
set -uo pipefail
PROGRAM="$1"
E2E_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$E2E_ROOT/tests/e2e/lib.sh"
in_desktop_session "${BASH_SOURCE[0]}" "$PROGRAM"
make_sandbox
TITLE="Murelin Local"
PROMPT_TITLE="Unlock Login Keyring"
# The password of the keyring that scripts/desktop-session starts.
KEYRING_PASSWORD="desktop-session"
PIN="531864"
PASSWORD="Locked-Away-2026!"
DB="$XDG_DATA_HOME/Brantholm/preferences.sqlite3"
SERVICE="Brantholm:$XDG_DATA_HOME"
# The Debian package's module; a python3 earlier on the PATH may not have it.
PY=/usr/bin/python3
LOG=""

shot() {
  if [ -n "${SHOTS:-}" ]; then mkdir -p "$SHOTS" && import -window root "$SHOTS/locked_keyring_$1.png"; fi
}
stored() { sqlite3 "$DB" "select json_extract(text_value, '\$.$1') from preferences where key = 'vault_categories'"; }
has_stored() { [ -n "$(stored "$1")" ]; }
clipboard() { timeout 5 xclip -o -selection clipboard 2>/dev/null; }
clipboard_holds_password() { [ "$(clipboard)" = "$PASSWORD" ]; }
prompt_window() { xdotool search --onlyvisible --name "^$PROMPT_TITLE\$" 2>/dev/null | head -n1; }
has_prompt() { [ -n "$(prompt_window)" ]; }
prompts() { grep -c 'member=Prompt$' "$SANDBOX/prompts.log"; }
lock_keyring() {
  "$PY" -c 'import secretstorage; secretstorage.get_default_collection(secretstorage.dbus_init()).lock()'
}
keyring_locked() {
  "$PY" -c 'import secretstorage, sys; sys.exit(0 if secretstorage.get_default_collection(secretstorage.dbus_init()).is_locked() else 1)'
}

keyring_open() { ! keyring_locked; }
# Keys go to the prompt only once it has the focus (XTest types into the focused window).
focus_prompt() {
  local w
  w="$(prompt_window)"
  [ -n "$w" ] || return 1
  for _ in $(seq 1 50); do
    xdotool windowactivate --sync "$w" >/dev/null 2>&1
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$w" ] && break
    sleep 0.1
  done
  sleep 0.3
}
cancel_prompt() { focus_prompt && xdotool key Escape && wait_until 5 bash -c "! xdotool search --onlyvisible --name '^$PROMPT_TITLE\$' >/dev/null 2>&1"; }
# Cancels every prompt that shows for `seconds`; prints how many it cancelled.
cancel_prompts_for() {
  local end=$((SECONDS + $1)) cancelled=0
  while [ $SECONDS -lt $end ]; do
    if has_prompt; then
      cancel_prompt && cancelled=$((cancelled + 1))
    fi
    sleep 0.2
  done
  echo "$cancelled"
}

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
# The e-mail entry of the sample vault in the 1400x875 window: its password line, and its copy
# button when a notice of two lines stands above the categories.
EMAIL_PASSWORD=(406 340)
EMAIL_COPY=(758 340)
EMAIL_COPY_BELOW_NOTICE=(758 435)
SIDEBAR_VAULT=(84 125)

# 1. First start with the keyring open: a new PIN twice and a password for the e-mail entry.
start first
check "first: the first start asks for a new PIN" wait_until 20 grep -q "shows the PIN set-up screen" "$LOG"
type_text "$PIN"
sleep 1
type_text "$PIN"
check "first: the pages open" wait_until 20 grep -q "shows the pages" "$LOG"
check "first: the sample vault is stored" wait_until 20 has_stored 'Email[0].title'
sleep 1
click "${EMAIL_PASSWORD[@]}"
type_text "$PASSWORD"
xdotool key Return
check "first: the password is stored (as a token)" wait_until 10 has_stored 'Email[0].password'
TOKEN="$(stored 'Email[0].password')"
IDENTITY="$(secret-tool lookup server "$SERVICE" user mobile_app_uuid 2>/dev/null)"
check "first: the device identity is in the keyring" test -n "$IDENTITY"
sleep 2

# 2. The keyring locked from outside while the program runs. A click on the copy button asks
# once; cancelled, nothing is copied, and nothing asks again while nobody touches the program.
dbus-monitor --session "type='method_call',interface='org.freedesktop.Secret.Prompt',member='Prompt'" \
  > "$SANDBOX/prompts.log" 2>&1 &
MONITOR=$!
sleep 1
lock_keyring
check "the keyring is locked" keyring_locked
printf 'untouched' | xclip -selection clipboard
click "${EMAIL_COPY[@]}"
check "copy: the click asks to unlock the keyring" wait_until 10 has_prompt
shot 0_prompt
cancel_prompt
sleep 0.5
shot 1_copy_refused
CANCELLED="$(cancel_prompts_for 20)"
echo "after the click: $(prompts) prompts, $CANCELLED more cancelled in 20 s"
check "copy: one prompt for the click, none in the 20 s after" test "$(prompts)" -eq 1
check "copy: nothing copied" test "$(clipboard)" = "untouched"

# 3. The vault tab chosen again: that click asks once; cancelled, the vault says the keyring is
# locked (not that the key is missing).
click "${SIDEBAR_VAULT[@]}"
check "vault tab: the click asks to unlock the keyring" wait_until 10 has_prompt
cancel_prompt
CANCELLED="$(cancel_prompts_for 5)"
check "vault tab: one prompt for the click (then $CANCELLED more)" test "$(prompts)" -eq 2
check "vault tab: the vault says the keyring is locked" \
  wait_until 10 grep -q "\[VaultPage\] notice: keyring locked" "$LOG"
check "vault tab: nothing says the key is missing" bash -c "! grep -q 'notice: key missing' '$LOG'"
sleep 1
shot 2_locked_notice

# 4. The next click asks again; the keyring's password typed into the prompt unlocks it, and the
# password is copied.
click "${EMAIL_COPY_BELOW_NOTICE[@]}"
check "copy again: the click asks again" wait_until 10 has_prompt
focus_prompt
xdotool type --delay 30 "$KEYRING_PASSWORD"
xdotool key Return
check "copy again: the keyring is unlocked" wait_until 10 keyring_open
check "copy again: the password is copied" wait_until 10 clipboard_holds_password
check "copy again: three prompts in all" test "$(prompts)" -eq 3
shot 3_unlocked
stop locked
check "the stored password is kept as it was" test "$(stored 'Email[0].password')" = "$TOKEN"

# 5. A start with the keyring locked: the start asks once; cancelled, it asks no more while
# nobody touches the program, says why it cannot go on, and stores nothing (the device identity
# read as "not found" would have been replaced by a new one).
lock_keyring
BEFORE="$(prompts)"
# The start reads the keyring before its window shows: the prompt is cancelled meanwhile.
LOG="$SANDBOX/locked_start.log"
LANGUAGE=en LANG=en_US.UTF-8 "$PROGRAM" > "$LOG" 2>&1 &
PID=$!
CANCELLED="$(cancel_prompts_for 20)"
check "locked start: the window appears" has_visible_window "$TITLE"
echo "a start with the keyring locked: $(( $(prompts) - BEFORE )) prompts in 20 s, $CANCELLED cancelled"
check "locked start: one prompt in 20 s" test "$(( $(prompts) - BEFORE ))" -eq 1
check "locked start: the window says the keyring is locked" \
  grep -q "start-up failed: .*locked" "$LOG"
shot 4_locked_start
stop locked_start
kill "$MONITOR" 2>/dev/null
# Unlocked with its password, the keyring still holds the identity of the first start.
"$PY" -c 'import secretstorage; secretstorage.get_default_collection(secretstorage.dbus_init()).unlock()' &
UNLOCKER=$!
check "the keyring asks for its password" wait_until 10 has_prompt
focus_prompt
xdotool type --delay 30 "$KEYRING_PASSWORD"
xdotool key Return
wait "$UNLOCKER"
check "the device identity is kept" \
  test "$(secret-tool lookup server "$SERVICE" user mobile_app_uuid 2>/dev/null)" = "$IDENTITY"

if [ "$E2E_FAILURES" -eq 0 ]; then
  rm -rf "$SANDBOX"
else
  for f in "$SANDBOX"/*.log; do echo "--- $f"; tail -n 30 "$f"; done
fi
finish
