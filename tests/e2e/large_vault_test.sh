#!/usr/bin/env bash
# A vault of 10,000 entries on the real program under Xvfb with openbox and the session's
# keyring: the vault is stored beforehand with make_large_vault (its device key and PIN in the
# keyring, an unlock just now, so the start opens the pages without the PIN), and the vault page
# must draw its cards, not only its title, search field and add button over a bare card area:
# at the start, after a search typed with xdotool, and after Escape clears the search. The card
# area of a capture of the window is measured for white card faces and dark text, and a copy of
# the capture with that area painted over in the page's grey must fail the same measure.
# With SHOTS set to a folder, the captures are kept there.
#
#   large_vault_test.sh PROGRAM MAKE_LARGE_VAULT
set -euo pipefail
PROGRAM="$1"
MAKER="$2"
E2E_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$E2E_ROOT/tests/e2e/lib.sh"
in_desktop_session "${BASH_SOURCE[0]}" "$PROGRAM" "$MAKER"
make_sandbox
TITLE="Murelin Local"
ENTRIES=10000
DB="$XDG_DATA_HOME/Brantholm/preferences.sqlite3"
SERVICE="Brantholm:$XDG_DATA_HOME"
LOG="$SANDBOX/program.log"
PID=""
# The page's own background, which a blank card area shows alone.
PAGE_GREY="#EEEEEE"
# A drawn card area is at least this much white card face and dark text, in thousandths of the
# area (10,000 entries fill it with cards: about a fifth is white and a few percent text).
MIN_WHITE=100
MIN_DARK=5

# Whatever ends the script, no copy of the program outlives it, and a failed run leaves its
# sandbox and log behind for a look.
cleanup() {
  if [ -n "$PID" ] && kill -0 "$PID" 2>/dev/null; then
    kill -TERM "$PID" 2>/dev/null || true
    wait "$PID" 2>/dev/null || true
  fi
  if [ "$E2E_FAILURES" -eq 0 ] && [ -n "${E2E_DONE:-}" ]; then
    rm -rf "$SANDBOX"
  else
    echo "--- $LOG (sandbox kept: $SANDBOX)"
    tail -n 40 "$LOG" 2>/dev/null || true
  fi
}
trap cleanup EXIT

# 1. The device key and the PIN in the keyring, the vault in the data folder.
KEY="$(head -c 32 /dev/urandom | base64 -w0)"
PIN="$(printf "%06d" "$(shuf -i 0-999999 -n 1)")"
printf '%s' "$KEY" | secret-tool store --label=Brantholm server "$SERVICE" user vault_aes_key type plaintext
printf '%s' "$PIN" | secret-tool store --label=Brantholm server "$SERVICE" user app_lock_password type plaintext
# The key and the PIN go in on standard input (printf is built in: no command line shows them).
store_vault() { printf '%s\n%s\n' "$KEY" "$PIN" | "$MAKER" "$ENTRIES"; }
check "make_large_vault stores $ENTRIES entries" store_vault
stored_counts() {
  sqlite3 "$DB" "select count(*) || ' ' || sum(json_array_length(value)) from preferences, json_each(text_value) where preferences.key = 'vault_categories'"
}
check "the stored vault holds $ENTRIES entries in 100 categories" \
  test "$(stored_counts)" = "100 $ENTRIES"
unlock_age_ms() {
  echo $(( $(date +%s%3N) - $(sqlite3 "$DB" "select int_value from preferences where key = 'app_last_unlock_time'") ))
}
check "and an unlock less than a minute ago (got $(unlock_age_ms) ms)" test "$(unlock_age_ms)" -lt 60000

