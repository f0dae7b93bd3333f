#!/usr/bin/env bash
# Nothing stored is lost or hidden, on the real program under Xvfb with openbox and the
# session's keyring, driven with xdotool and checked with sqlite3 and secret-tool:
# - SIGTERM while a title is being typed stores the title, as leaving the field would;
# - with the device key removed from the keyring the vault says so, no new key is made and the
#   stored password stays as it was; with the key put back the notice is gone;
# - with a key made for other data in the keyring under the data folder's name, the vault says
#   the key does not match, and a password typed is not sealed under it: an existing entry's
#   leaves the stored vault as it was, and a new entry is stored without its password;
# - a stored vault made unreadable with sqlite3 is named on the vault page, and an edit saves
#   nothing over it.
# With SHOTS set to a folder, screenshots of each notice are kept there.
set -uo pipefail
PROGRAM="$1"
E2E_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$E2E_ROOT/tests/e2e/lib.sh"
in_desktop_session "${BASH_SOURCE[0]}" "$PROGRAM"
make_sandbox
TITLE="Murelin Local"
PIN="246813"
DB="$XDG_DATA_HOME/Brantholm/preferences.sqlite3"
SERVICE="Brantholm:$XDG_DATA_HOME"
PASSWORD="Kept-Safe-2026!"
LOG=""

shot() {
  if [ -n "${SHOTS:-}" ]; then mkdir -p "$SHOTS" && import -window root "$SHOTS/data_safety_$1.png"; fi
}
stored() { sqlite3 "$DB" "select json_extract(text_value, '\$.$1') from preferences where key = 'vault_categories'"; }
vault_text() { sqlite3 "$DB" "select text_value from preferences where key = 'vault_categories'"; }
# Every stored password (a token), one a line.
tokens() { sqlite3 "$DB" "select j.value from preferences p, json_tree(p.text_value) j where p.key = 'vault_categories' and j.key = 'password' and j.value <> '' order by 1"; }
export -f vault_text
export DB
device_key() { secret-tool lookup server "$SERVICE" user vault_aes_key 2>/dev/null; }
# Whether the stored vault has a value at this path (a function, so wait_until asks again).
has_stored() { [ -n "$(stored "$1")" ]; }

# Starts the program in English (the positions below are for its 1400x875 window with the
# sidebar at the leading edge) and waits for its window.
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
# The e-mail entry of the sample vault: its title and password lines in the left card, and its
# password line when a notice of three lines stands above the categories.
EMAIL_TITLE=(406 308)
EMAIL_PASSWORD=(406 340)
EMAIL_PASSWORD_BELOW_NOTICE=(406 434)
EMAIL_ADD_ENTRY=(582 257)

# 1. First start: a new PIN twice, a password for the e-mail entry, then a title typed and
# not committed when SIGTERM comes.
start first
check "first: the first start asks for a new PIN" wait_until 20 grep -q "shows the PIN set-up screen" "$LOG"
type_text "$PIN"
sleep 1
type_text "$PIN"
check "first: the pages open" wait_until 20 grep -q "shows the pages" "$LOG"
check "first: the sample vault is stored" wait_until 20 has_stored 'Email[0].title'
sleep 1
shot 0_first
click "${EMAIL_PASSWORD[@]}"
type_text "$PASSWORD"
xdotool key Return
check "first: the password is stored (as a token)" wait_until 10 has_stored 'Email[0].password'
TOKEN="$(stored 'Email[0].password')"
KEY="$(device_key)"
check "first: the device key is in the keyring" test -n "$KEY"
sleep 1
click "${EMAIL_TITLE[@]}"
xdotool key ctrl+a
type_text "Typed before the end"
sleep 0.5
stop first
check "first: the title typed before SIGTERM is stored" test "$(stored 'Email[0].title')" = "Typed before the end"
check "first: the password is untouched" test "$(stored 'Email[0].password')" = "$TOKEN"

# 2. The device key is removed from the keyring: no new key, the vault says so.
secret-tool clear server "$SERVICE" user vault_aes_key
check "the device key is gone from the keyring" test -z "$(device_key)"
start nokey
check "nokey: the pages open within five minutes of the last unlock" wait_until 20 grep -q "shows the pages" "$LOG"
check "nokey: the vault says the key is missing" wait_until 10 grep -q "\[VaultPage\] notice: key missing" "$LOG"
sleep 1
shot 1_key_missing
click "${EMAIL_PASSWORD_BELOW_NOTICE[@]}"
type_text "Another-one-9"
xdotool key Return
sleep 1
shot 2_key_missing_edit
sleep 1
check "nokey: no new key was made" test -z "$(device_key)"
check "nokey: the stored password is kept as it was" test "$(stored 'Email[0].password')" = "$TOKEN"
stop nokey

