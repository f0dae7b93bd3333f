#!/usr/bin/env bash
# The account edition of the real program against a fake account server that turns hostile:
# - the server ends the session: the profile tab's user-record request is answered 20000 ("not
#   signed in"), and the sidebar shows the sign-in button at once, with the record gone from the
#   keyring;
# - the server takes the sign-out call and never answers: the record leaves the keyring and the
#   sign-in page shows at once, and a quit right after it leaves the user signed out.
# Driven from outside with xdotool; the sidebar's user block is read from the screen (its
# sign-in button is blue, its sign-out button white), the record with secret-tool and sqlite3.
# Screenshots go to $E2E_SCREENSHOTS when it is set.
set -uo pipefail
PROGRAM="$1"
SERVER="$2"
E2E_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$E2E_ROOT/tests/e2e/lib.sh"
in_desktop_session "${BASH_SOURCE[0]}" "$PROGRAM" "$SERVER"
make_sandbox
TITLE="Murelin Local"
SHOTS="${E2E_SCREENSHOTS:-$SANDBOX/shots}"
mkdir -p "$SHOTS"
shot() { import -window root "$SHOTS/session_$1.png" 2>/dev/null; }
DB="$XDG_DATA_HOME/Brantholm/preferences.sqlite3"
# The sidebar's seventh item, Profile, from the top of the window's client area.
PROFILE_Y=413

mkfifo "$SANDBOX/commands"
"$SERVER" --user "ada@example.com:correct horse:Ada Lovelace" --silent /user/v1/node/logout \
  < "$SANDBOX/commands" > "$SANDBOX/server.log" 2>&1 &
SERVER_PID=$!
exec 3> "$SANDBOX/commands"
check "the fake account server listens" wait_until 10 grep -q '^listening ' "$SANDBOX/server.log"
URL="$(sed -n 's/^listening //p' "$SANDBOX/server.log" | head -n1)"
requests() { grep -c "^request $1 $2\$" "$SANDBOX/server.log"; }

account_in_keyring() {
  secret-tool search --all server "Brantholm:$XDG_DATA_HOME" user account 2>/dev/null | grep -q accessToken
}
no_account_in_keyring() { ! account_in_keyring; }
no_names_stored() {
  [ -z "$(sqlite3 "$DB" "select key from preferences where key in ('auth_provider', 'user_name')")" ]
}
# The colour of one pixel of the window's client area, as rrggbb.
pixel() {
  import -window root -crop "1x1+$((X + $1))+$((Y + $2))" -depth 8 txt:- 2>/dev/null |
    sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | tail -n1 | tr 'A-F' 'a-f'
}
# The sidebar's user block, from the colour of its bottom button away from its label: the
# sign-in button is filled blue (signed out), the outlined sign-out button white (signed in).
sidebar_button_is() {
  local rgb r g b
  rgb="$(pixel 40 $((H - 34)))"
  r=$((16#${rgb:0:2})); g=$((16#${rgb:2:2})); b=$((16#${rgb:4:2}))
  case "$1" in
    blue) [ "$b" -gt 200 ] && [ "$r" -lt 120 ] ;;
    white) [ "$r" -gt 250 ] && [ "$g" -gt 250 ] && [ "$b" -gt 250 ] ;;
    # No sidebar: the sign-in page's grey background fills the window there.
    page) [ "$r" -eq "$g" ] && [ "$g" -eq "$b" ] && [ "$r" -lt 250 ] && [ "$r" -gt 220 ] ;;
  esac
}