# Captures of the window (PPM: equal pixels make equal files) and their card area: below the
# search field and the add button, right of the sidebar, left of the scroll bar. In the
# 1398x848 client area of the 1400x875 window that is x 307-1354, y 212-804.
grab() { import -window "$WID" "$SANDBOX/$1.ppm"; }
card_area() { convert "$SANDBOX/$1.ppm" -crop "$AREA" +repage "$SANDBOX/$1.area.ppm"; }
keep() {
  if [ -n "${SHOTS:-}" ]; then mkdir -p "$SHOTS" && convert "$SANDBOX/$1.ppm" "$SHOTS/large_vault_$1.png"; fi
}
# Processor time the program has used so far, in clock ticks (user and system).
cpu_ticks() { awk '{print $14 + $15}' "/proc/$PID/stat"; }
# Waits until captures half a second apart show the same card area for a second and the
# program did next to no work meanwhile (the caret's blink costs nothing like a tick), so a
# program starved of the processor on a busy machine is not taken for one that is done; the
# last capture is left in $SANDBOX/<name>.ppm.
settle() {
  local name="$1" end=$((SECONDS + $2)) quiet=0 before now
  grab "$name" && card_area "$name"
  before="$(cpu_ticks)"
  while [ $SECONDS -lt $end ]; do
    sleep 0.5
    mv "$SANDBOX/$name.area.ppm" "$SANDBOX/previous.area.ppm"
    grab "$name" && card_area "$name"
    now="$(cpu_ticks)"
    if cmp -s "$SANDBOX/previous.area.ppm" "$SANDBOX/$name.area.ppm" && [ $((now - before)) -le 2 ]; then
      quiet=$((quiet + 1))
      [ "$quiet" -ge 2 ] && return 0
    else
      quiet=0
    fi
    before="$now"
  done
  return 1
}
# The card area's share of pure white pixels and of dark ones, in thousandths: "white dark".
measure() {
  convert "$1" -crop "$AREA" +repage -alpha off \
    \( -clone 0 -fill black +opaque white \) \
    \( -clone 0 -colorspace Gray -threshold 50% -negate \) -delete 0 \
    -format "%[fx:round(mean*1000)] " info: | xargs
}
cards_drawn() {
  local white dark
  read -r white dark <<< "$(measure "$1")"
  echo "     card area of $(basename "$1"): ${white}/1000 white, ${dark}/1000 dark" \
    "(drawn: at least $MIN_WHITE and $MIN_DARK)"
  [ "$white" -ge "$MIN_WHITE" ] && [ "$dark" -ge "$MIN_DARK" ]
}
no_cards_drawn() { ! cards_drawn "$1"; }
pages_shown() { grep -q "\[LockWrapper\] shows the pages" "$LOG"; }
type_text() { focus_window; xdotool type --delay 40 "$1"; }

# 2. The start, in English (the positions below are for its layout), until the page settles.
LANGUAGE=en LANG=en_US.UTF-8 "$PROGRAM" > "$LOG" 2>&1 &
PID=$!
check "the main window appears" wait_until 30 has_visible_window "$TITLE"
WID="$(visible_window "$TITLE")"
IFS=, read -r X Y W H <<< "$(client_geometry "$WID")"
IFS=, read -r _ _ OW OH <<< "$(outer_geometry "$WID")"
check "the window has the size the positions are for (got ${OW}x${OH})" test "${OW}x${OH}" = "1400x875"
AX=$((W * 22 / 100)) AY=$((H * 25 / 100)) AW=$((W * 75 / 100)) AH=$((H * 70 / 100))
AREA="${AW}x${AH}+${AX}+${AY}"
echo "     card area $AREA of the ${W}x${H} client area"
# The pointer off the window, so no card under it is drawn as hovered.
xdotool mousemove 0 0
check "the pages open" wait_until 30 pages_shown
check "without the PIN (an unlock just now)" bash -c "! grep -q 'shows the PIN' '$LOG'"
check "start: the page settles" settle start 30
keep start
check "start: the card area shows cards" cards_drawn "$SANDBOX/start.ppm"

# The measure tells a blank card area: the same capture with the area painted the page's grey,
# as the page looked when it drew no card, fails it.
convert "$SANDBOX/start.ppm" -fill "$PAGE_GREY" -draw \
  "rectangle $AX,$AY $((AX + AW - 1)),$((AY + AH - 1))" "$SANDBOX/blank.ppm"
check "control: a bare card area does not pass for cards" no_cards_drawn "$SANDBOX/blank.ppm"

# 3. A search typed into the field (a click on it; Ctrl+F would do the same): entries 42,
# 420-429 and 4200-4299 match, still cards.
focus_window
click 838 93
type_text "number 42"
check "search: the page settles" settle search 30
keep search
check "search: the card area shows cards" cards_drawn "$SANDBOX/search.ppm"
check "search: and other cards than at the start (the search took effect)" \
  bash -c "! cmp -s '$SANDBOX/start.area.ppm' '$SANDBOX/search.area.ppm'"

# 4. Escape clears the search: the whole vault again, as at the start.
xdotool key Escape
check "cleared: the page settles" settle cleared 30
keep cleared
check "cleared: the card area shows cards" cards_drawn "$SANDBOX/cleared.ppm"
check "cleared: the same cards as at the start" \
  cmp -s "$SANDBOX/start.area.ppm" "$SANDBOX/cleared.area.ppm"

# 5. The end.
kill -TERM "$PID"
RC=0
wait "$PID" || RC=$?
PID=""
check "SIGTERM ends the program with 0 (got $RC)" test "$RC" -eq 0
E2E_DONE=1
finish
