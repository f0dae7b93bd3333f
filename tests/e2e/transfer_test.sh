#!/usr/bin/env bash
# Export from one installation and import into a second, on the real program: two desktops of
# their own one after the other (each with its own data folder and its own keyring, so the two
# device keys differ), driven with xdotool. The first sets its PIN, types a password into the
# sample vault and exports the vault from the settings tab into a shared folder; the second, with
# another PIN, imports that file, is asked for the first one's PIN (a wrong one is refused and the
# dialog stays), and then holds the first vault: the same categories and titles, the new entry's
# password re-encrypted under its own key. With SHOTS set to a folder, screenshots of each step
# are kept there.
set -uo pipefail
PROGRAM="$1"
PHASE="${2:-}"
SHARED="${3:-}"
E2E_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$E2E_ROOT/tests/e2e/lib.sh"

if [ -z "$PHASE" ]; then
  SHARED="$(mktemp -d /tmp/brantholm-transfer.XXXXXX)"
  status=0
  for phase in export import; do
    E2E_INSIDE=1 bash "$E2E_ROOT/scripts/desktop-session" --size 1920x1080 -- \
      bash "${BASH_SOURCE[0]}" "$PROGRAM" "$phase" "$SHARED" || status=1
  done
  [ "$status" -eq 0 ] && rm -rf "$SHARED"
  exit "$status"
fi

make_sandbox
TITLE="Murelin Local"
DB="$XDG_DATA_HOME/Brantholm/preferences.sqlite3"
PASSWORD="Exp0rt-Me!Ärger"
FILE="$SHARED/vault-export.json"

shot() {
  if [ -n "${SHOTS:-}" ]; then mkdir -p "$SHOTS" && import -window root "$SHOTS/transfer_${PHASE}_$1.png"; fi
}

LOG="$SANDBOX/program.log"
LANGUAGE=en LANG=en_US.UTF-8 "$PROGRAM" > "$LOG" 2>&1 &
PID=$!
check "$PHASE: the main window appears" wait_until 20 has_visible_window "$TITLE"
WID="$(visible_window "$TITLE")"
IFS=, read -r X Y W H <<< "$(client_geometry "$WID")"

type_text() { xdotool type --delay 40 "$1"; }
stored() { sqlite3 "$DB" "select json_extract(text_value, '\$.$1') from preferences where key = 'vault_categories'"; }
# A test for wait_until, which runs it again at each poll (a "$(stored ...)" in its arguments
# would be read once, before the first).
has_stored() { [ -n "$(stored "$1")" ]; }
# Category names and their entries' titles (sorted), one line each.
layout() {
  sqlite3 "$DB" "select text_value from preferences where key = 'vault_categories'" |
    python3 -c 'import json,sys; v=json.load(sys.stdin); [print(c, "|", ",".join(sorted(e.get("title","") for e in (v[c] or [])))) for c in v]'
}
# The password token of the entry titled "Transfer test".
new_token() {
  sqlite3 "$DB" "select text_value from preferences where key = 'vault_categories'" |
    python3 -c 'import json,sys; v=json.load(sys.stdin); print("".join(e.get("password","") for e in v.get("Email") or [] if e.get("title")=="Transfer test"))'
}
has_new_token() { [ -n "$(new_token)" ]; }
file_dialog() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }
has_file_dialog() { [ -n "$(file_dialog "$1")" ]; }
# Types a path into the open file dialog titled $1 and accepts it.
choose_file() {
  local dialog
  check "$PHASE: the file dialog \"$1\" opens" wait_until 10 has_file_dialog "$1"
  dialog="$(file_dialog "$1")"
  xdotool windowactivate --sync "$dialog" >/dev/null 2>&1
  sleep 0.5
  xdotool key ctrl+a
  type_text "$2"
  sleep 0.3
  xdotool key Return
  sleep 1
}

if [ "$PHASE" = export ]; then PIN="135790"; else PIN="246802"; fi
check "$PHASE: the first start asks for a new PIN" wait_until 20 grep -q "shows the PIN set-up screen" "$LOG"
focus_window
type_text "$PIN"
sleep 1
type_text "$PIN"
check "$PHASE: the pages open" wait_until 20 grep -q "shows the pages" "$LOG"
check "$PHASE: the sample vault is stored" wait_until 20 has_stored 'Email[0].title'
sleep 1

if [ "$PHASE" = export ]; then
  # A new entry in the first card: its title, then (Tab) its password.
  click 582 257
  type_text "Transfer test"
  xdotool key Tab
  sleep 0.5
  type_text "$PASSWORD"
  xdotool key Return
  check "export: the new entry's password is stored as a token" wait_until 10 has_new_token
  shot 1_vault
  click 84 365
  shot 2_settings
  click 844 777
  choose_file "Save vault export" "$FILE"
  check "export: the file is written" wait_until 10 test -s "$FILE"
  check "export: readable by its owner only" test "$(stat -c %a "$FILE")" = 600
  check "export: the envelope other installations read" \
    grep -q '^{"app":{"name":"Brantholm","version":"[^"]*","fingerprint":"[^"]\+","encryptedPassCode":"[^"]\+"},"data":{' "$FILE"
  check "export: no password, key or PIN in the clear" bash -c "! grep -qF -e '$PASSWORD' -e '\"$PIN\"' '$FILE'"
  shot 3_exported
  layout > "$SHARED/layout.txt"
  new_token > "$SHARED/token.txt"
else
  before="$(layout)"
  click 84 365
  click 844 729
  choose_file "Select JSON file to import" "$FILE"
  shot 1_passcode
  focus_window
  # A wrong PIN: refused, the vault untouched, the dialog stays; then the exporter's PIN.
  type_text "111111"
  xdotool key Return
  sleep 1
  shot 2_mismatch
  check "import: nothing merged after a wrong PIN" test "$(layout)" = "$before"
  xdotool key ctrl+a BackSpace
  type_text "135790"
  xdotool key Return
  check "import: the exporter's new entry arrives with its password" wait_until 10 has_new_token
  shot 3_imported
  check "import: the same categories and titles" test "$(layout)" = "$(cat "$SHARED/layout.txt")"
  check "import: the password is under this installation's key" \
    test "$(new_token)" != "$(cat "$SHARED/token.txt")"
fi

kill -TERM "$PID"
wait "$PID"
check "$PHASE: the program ends with 0" test $? -eq 0
if [ "$E2E_FAILURES" -ne 0 ]; then
  echo "--- $LOG"
  tail -n 40 "$LOG"
fi
finish
