#!/usr/bin/env bash
# One copy of the real program per data folder, whatever runtime folder a start is given, under
# Xvfb with openbox and the session's keyring:
# - a second start from a terminal without the session's variables (another XDG_RUNTIME_DIR, or
#   none) finds the first copy through the lock in the data folder, shows its window and ends
#   without loading the module, so it never opens the vault;
# - a second start while the first copy does not answer (stopped) refuses: its window says why,
#   it holds no database open, and closing the window ends it with 1;
# - the first copy's saves made before and after are all stored;
# - a runtime folder open to everyone or of another user's, with a lock file and a socket
#   answering "ok" planted in it, is refused on the window: the planted socket is never asked
#   and no database is made.
# With SHOTS set to a folder, screenshots of the refusals are kept there.
set -uo pipefail
PROGRAM="$(readlink -f "$1")"
E2E_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$E2E_ROOT/tests/e2e/lib.sh"
in_desktop_session "${BASH_SOURCE[0]}" "$PROGRAM"
make_sandbox
TITLE="Murelin Local"
PIN="531864"
DB="$XDG_DATA_HOME/Brantholm/preferences.sqlite3"

shot() {
  if [ -n "${SHOTS:-}" ]; then mkdir -p "$SHOTS" && import -window root "$SHOTS/single_instance_$1.png"; fi
}
stored() { sqlite3 "$DB" "select json_extract(text_value, '\$.$1') from preferences where key = 'vault_categories'"; }
has_stored() { [ -n "$(stored "$1")" ]; }
type_text() { focus_window; xdotool type --delay 40 "$1"; }
# The copies of the program on this data folder (other tests may run the program beside this one).
copies_here() {
  local p n=0
  for p in $(pgrep -f "^$PROGRAM\$"); do
    tr '\0' '\n' < "/proc/$p/environ" 2>/dev/null | grep -qxF "XDG_DATA_HOME=$XDG_DATA_HOME" &&
      n=$((n + 1))
  done
  echo "$n"
}
# Whether process $1 holds a file of the preference store open.
holds_database() { ls -l "/proc/$1/fd" 2>/dev/null | grep -q 'preferences\.sqlite3'; }
holds_no_database() { ! holds_database "$1"; }
# The visible window of process $1.
window_of() {
  local w
  for w in $(xdotool search --onlyvisible --name "^$TITLE\$" 2>/dev/null); do
    [ "$(xdotool getwindowpid "$w" 2>/dev/null)" = "$1" ] && { echo "$w"; return 0; }
  done
  return 1
}
# The password lines of the sample vault's two entries in the 1400x875 window.
EMAIL_PASSWORD=(406 340)
FACEBOOK_PASSWORD=(944 340)

# 1. The first copy: a new PIN twice, a password for the e-mail entry.
LOG="$SANDBOX/first.log"
LANGUAGE=en LANG=en_US.UTF-8 "$PROGRAM" > "$LOG" 2>&1 &
FIRST=$!
check "first: the main window appears" wait_until 20 has_visible_window "$TITLE"
WID="$(visible_window "$TITLE")"
IFS=, read -r X Y _ _ <<< "$(client_geometry "$WID")"
check "first: the first start asks for a new PIN" wait_until 20 grep -q "shows the PIN set-up screen" "$LOG"
type_text "$PIN"
sleep 1
type_text "$PIN"
check "first: the pages open" wait_until 20 grep -q "shows the pages" "$LOG"
check "first: the sample vault is stored" wait_until 20 has_stored 'Email[0].title'
sleep 1
click "${EMAIL_PASSWORD[@]}"
type_text "Before-the-second-1"
xdotool key Return
check "first: the password is stored" wait_until 10 has_stored 'Email[0].password'
BEFORE="$(stored 'Email[0].password')"

# 2. Second starts with another runtime folder, and with none: each shows the first window.
mkdir -p "$SANDBOX/run-other"
chmod 700 "$SANDBOX/run-other"
for second in other-runtime-folder no-runtime-folder; do
  xdotool windowminimize "$WID"
  wait_until 5 bash -c "! xdotool search --onlyvisible --name '^$TITLE\$'"
  if [ "$second" = other-runtime-folder ]; then
    XDG_RUNTIME_DIR="$SANDBOX/run-other" timeout 20 "$PROGRAM" > "$SANDBOX/$second.log" 2>&1
  else
    env -u XDG_RUNTIME_DIR timeout 20 "$PROGRAM" > "$SANDBOX/$second.log" 2>&1
  fi
  CODE=$?
  check "$second: the second start ends with 0 (got $CODE)" test "$CODE" = 0
  check "$second: it shows the first copy's window" wait_until 5 has_visible_window "$TITLE"
  check "$second: the first copy is the only one" test "$(copies_here)" = 1
  check "$second: the second start never loaded the module (so never the vault)" \
    bash -c "! grep -q 'AppConfig' '$SANDBOX/$second.log'"
done
check "the runtime folder of the second start stays empty" test -z "$(ls -A "$SANDBOX/run-other")"

