#!/usr/bin/env bash
# The account edition of the real program against the fake account server on this machine: the
# address comes with "--server-url=", which leaves the edition unset (the account edition) and
# reads nothing else from the environment. Driven from outside: the sidebar's sign-in button, the e-mail and password typed
# and sent with Enter, the profile tab chosen from the bottom bar of a narrow window, and the
# sign-out from the sidebar, confirmed with the keyboard. The sign-in record is looked up in the
# keyring with secret-tool; screenshots go to $E2E_SCREENSHOTS when it is set.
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
shot() { import -window root "$SHOTS/account_$1.png" 2>/dev/null; }

"$SERVER" --user "ada@example.com:correct horse:Ada Lovelace" > "$SANDBOX/server.log" 2>&1 &
SERVER_PID=$!
check "the fake account server listens" wait_until 10 grep -q '^listening ' "$SANDBOX/server.log"
URL="$(sed -n 's/^listening //p' "$SANDBOX/server.log" | head -n1)"
requests() { grep -c "^request $1 $2\$" "$SANDBOX/server.log"; }

env -u FEATURE LANGUAGE=en LANG=en_US.UTF-8 BRANTHOLM_TEST=true "$PROGRAM" --server-url="$URL" \
  > "$SANDBOX/program.log" 2>&1 &
PID=$!
check "the main window appears" wait_until 20 has_visible_window "$TITLE"
WID="$(visible_window "$TITLE")"
check "no configuration is read from the environment with the switch" \
  bash -c "! grep -q '\[AppConfig\] FEATURE' '$SANDBOX/program.log'"
# The first start asks for a new PIN, twice; the pages open after it.
check "the first start asks for a new PIN" wait_until 20 grep -q "shows the PIN set-up screen" "$SANDBOX/program.log"
for _ in 1 2; do
  xdotool windowactivate --sync "$WID" >/dev/null 2>&1
  sleep 0.3
  xdotool type --delay 40 "246810"
  sleep 1
done
check "the pages open" wait_until 20 grep -q "shows the pages" "$SANDBOX/program.log"
sleep 1.5
IFS=, read -r _ _ W H <<< "$(client_geometry "$WID")"
shot guest_vault

# The sidebar's sign-in button stands at the bottom of its 280-pixel column.
xdotool mousemove --window "$WID" 140 $((H - 36)) click 1
sleep 1
shot login
# The e-mail field has the focus; Tab goes on to the password, Enter signs in.
xdotool type --delay 15 "ada@example.com"
xdotool key Tab
xdotool type --delay 15 "correct horse"
xdotool key Return
check "the sign-in went to the account server" wait_until 10 bash -c "[ \$(grep -c '^request POST /user/v1/node/login\$' '$SANDBOX/server.log') -ge 1 ]"
check "the program says it signed in" wait_until 10 grep -q "Login successful: user-1" "$SANDBOX/program.log"
check "the new shell's profile page asks for the user record" \
  wait_until 10 bash -c "[ \$(grep -c '^request GET /user/v1/node/get-user-info\$' '$SANDBOX/server.log') -ge 1 ]"
# The secure store files each secret under the program's name and data folder, and its key.
account_in_keyring() {
  secret-tool search --all server "Brantholm:$XDG_DATA_HOME" user account 2>/dev/null | grep -q accessToken
}
check "the sign-in record is in the keyring" account_in_keyring
check "no password, session key or code in the program's log" \
  bash -c "! grep -E 'correct horse|session-1' '$SANDBOX/program.log'"
sleep 0.5
shot signed_in_vault

# Narrow: the bottom bar's last item is the profile tab.
FETCHES="$(requests GET /user/v1/node/get-user-info)"
xdotool windowsize "$WID" 700 875
sleep 1
IFS=, read -r _ _ W H <<< "$(client_geometry "$WID")"
xdotool mousemove --window "$WID" $((W * 11 / 12)) $((H - 28)) click 1
check "choosing the profile tab asks the server again" \
  wait_until 10 bash -c "[ \$(grep -c '^request GET /user/v1/node/get-user-info\$' '$SANDBOX/server.log') -gt $FETCHES ]"
sleep 1
shot profile_narrow
xdotool windowsize "$WID" 1366 768
sleep 1.5
shot profile_wide

# The sidebar's sign-out: the confirmation opens on its default button, Logout; Enter presses it.
IFS=, read -r _ _ W H <<< "$(client_geometry "$WID")"
xdotool mousemove --window "$WID" 140 $((H - 34)) click 1
sleep 1
shot logout_dialog
xdotool key Return
check "the sign-out told the server" wait_until 10 bash -c "[ \$(grep -c '^request POST /user/v1/node/logout\$' '$SANDBOX/server.log') -ge 1 ]"
check "the program says it signed out" wait_until 10 grep -q "Logout successful" "$SANDBOX/program.log"
check "the sign-in record left the keyring" wait_until 5 bash -c "! secret-tool search --all server 'Brantholm:$XDG_DATA_HOME' user account 2>/dev/null | grep -q accessToken"
sleep 1
shot signed_out

kill -TERM "$PID"
wait "$PID"
check "SIGTERM ends the program with 0" test $? -eq 0
kill -TERM "$SERVER_PID" 2>/dev/null
wait "$SERVER_PID" 2>/dev/null
rm -rf "$SANDBOX"
finish