# The key put back brings the passwords back: no notice.
echo -n "$KEY" | secret-tool store --label="Brantholm" server "$SERVICE" user vault_aes_key type plaintext
start keyback
check "keyback: the pages open" wait_until 20 grep -q "shows the pages" "$LOG"
sleep 2
check "keyback: no notice with the key back" bash -c "! grep -q 'notice: key' '$LOG'"
stop keyback

# 3. A key made for other data in the keyring under this data folder's name (the folder copied
# onto a machine whose keyring already held a key for its path): the vault says the key does not
# match, and a password typed now is not sealed under it.
WRONG_KEY="$(head -c 32 /dev/urandom | base64)"
echo -n "$WRONG_KEY" | secret-tool store --label="Brantholm" server "$SERVICE" user vault_aes_key type plaintext
BEFORE="$(vault_text)"
TOKENS_BEFORE="$(tokens)"
start wrongkey
check "wrongkey: the pages open" wait_until 20 grep -q "shows the pages" "$LOG"
check "wrongkey: the vault says the key does not match" wait_until 10 grep -q "\[VaultPage\] notice: key mismatch" "$LOG"
sleep 1
shot 5_key_mismatch
# The lines are lower with the notice above the categories than without it (when the mismatch
# goes unseen).
DOWN=0
if grep -q "\[VaultPage\] notice: " "$LOG"; then DOWN=$((EMAIL_PASSWORD_BELOW_NOTICE[1] - EMAIL_PASSWORD[1])); fi
click "${EMAIL_PASSWORD[0]}" $((EMAIL_PASSWORD[1] + DOWN))
type_text "Typed-under-the-wrong-key-3"
xdotool key Return
sleep 1
shot 6_key_mismatch_edit
sleep 1
check "wrongkey: the stored vault is unchanged" test "$(vault_text)" = "$BEFORE"
# A new entry with a password: its title may be stored, its password is not sealed.
click "${EMAIL_ADD_ENTRY[0]}" $((EMAIL_ADD_ENTRY[1] + DOWN))
type_text "Added under the wrong key"
xdotool key Tab
sleep 0.5
type_text "Typed-under-the-wrong-key-4"
xdotool key Return
sleep 1
shot 7_key_mismatch_new_entry
check "wrongkey: the new entry is there" wait_until 10 bash -c "vault_text | grep -q 'Added under the wrong key'"
check "wrongkey: no password is sealed under it" test "$(tokens)" = "$TOKENS_BEFORE"
check "wrongkey: the key in the keyring is left as it is" test "$(device_key)" = "$WRONG_KEY"
check "wrongkey: no key check was stored" \
  test "$(sqlite3 "$DB" "select count(*) from preferences where key = 'vault_aes_key_check'")" = 0
stop wrongkey
echo -n "$KEY" | secret-tool store --label="Brantholm" server "$SERVICE" user vault_aes_key type plaintext

# 4. An unreadable stored vault: named on the page, nothing saved over it.
sqlite3 "$DB" "update preferences set text_value = '{\"Email\": [unreadable' where key = 'vault_categories'"
BEFORE="$(vault_text)"
start unreadable
check "unreadable: the pages open" wait_until 20 grep -q "shows the pages" "$LOG"
check "unreadable: the vault says it could not be read" wait_until 10 grep -q "\[VaultPage\] notice: unreadable vault" "$LOG"
sleep 1
shot 3_unreadable
click "${EMAIL_PASSWORD_BELOW_NOTICE[@]}"
type_text "Over-the-top-1"
xdotool key Return
sleep 1
shot 4_unreadable_edit
sleep 1
check "unreadable: the stored text is unchanged after an edit" test "$(vault_text)" = "$BEFORE"
check "unreadable: a copy is kept beside it" \
  test "$(sqlite3 "$DB" "select count(*) from preferences where key like 'vault_categories_unreadable_%' and text_value = '$BEFORE'")" = 1
stop unreadable

if [ "$E2E_FAILURES" -eq 0 ]; then
  rm -rf "$SANDBOX"
else
  for f in "$SANDBOX"/*.log; do echo "--- $f"; tail -n 30 "$f"; done
fi
finish
