#!/usr/bin/env bash
# A walk through the whole real program on a lived-in installation, under Xvfb with openbox, a
# tray (trayer) and the session's keyring. The installation is stored beforehand with
# make_walk_installation: a vault with weak, reused and old passwords and four authenticator
# accounts, three linked to entries, under a device key and a PIN put in the keyring with
# secret-tool. program_walk.py then drives the program from outside, as a user would (keys and
# clicks, the controls found in its accessibility tree): every tab, the sheets, dialogs and
# pickers, every copy action checked on the X selections, the 13 languages and back with the
# dashboard's findings listed, the narrow and the wide layouts, quick search. At the end the
# program must still run, the stored vault and accounts must be byte for byte what they were
# (the walk adds one entry and deletes it again), and SIGTERM ends it with 0.
#
#   program_walk_test.sh PROGRAM MAKE_WALK_INSTALLATION local
#   program_walk_test.sh PROGRAM MAKE_WALK_INSTALLATION account FAKE_ACCOUNT_SERVER
#
# The second form walks the account edition, signed in against the fake account server. With
# SHOTS set to a folder, screenshots of the steps are kept there (and of every failed check).
set -uo pipefail
PROGRAM="$(readlink -f "$1")"
MAKER="$2"
EDITION="${3:-local}"
SERVER="${4:-}"
E2E_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$E2E_ROOT/tests/e2e/lib.sh"
in_desktop_session "${BASH_SOURCE[0]}" "$PROGRAM" "$MAKER" "$EDITION" "$SERVER"
make_sandbox
TITLE="Murelin Local"
DB="$XDG_DATA_HOME/Brantholm/preferences.sqlite3"
SERVICE="Brantholm:$XDG_DATA_HOME"
PLAN="$E2E_ROOT/tests/e2e/walk_installation.json"
LOG="$SANDBOX/program.log"
# The walk needs the system's python3-dbus and python3-xlib: not a virtual environment's.
PYTHON="$(command -v /usr/bin/python3 || command -v python3)"
PID=""
SERVER_PID=""
TRAYER=""

cleanup() {
  if [ -n "$PID" ] && kill -0 "$PID" 2>/dev/null; then
    kill -TERM "$PID" 2>/dev/null
    wait "$PID" 2>/dev/null
  fi
  [ -n "$SERVER_PID" ] && kill -TERM "$SERVER_PID" 2>/dev/null
  [ -n "$TRAYER" ] && kill "$TRAYER" 2>/dev/null
  if [ "$E2E_FAILURES" -eq 0 ] && [ -n "${E2E_DONE:-}" ]; then
    rm -rf "$SANDBOX"
  else
    echo "--- $LOG (sandbox kept: $SANDBOX)"
    tail -n 60 "$LOG" 2>/dev/null
  fi
}
trap cleanup EXIT

# 1. The installation: the device key and the PIN in the keyring, the vault and the accounts in
# the data folder (the key and the PIN go in on standard input: no command line shows them).
KEY="$(head -c 32 /dev/urandom | base64 -w0)"
PIN="$(printf "%06d" "$(shuf -i 0-999999 -n 1)")"
printf '%s' "$KEY" | secret-tool store --label=Brantholm server "$SERVICE" user vault_aes_key type plaintext
printf '%s' "$PIN" | secret-tool store --label=Brantholm server "$SERVICE" user app_lock_password type plaintext
store_installation() { printf '%s\n%s\n' "$KEY" "$PIN" | "$MAKER" "$PLAN"; }
check "make_walk_installation stores the vault and the accounts" store_installation
value() { sqlite3 "$DB" "select text_value from preferences where key = '$1'"; }
value vault_categories > "$SANDBOX/vault.before"
value vault_totp > "$SANDBOX/accounts.before"
check "the stored vault holds weak, reused and old passwords (8 entries)" \
  test "$(sqlite3 "$DB" "select sum(json_array_length(value)) from preferences, json_each(text_value) where preferences.key = 'vault_categories'")" = 8
check "and 4 accounts, 3 of them linked" \
  test "$(sqlite3 "$DB" "select count(*) || ' ' || count(json_extract(value, '\$.linkedTitle')) from preferences, json_each(text_value) where preferences.key = 'vault_totp'")" = "4 3"

