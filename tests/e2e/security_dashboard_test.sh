#!/usr/bin/env bash
# The generator and security tabs on the real program under Xvfb with openbox and the session's
# keyring, driven with xdotool: a strong and a weak password typed into the vault tab, the weak
# one found on the dashboard after switching tabs, fixed from the dashboard's dialog, and the
# score raised. The score is read from the program's log (one line per completed analysis), the
# stored vault with sqlite3. On the generator tab, a selection in the password box never becomes
# the X11 PRIMARY selection, and the copy button puts the password on the clipboard marked for
# clipboard managers. With SHOTS set to a folder, screenshots of each step are kept there.
set -uo pipefail
PROGRAM="$1"
E2E_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$E2E_ROOT/tests/e2e/lib.sh"
in_desktop_session "${BASH_SOURCE[0]}" "$PROGRAM"
make_sandbox
TITLE="Murelin Local"
PIN="135790"
DB="$XDG_DATA_HOME/Brantholm/preferences.sqlite3"
STRONG="Tr0ub4dor&3-Horse!"
FIXED="C0rrect-H0rse-Battery!"

shot() {
  if [ -n "${SHOTS:-}" ]; then mkdir -p "$SHOTS" && import -window root "$SHOTS/security_e2e_$1.png"; fi
}

# In English, so the layout is the one the positions below were taken from: the window is
# 1400x875, the sidebar at its leading edge, the two sample categories side by side.
LOG="$SANDBOX/program.log"
LANGUAGE=en LANG=en_US.UTF-8 "$PROGRAM" > "$LOG" 2>&1 &
PID=$!
check "the main window appears" wait_until 20 has_visible_window "$TITLE"
WID="$(visible_window "$TITLE")"
IFS=, read -r X Y W H <<< "$(client_geometry "$WID")"
# The window manager's frame counts in the window's 1400x875; the positions below are for its
# client area.
IFS=, read -r _ _ OW OH <<< "$(outer_geometry "$WID")"
check "the window has the size the positions are for (got ${OW}x${OH})" test "${OW}x${OH}" = "1400x875"

# A click at a point of the window's own area, then a moment for what it opens.
type_text() { focus_window; xdotool type --delay 40 "$1"; }
stored() { sqlite3 "$DB" "select json_extract(text_value, '\$.$1') from preferences where key = 'vault_categories'"; }
# A test for wait_until, which runs it again at each poll (a "$(stored ...)" in its arguments
# would be read once, before the first).
has_stored() { [ -n "$(stored "$1")" ]; }
scores() { grep -o '\[SecurityPage\] score [0-9]*' "$LOG" | awk '{print $3}'; }
last_score() { scores | tail -n 1; }
score_is() { [ "$(last_score)" = "$1" ]; }
facebook_token() { stored '"Social Media"[0].password'; }
facebook_has_password() { [ -n "$(facebook_token)" ]; }
facebook_changed() { [ "$(facebook_token)" != "$WEAK_TOKEN" ]; }
# The typed passwords appear nowhere in the clear: not in the store, not in the log.
nowhere_in_clear() { ! sqlite3 "$DB" .dump | grep -qF -e "$STRONG" -e "$FIXED" && ! grep -qF -e "$STRONG" -e "$FIXED" "$LOG"; }

# The first start asks for a new PIN, twice.
check "the first start asks for a new PIN" wait_until 20 grep -q "shows the PIN set-up screen" "$LOG"
type_text "$PIN"
sleep 1
type_text "$PIN"
check "the pages open" wait_until 20 grep -q "shows the pages" "$LOG"
check "the sample vault is stored" wait_until 20 has_stored '"Social Media"[0].title'
sleep 1
shot 1_vault

# The vault tab: a strong password for the e-mail entry, a weak one for Facebook (their
# password lines, left and right card; both passwords are empty, so nothing is asked).
click 406 340
type_text "$STRONG"
xdotool key Return
sleep 1
click 949 340
type_text "abc"
xdotool key Return
check "the weak password is stored (as a token)" wait_until 10 facebook_has_password
check "and the strong one" test -n "$(stored 'Email[0].password')"
WEAK_TOKEN="$(facebook_token)"
WEAK_TIME="$(stored '"Social Media"[0].updatedTime')"
shot 2_typed

# The security tab: the weak password is on the dashboard, with the score of one weak and one
# strong password (100 - 4 + 1).
sleep 2
click 84 221
check "switching tabs analyses the vault: score 97" wait_until 15 score_is 97
check "one weak and one strong password" \
  grep -q "score 97: 2 entries, 1 weak, 0 medium, 1 strong" "$LOG"
sleep 0.5
shot 3_dashboard

# Its attention card opens the entry; a new password in the dialog's row, confirmed, closed.
click 485 605
shot 4_dialog
click 498 435
type_text "$FIXED"
xdotool key Return
sleep 1.2
shot 5_confirm
# The confirmation opens on its default button, Confirm: Enter presses it.
xdotool key Return
check "the fixed password is stored" wait_until 10 facebook_changed
click 931 519
check "closing the dialog analyses again: the score rises to 100" wait_until 15 score_is 100
check "no weak password is left" grep -q "score 100: 2 entries, 0 weak, 0 medium, 2 strong" "$LOG"
check "the entry was stamped anew" test "$(stored '"Social Media"[0].updatedTime')" != "$WEAK_TIME"
check "the scores went 97, then 100" test "$(scores | tail -n 2 | tr '\n' ' ')" = "97 100 "
check "no typed password is in the store or the log in the clear" nowhere_in_clear
sleep 0.5
shot 6_fixed

# The generator tab: select in the password box (a double click, then a drag), then copy with
# its button. Another program holds PRIMARY first; a selection in the box must not take it.
click 91 174
shot 7_generator
echo -n "held elsewhere" | xclip -selection primary -i
xdotool mousemove --sync $((X + 634)) $((Y + 201)) click --repeat 2 --delay 80 1
sleep 0.5
xdotool mousemove --sync $((X + 580)) $((Y + 201)) mousedown 1 mousemove --sync $((X + 780)) $((Y + 201)) mouseup 1
sleep 0.5
check "a selection in the generated password never becomes the PRIMARY selection" \
  test "$(timeout 2 xclip -o -selection primary 2>/dev/null)" = "held elsewhere"
shot 8_selected
click 953 201
check "the copy button puts a 16-character password on the clipboard" \
  wait_until 5 bash -c "[ \"\$(timeout 2 xclip -o -selection clipboard | wc -c)\" = 16 ]"
check "marked for clipboard managers" \
  bash -c "timeout 2 xclip -o -selection clipboard -t TARGETS | grep -q x-kde-passwordManagerHint"

# The control: the same double click in an ordinary field (the vault's search) does take
# PRIMARY, so the check above can tell.
click 74 125
click 838 93
type_text "findme"
xdotool mousemove --sync $((X + 700)) $((Y + 93)) click --repeat 2 --delay 80 1
sleep 0.5
check "while an ordinary field's selection does become PRIMARY" \
  test "$(timeout 2 xclip -o -selection primary 2>/dev/null)" = "findme"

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