# 3. The first copy stopped: a second start cannot hand over and refuses on its window.
kill -STOP "$FIRST"
LANGUAGE=en LANG=en_US.UTF-8 XDG_RUNTIME_DIR="$SANDBOX/run-other" "$PROGRAM" > "$SANDBOX/refused.log" 2>&1 &
REFUSED=$!
check "refused: its window appears" wait_until 20 window_of "$REFUSED"
check "refused: it says why" grep -q "start-up refused: another copy of the program is running on the same data" "$SANDBOX/refused.log"
check "refused: it holds no database open" holds_no_database "$REFUSED"
check "refused: it never started the module's start-up" bash -c "! grep -q 'AppConfig' '$SANDBOX/refused.log'"
sleep 1
shot 1_other_copy_silent
wmctrl -i -c "$(window_of "$REFUSED")"
wait "$REFUSED"
CODE=$?
check "refused: closing its window ends it with 1 (got $CODE)" test "$CODE" = 1
kill -CONT "$FIRST"

# 4. The first copy saves again; everything it saved is stored.
sleep 1
xdotool windowactivate --sync "$WID" >/dev/null 2>&1
click "${FACEBOOK_PASSWORD[@]}"
type_text "After-the-second-2"
xdotool key Return
check "first: a password saved after the second starts is stored" \
  wait_until 10 has_stored '"Social Media"[0].password'
AFTER="$(stored '"Social Media"[0].password')"
kill -TERM "$FIRST"
wait "$FIRST"
check "first: SIGTERM ends it with 0" test $? -eq 0
check "first: both of its saves are stored" \
  test "$(stored 'Email[0].password')" = "$BEFORE" -a "$(stored '"Social Media"[0].password')" = "$AFTER"

# 5. A planted runtime folder: open to everyone, then another user's, each holding a lock file
# and a socket that answers "ok" under the names this data folder's copy would use.
PLANTED_DATA="$SANDBOX/planted-data"
mkdir -p "$PLANTED_DATA"
ASKED="$SANDBOX/asked"
: > "$ASKED"
planted_folder() {
  local folder="$1"
  mkdir -p "$folder"
  local key
  for key in $(python3 -c 'import hashlib, os, sys
for p in sys.argv[1:]:
    print(hashlib.sha256(os.path.normpath(p).encode()).hexdigest()[:16])' "$PLANTED_DATA" "$PLANTED_DATA/Brantholm"); do
    touch "$folder/brantholm-$key.lock"
    python3 -u - "$folder/brantholm-$key.sock" "$ASKED" <<'PY' &
import os, socket, sys
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(sys.argv[1])
os.chmod(sys.argv[1], 0o777)
server.listen(8)
while True:
    client, _ = server.accept()
    client.recv(16)
    client.sendall(b"ok\n")
    client.close()
    with open(sys.argv[2], "a") as out:
        out.write("asked\n")
PY
    PLANTED+=("$!")
  done
  wait_until 5 bash -c "[ \$(ls '$folder' | grep -c sock) = 2 ]"
}
PLANTED=()
CASES=(world-writable)
[ "$(id -u)" -eq 0 ] && CASES+=(another-users)
for case in "${CASES[@]}"; do
  FOLDER="$SANDBOX/planted-$case"
  planted_folder "$FOLDER"
  if [ "$case" = world-writable ]; then
    chmod 777 "$FOLDER"; WHY="is open to other users (mode 0777, not 0700)"
  else
    chmod 700 "$FOLDER"; chown -R 65534:65534 "$FOLDER"; WHY="belongs to another user (uid 65534)"
  fi
  STARTED=$SECONDS
  LANGUAGE=en LANG=en_US.UTF-8 XDG_DATA_HOME="$PLANTED_DATA" XDG_RUNTIME_DIR="$FOLDER" \
    "$PROGRAM" > "$SANDBOX/planted-$case.log" 2>&1 &
  PLANTED_PID=$!
  check "$case: the window appears" wait_until 20 window_of "$PLANTED_PID"
  check "$case: at once (took $((SECONDS - STARTED)) s)" test $((SECONDS - STARTED)) -le 4
  check "$case: it says on the window why the runtime folder cannot be used" \
    grep -q "start-up refused: the session's runtime folder (XDG_RUNTIME_DIR) cannot be used: $FOLDER $WHY" "$SANDBOX/planted-$case.log"
  check "$case: and on standard error" grep -q "^Brantholm: the session's runtime folder" "$SANDBOX/planted-$case.log"
  check "$case: the planted socket was never asked" test ! -s "$ASKED"
  check "$case: no database was made" test ! -e "$PLANTED_DATA/Brantholm/preferences.sqlite3"
  sleep 1
  shot "2_planted_$case"
  wmctrl -i -c "$(window_of "$PLANTED_PID")"
  wait "$PLANTED_PID"
  CODE=$?
  check "$case: closing the window ends it with 1 (got $CODE)" test "$CODE" = 1
done
kill "${PLANTED[@]}" 2>/dev/null

if [ "$E2E_FAILURES" -eq 0 ]; then
  rm -rf "$SANDBOX"
else
  for f in "$SANDBOX"/*.log; do echo "--- $f"; tail -n 20 "$f"; done
fi
finish