start_program() {
  env -u FEATURE LANGUAGE=en LANG=en_US.UTF-8 BRANTHOLM_TEST=true "$PROGRAM" --server-url="$URL" \
    >> "$SANDBOX/program.log" 2>&1 &
  PID=$!
  check "the main window appears" wait_until 20 has_visible_window "$TITLE"
  WID="$(visible_window "$TITLE")"
  IFS=, read -r X Y W H <<< "$(client_geometry "$WID")"
  echo "     window client area ${W}x${H} at $X,$Y"
}
sign_in() {
  # The sidebar's sign-in button, then e-mail, Tab, password and Enter.
  xdotool mousemove --window "$WID" 140 $((H - 36)) click 1
  sleep 1
  xdotool type --delay 15 "ada@example.com"
  xdotool key Tab
  xdotool type --delay 15 "correct horse"
  xdotool key Return
  check "the program says it signed in" wait_until 10 bash -c "[ \$(grep -c 'Login successful: ' '$SANDBOX/program.log') -ge $1 ]"
  check "the sign-in record is in the keyring" wait_until 5 account_in_keyring
}

start_program
check "the first start asks for a new PIN" wait_until 20 grep -q "shows the PIN set-up screen" "$SANDBOX/program.log"
for _ in 1 2; do
  xdotool windowactivate --sync "$WID" >/dev/null 2>&1
  sleep 0.3
  xdotool type --delay 40 "246810"
  sleep 1
done
check "the pages open" wait_until 20 grep -q "shows the pages" "$SANDBOX/program.log"
sleep 1.5
sign_in 1
check "the sidebar shows the signed-in user" wait_until 5 sidebar_button_is white
shot signed_in

# The session ends on the server; the profile tab (the sidebar's seventh item) asks for the
# user record, gets 20000, and the sidebar follows at once.
echo end-sessions >&3
check "the server ended its sessions" wait_until 5 grep -q '^sessions ended' "$SANDBOX/server.log"
FETCHES="$(requests GET /user/v1/node/get-user-info)"
xdotool mousemove --window "$WID" 140 "$PROFILE_Y" click 1
check "the profile tab asked for the user record" \
  wait_until 10 bash -c "[ \$(grep -c '^request GET /user/v1/node/get-user-info\$' '$SANDBOX/server.log') -gt $FETCHES ]"
check "the program heard that the session ended" wait_until 5 grep -q "_fetchUserInfoFromServer user not logged in" "$SANDBOX/program.log"
START=$(date +%s%N)
check "the sidebar shows the sign-in button at once" wait_until 2 sidebar_button_is blue
echo "     sidebar signed out $(( ($(date +%s%N) - START) / 1000000 )) ms after the log line"
check "the record left the keyring" wait_until 2 no_account_in_keyring
shot session_ended

# Signed in again; the sign-out call now meets a server that never answers.
sign_in 2
sleep 1
xdotool mousemove --window "$WID" 140 $((H - 34)) click 1
sleep 1
START=$(date +%s%N)
xdotool key Return
check "the record leaves the keyring at once" wait_until 2 no_account_in_keyring
echo "     record gone $(( ($(date +%s%N) - START) / 1000000 )) ms after the confirmation"
check "the sign-in page shows at once" wait_until 2 sidebar_button_is page
echo "     sign-in page $(( ($(date +%s%N) - START) / 1000000 )) ms after the confirmation"
check "the server got the sign-out call" wait_until 5 bash -c "[ \$(grep -c '^request POST /user/v1/node/logout\$' '$SANDBOX/server.log') -ge 1 ]"
shot signed_out_silent_server
# Quit right away, while the server still holds the call.
kill -TERM "$PID"
wait "$PID"
check "SIGTERM ends the program with 0" test $? -eq 0
check "the record is still gone after the quit" no_account_in_keyring
check "the stored names are gone too" no_names_stored
check "the server's silence was not waited for" bash -c "! grep -q 'Logout API returned error' '$SANDBOX/program.log'"

# A new start is signed out.
start_program
sleep 3
check "the next start shows the sidebar's sign-in button" wait_until 10 sidebar_button_is blue
shot next_start
kill -TERM "$PID"
wait "$PID"

exec 3>&-
kill -TERM "$SERVER_PID" 2>/dev/null
wait "$SERVER_PID" 2>/dev/null
rm -rf "$SANDBOX"
finish
