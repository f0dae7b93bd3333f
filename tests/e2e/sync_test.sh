#!/usr/bin/env bash
# Device sync between two real installations running at once: each in a desktop of its own (its
# own display, session bus and keyring, so the two device keys differ) with its own data folder
# and its own PIN, both in one network of their own (a network namespace with a veth pair), so
# the receiver's fixed port 45892 is free whatever else runs on this machine and its pairing code
# carries the address of a real interface. Each adds an entry of its own to its sample vault.
# The receiver presses Ready to receive and shows its pairing code; the sender reads that code
# from a picture of the receiver's screen (these machines have no camera), types the receiver's
# PIN and syncs. Afterwards both vaults hold the same categories and titles, both new entries
# among them, each password under the installation's own key, and the receiver has stopped
# listening (one push ends the receiving). With SHOTS set to a folder, screenshots of each step
# are kept there.
#
#   sync_test.sh <program>                      the whole test
#   sync_test.sh <program> <role> <shared>      one installation (receiver or sender), inside its
#                                               desktop
set -uo pipefail
PROGRAM="$1"
ROLE="${2:-}"
SHARED="${3:-}"
E2E_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$E2E_ROOT/tests/e2e/lib.sh"

RECEIVER_PIN="135790"
SENDER_PIN="246802"
PORT=45892

if [ -z "$ROLE" ]; then
  if [ -z "${E2E_NETNS:-}" ]; then
    # A network of their own: root needs only the network namespace, anyone else a user
    # namespace around it.
    if [ "$(id -u)" -eq 0 ]; then NS=(unshare -n); else NS=(unshare -rn); fi
    if "${NS[@]}" true 2>/dev/null; then
      E2E_NETNS=1 exec "${NS[@]}" -- bash "${BASH_SOURCE[0]}" "$PROGRAM"
    fi
    echo "sync: no network namespace can be made here; the machine's own network is used"
    # The pairing code carries a non-loopback IPv4 address of the receiver.
    if ! ip -4 -o addr show scope global 2>/dev/null | grep -q inet; then
      echo "SKIP - neither a network namespace nor an IPv4 interface other than loopback"
      exit 77
    fi
    if (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; then
      echo "FAIL - port $PORT is taken on this machine"
      exit 1
    fi
  else
    ip link set lo up &&
      ip link add sync0 type veth peer name sync1 &&
      ip addr add 10.231.0.1/24 dev sync0 && ip addr add 10.231.0.2/24 dev sync1 &&
      ip link set sync0 up && ip link set sync1 up ||
      { echo "FAIL - the test network could not be set up"; exit 1; }
  fi
  SHARED="$(mktemp -d /tmp/brantholm-sync.XXXXXX)"
  E2E_INSIDE=1 bash "$E2E_ROOT/scripts/desktop-session" --size 1920x1080 -- \
    bash "${BASH_SOURCE[0]}" "$PROGRAM" receiver "$SHARED" > "$SHARED/receiver.out" 2>&1 &
  RECEIVER=$!
  E2E_INSIDE=1 bash "$E2E_ROOT/scripts/desktop-session" --size 1920x1080 -- \
    bash "${BASH_SOURCE[0]}" "$PROGRAM" sender "$SHARED"
  status=$?
  wait "$RECEIVER" || status=1
  echo "--- the receiver's desktop"
  cat "$SHARED/receiver.out"
  [ "$status" -eq 0 ] && rm -rf "$SHARED"
  exit "$status"
fi

make_sandbox
TITLE="Murelin Local"
DB="$XDG_DATA_HOME/Brantholm/preferences.sqlite3"
if [ "$ROLE" = receiver ]; then
  PIN="$RECEIVER_PIN"; OWN_TITLE="From the receiver"; OWN_PASSWORD="Rec3iver!Ünique"
  OTHER_TITLE="From the sender"
else
  PIN="$SENDER_PIN"; OWN_TITLE="From the sender"; OWN_PASSWORD="S3nder?Ça-va"
  OTHER_TITLE="From the receiver"
fi

shot() {
  if [ -n "${SHOTS:-}" ]; then mkdir -p "$SHOTS" && import -window root "$SHOTS/sync_${ROLE}_$1.png"; fi
}
# The other installation's files in the shared folder, waited for.
shared_has() { test -s "$SHARED/$1"; }
await_shared() {
  wait_until "${3:-120}" shared_or_given_up "$1"
  check "$ROLE: $2" shared_has "$1"
}

LOG="$SANDBOX/program.log"
LANGUAGE=en LANG=en_US.UTF-8 "$PROGRAM" > "$LOG" 2>&1 &
PID=$!
check "$ROLE: the main window appears" wait_until 30 has_visible_window "$TITLE"
WID="$(visible_window "$TITLE")"
IFS=, read -r X Y W H <<< "$(client_geometry "$WID")"

type_text() { xdotool type --delay 40 "$1"; }
vault_text() { sqlite3 "$DB" "select text_value from preferences where key = 'vault_categories'"; }
# Category names and their entries' titles (sorted), one line each.
layout() {
  vault_text | python3 -c 'import json,sys; v=json.load(sys.stdin); [print(c, "|", ",".join(sorted(e.get("title","") for e in (v[c] or [])))) for c in v]'
}
# The password token of the entry titled $1, wherever it is.
token_of() {
  vault_text | python3 -c 'import json,sys; v=json.load(sys.stdin); print("".join(e.get("password","") for c in v.values() for e in (c or []) if e.get("title")==sys.argv[1]))' "$1"
}
has_token() { [ -n "$(token_of "$1")" ]; }
has_sample_vault() { [ -n "$(layout 2>/dev/null)" ]; }
file_dialog() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }
has_file_dialog() { [ -n "$(file_dialog "$1")" ]; }
log_has() { grep -qF "$1" "$LOG"; }
# Waits that end early when the other side has given up.
if [ "$ROLE" = receiver ]; then OTHER=sender; else OTHER=receiver; fi
other_gave_up() { shared_has "${OTHER}_done" && ! grep -qx done "$SHARED/${OTHER}_done"; }
received_or_given_up() { has_token "$OTHER_TITLE" || other_gave_up; }
shared_or_given_up() { shared_has "$1" || other_gave_up; }