# 2. A tray, so that quick search and a close hide the window rather than end the program.
trayer --edge top --align right --widthtype request --height 28 --SetDockType true >/dev/null 2>&1 &
TRAYER=$!
wait_until 10 bash -c "xdotool search --classname trayer >/dev/null"

EXTRA=()
if [ "$EDITION" = account ]; then
  "$SERVER" --user "ada@example.com:correct horse:Ada Lovelace:code" > "$SANDBOX/server.log" 2>&1 &
  SERVER_PID=$!
  check "the fake account server listens" wait_until 10 grep -q '^listening ' "$SANDBOX/server.log"
  URL="$(sed -n 's/^listening //p' "$SANDBOX/server.log" | head -n1)"
  # Through the environment, as an installed account edition is set up: the "--server-url="
  # switch would leave the installation's key string unset, and the export without the PIN.
  EXTRA=(FEATURE=account SERVER_BASE_URL="$URL")
else
  EXTRA=(FEATURE=single)
fi

# 3. The program, its accessibility bridge on (as with a screen reader), in English to start.
env -u FEATURE -u SERVER_BASE_URL -u APP_SECRET QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 LANGUAGE=en LANG=en_US.UTF-8 \
  BRANTHOLM_TEST=true "${EXTRA[@]}" "$PROGRAM" > "$LOG" 2>&1 &
PID=$!
check "the main window appears" wait_until 30 has_visible_window "$TITLE"

WALK_ARGS=(--pid "$PID" --program "$PROGRAM" --root "$E2E_ROOT" --plan "$PLAN" --pin "$PIN"
  --edition "$EDITION")
[ -n "${SHOTS:-}" ] && WALK_ARGS+=(--shots "$SHOTS")
[ "$EDITION" = account ] && WALK_ARGS+=(--server-log "$SANDBOX/server.log")
"$PYTHON" "$E2E_ROOT/tests/e2e/program_walk.py" "${WALK_ARGS[@]}" | tee "$SANDBOX/walk.txt"
WALK_STATUS=${PIPESTATUS[0]}
E2E_PASSES=$((E2E_PASSES + $(grep -c '^ok   - ' "$SANDBOX/walk.txt")))
check "the walk passed every check" test "$WALK_STATUS" -eq 0

# 4. After the walk.
check "the program is still running" kill -0 "$PID" 2>/dev/null
check "the stored vault is byte for byte what it was" \
  bash -c "value() { sqlite3 '$DB' \"select text_value from preferences where key = '\$1'\"; }; [ \"\$(value vault_categories)\" = \"\$(cat '$SANDBOX/vault.before')\" ]"
check "the stored accounts are byte for byte what they were" \
  bash -c "value() { sqlite3 '$DB' \"select text_value from preferences where key = '\$1'\"; }; [ \"\$(value vault_totp)\" = \"\$(cat '$SANDBOX/accounts.before')\" ]"
keyring() { secret-tool lookup server "$SERVICE" user "$1" 2>/dev/null; }
check "the device key and the PIN in the keyring are unchanged" \
  test "$(keyring vault_aes_key)/$(keyring app_lock_password)" = "$KEY/$PIN"
check "no password of the vault appears in the program's log" \
  bash -c "! grep -qF -e 'Summer2019!' -e 'Vq7#pL2!xR9@mK4\$wT' -e 'G1t#Host-2024!secure' -e 'Walk-Pa55word!' '$LOG'"
check "no authenticator secret appears in the program's log" \
  bash -c "! grep -qF -e 'JBSWY3DPEHPK3PXP' -e 'GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ' '$LOG'"
if kill -0 "$PID" 2>/dev/null; then
  kill -TERM "$PID"
  wait "$PID"
  CODE=$?
  check "SIGTERM ends the program with 0 (got $CODE)" test "$CODE" -eq 0
else
  wait "$PID"
  CODE=$?
  check "the program ended on its own with $CODE during the walk" false
fi
PID=""
if [ "$EDITION" = account ] && [[ -z "${WALK_ONLY:-}" || ",$WALK_ONLY," == *,walk_sign_in,* ]]; then
  check "the sign-in record the walk made is in the keyring" \
    bash -c "secret-tool search --all server '$SERVICE' user account 2>/dev/null | grep -q accessToken"
fi
# In a tree built with the sanitizers: a report of the program (or of a tool) fails the walk here.
if declare -F check_sanitizer_reports >/dev/null; then
  check_sanitizer_reports
fi
E2E_DONE=1
finish
