#!/usr/bin/env bash
# The authenticator tab of the real program under Xvfb with openbox and the session's keyring,
# driven with xdotool and xclip: a key URI put on the X clipboard is imported with the page's
# paste button, the account's secret is stored only encrypted (checked with sqlite3), and the
# card's copy button puts the current code on the clipboard, the same code oathtool computes
# for that secret, marked for clipboard managers. With SHOTS set to a folder, screenshots of
# each step are kept there.
set -uo pipefail
PROGRAM="$1"
E2E_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$E2E_ROOT/tests/e2e/lib.sh"
in_desktop_session "${BASH_SOURCE[0]}" "$PROGRAM"
make_sandbox
TITLE="Murelin Local"
PIN="192837"
DB="$XDG_DATA_HOME/Brantholm/preferences.sqlite3"
SECRET="JBSWY3DPEHPK3PXP"
URI="otpauth://totp/Example:alice@example.com?secret=$SECRET&issuer=Example"

shot() {
  if [ -n "${SHOTS:-}" ]; then mkdir -p "$SHOTS" && import -window root "$SHOTS/authenticator_e2e_$1.png"; fi
}

# In English, so the layout is the one the positions below were taken from (the client area of
# the 1400x875 window, the sidebar at its leading edge).
LOG="$SANDBOX/program.log"
LANGUAGE=en LANG=en_US.UTF-8 "$PROGRAM" > "$LOG" 2>&1 &
PID=$!
check "the main window appears" wait_until 20 has_visible_window "$TITLE"
WID="$(visible_window "$TITLE")"
IFS=, read -r X Y _ _ <<< "$(client_geometry "$WID")"

stored_accounts() { sqlite3 "$DB" "select text_value from preferences where key = 'vault_totp'"; }
has_account() { stored_accounts | grep -q '"issuer":"Example"'; }
clipboard() { timeout 2 xclip -o -selection clipboard 2>/dev/null; }

check "the first start asks for a new PIN" wait_until 20 grep -q "shows the PIN set-up screen" "$LOG"
for _ in 1 2; do
  focus_window
  xdotool type --delay 40 "$PIN"
  sleep 1
done
check "the pages open" wait_until 20 grep -q "shows the pages" "$LOG"
sleep 1

# The sidebar's authenticator item; the page has no account yet.
click 84 269
shot 1_empty

# The key URI on the X clipboard, then the page's paste button (the third of the header's
# four icons).
printf '%s' "$URI" | xclip -selection clipboard
click 1316 47
check "the pasted key URI is stored as an account" wait_until 10 has_account
check "its secret is stored only encrypted" bash -c "! sqlite3 '$DB' .dump | grep -qF '$SECRET'"
check "and appears nowhere in the log" bash -c "! grep -qF '$SECRET' '$LOG'"
shot 2_imported

# The card's copy button copies the code while it is still hidden.
BEFORE="$(oathtool --totp -b "$SECRET")"
click 594 241
AFTER="$(oathtool --totp -b "$SECRET")"
COPIED="$(clipboard)"
check "the copied code is the one oathtool computes (got '$COPIED', expected $BEFORE or $AFTER)" \
  bash -c "[ '$COPIED' = '$BEFORE' ] || [ '$COPIED' = '$AFTER' ]"
check "marked for clipboard managers" \
  bash -c "timeout 2 xclip -o -selection clipboard -t TARGETS | grep -q x-kde-passwordManagerHint"

# Revealed, the card shows the same code.
click 557 241
shot 3_revealed

kill -TERM "$PID"
wait "$PID"
check "the program ends with 0" test $? -eq 0
if [ "$E2E_FAILURES" -eq 0 ]; then
  rm -rf "$SANDBOX"
else
  echo "--- $LOG"
  tail -n 40 "$LOG"
fi
finish