check "$ROLE: the first start asks for a new PIN" wait_until 30 grep -q "shows the PIN set-up screen" "$LOG"
focus_window
type_text "$PIN"
sleep 1
type_text "$PIN"
check "$ROLE: the pages open" wait_until 30 grep -q "shows the pages" "$LOG"
check "$ROLE: the sample vault is stored" wait_until 30 has_sample_vault
sleep 1

# An entry of its own in the first card: its title, then (Tab) its password.
click 582 257
type_text "$OWN_TITLE"
xdotool key Tab
sleep 0.5
type_text "$OWN_PASSWORD"
xdotool key Return
check "$ROLE: its own entry is stored with a password" wait_until 15 has_token "$OWN_TITLE"
token_of "$OWN_TITLE" > "$SHARED/${ROLE}_token.txt"
shot 1_vault

# The sync tab, in the sidebar.
click 84 317
shot 2_sync_tab

if [ "$ROLE" = receiver ]; then
  # Ready to receive: the receiver listens and the page shows its pairing code.
  click 722 542
  check "receiver: receiving on port $PORT" wait_until 20 log_has "receiving on port $PORT"
  sleep 1
  shot 3_pairing_code
  import -window "$WID" "$SHARED/pairing-part.png" && mv "$SHARED/pairing-part.png" "$SHARED/pairing.png"
  # The sender syncs; one push ends the receiving with the success dialog.
  wait_until 180 received_or_given_up
  check "receiver: the sender's entry arrives with its password" has_token "$OTHER_TITLE"
  check "receiver: the receiver stops listening after the push" \
    wait_until 20 bash -c "! (exec 3<>/dev/tcp/127.0.0.1/$PORT) 2>/dev/null"
  sleep 1
  shot 4_received
  layout > "$SHARED/receiver_layout.txt.tmp" && mv "$SHARED/receiver_layout.txt.tmp" "$SHARED/receiver_layout.txt"
  check "receiver: the sender's password is under this installation's key" \
    test "$(token_of "$OTHER_TITLE")" != "$(cat "$SHARED/sender_token.txt")"
  await_shared sender_done "the sender is done" 180
else
  await_shared pairing.png "the receiver shows its pairing code" 180
  check "sender: the camera stack is not loaded before a scanner asks for it" \
    bash -c "! grep -qE 'libQt6Multimedia|/camera\.so' /proc/$PID/maps"
  check "sender: the Bluetooth stack is not loaded while no Bluetooth announcement runs" \
    bash -c "! grep -qE 'libQt6Bluetooth|/bluetooth\.so' /proc/$PID/maps"
  # Scan QR Code: without a camera the scanner offers a picture of the code instead.
  click 956 542
  shot 3_scanner
  check "sender: the scanner has loaded the camera module" \
    wait_until 10 grep -q '/data/camera\.so' "/proc/$PID/maps"
  click 700 394
  check "sender: the picture dialog opens" wait_until 10 has_file_dialog "Open QR image"
  dialog="$(file_dialog "Open QR image")"
  xdotool windowactivate --sync "$dialog" >/dev/null 2>&1
  sleep 0.5
  xdotool key ctrl+a
  type_text "$SHARED/pairing.png"
  xdotool key Return
  sleep 2
  # The receiver's PIN in the passcode dialog.
  focus_window
  shot 4_passcode
  type_text "$RECEIVER_PIN"
  xdotool key Return
  check "sender: the receiver's entry arrives with its password" wait_until 60 has_token "$OTHER_TITLE"
  sleep 2
  shot 5_synced
  await_shared receiver_layout.txt "the receiver has merged" 60
  check "sender: both vaults hold the same categories and titles" \
    test "$(layout)" = "$(cat "$SHARED/receiver_layout.txt")"
  check "sender: both new entries are in it" \
    bash -c "grep -qF '$OWN_TITLE' '$SHARED/receiver_layout.txt' && grep -qF '$OTHER_TITLE' '$SHARED/receiver_layout.txt'"
  check "sender: the receiver's password is under this installation's key" \
    test "$(token_of "$OTHER_TITLE")" != "$(cat "$SHARED/receiver_token.txt")"
fi
[ "$E2E_FAILURES" -eq 0 ] && [ "$ROLE" = sender ] && echo done > "$SHARED/sender_done"

kill -TERM "$PID"
wait "$PID"
check "$ROLE: the program ends with 0" test $? -eq 0
if [ "$E2E_FAILURES" -ne 0 ]; then
  echo "--- $LOG"
  tail -n 40 "$LOG"
  # The other side must not wait for what will not come.
  echo failed > "$SHARED/${ROLE}_done"
fi
finish
