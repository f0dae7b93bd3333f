#!/usr/bin/env bash
# No copy of a password or of the device key is left in the real program's memory once it is no
# longer needed. Under Xvfb with openbox and the session's keyring: a first start sets the PIN and
# types a 40-character password into the sample vault, then ends. A second start (no typing in
# this process) reveals the password, hides it, copies it with the row's copy button and waits
# for the clipboard's 30-second clear; then the whole process is dumped with gdb (gcore) and the
# dump is searched for the password (UTF-8, UTF-16) and for the device key read from the keyring
# with secret-tool (raw, Base64 in UTF-8 and UTF-16). Freed blocks count: a copy in memory the
# program gave back is as readable in a dump (or to a later bug) as a live one.
# Exit 77 (skipped) when this machine does not let a process be dumped.
# KEEP_CORE=1 keeps the dump and prints where each copy lies.
set -uo pipefail
PROGRAM="$(readlink -f "$1")"
E2E_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$E2E_ROOT/tests/e2e/lib.sh"

# How the dump is made: gcore attaching to the running program, or, where the kernel lets a
# process be traced only by its ancestors (yama ptrace_scope 1), the program started under gdb.
SCOPE="$(cat /proc/sys/kernel/yama/ptrace_scope 2>/dev/null || echo 0)"
DUMP_VIA="${DUMP_VIA:-attach}"
if ! command -v gdb >/dev/null || ! command -v gcore >/dev/null; then
  echo "SKIP: gdb and gcore are not installed (scripts/setup installs them)"
  exit 77
fi
# The program makes itself not dumpable at its start, so no core of it is ever written: only a
# debugger with CAP_SYS_PTRACE (root's) may read its memory then.
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the program is not dumpable; only root's debugger can read its memory"
  exit 77
fi
if [ "$SCOPE" -ge 3 ]; then
  echo "SKIP: ptrace is not permitted here (kernel.yama.ptrace_scope=$SCOPE)"
  exit 77
fi

in_desktop_session "${BASH_SOURCE[0]}" "$PROGRAM"
make_sandbox
TITLE="Murelin Local"
PIN="864209"
PASSWORD="Freed-Heap-Probe-7Qx2mZvK9pL4wR8sT1nB5yC"
DB="$XDG_DATA_HOME/Brantholm/preferences.sqlite3"
SERVICE="Brantholm:$XDG_DATA_HOME"
CORE="$SANDBOX/brantholm.core"
[ "${#PASSWORD}" -eq 40 ] || { echo "the probe password must be 40 characters"; exit 1; }

stored() { sqlite3 "$DB" "select json_extract(text_value, '\$.$1') from preferences where key = 'vault_categories'"; }
has_stored() { [ -n "$(stored "$1")" ]; }
clipboard() { timeout 5 xclip -o -selection clipboard 2>/dev/null; }
clipboard_holds_password() { [ "$(clipboard)" = "$PASSWORD" ]; }
clipboard_cleared() { ! clipboard_holds_password; }
# The e-mail entry of the sample vault in the left card of the 1400x875 window: its password
# line, and the reveal and copy buttons beside it.
PASSWORD_LINE=(406 340)
REVEAL=(727 340)
COPY=(758 340)

# Starts the program (under gdb when the one to be dumped has to be gdb's child) and waits for
# its window.
start() {
  LOG="$SANDBOX/$1.log"
  if [ "$1" = second ] && [ "$DUMP_VIA" = child ]; then
    # gdb stops the program at SIGUSR1, writes the dump and ends it.
    LANGUAGE=en LANG=en_US.UTF-8 gdb -q -batch -nx -ex 'set debuginfod enabled off' \
      -ex 'handle SIGUSR1 stop nopass' -ex 'handle SIGPIPE nostop noprint pass' -ex run \
      -ex "generate-core-file $CORE" -ex kill --args "$PROGRAM" > "$LOG" 2>&1 &
    GDB_PID=$!
    wait_until 30 pgrep -P "$GDB_PID" -f "^$PROGRAM"
    PID="$(pgrep -P "$GDB_PID" -f "^$PROGRAM" | head -n1)"
  else
    LANGUAGE=en LANG=en_US.UTF-8 "$PROGRAM" > "$LOG" 2>&1 &
    PID=$!
  fi
  check "$1: the main window appears" wait_until 30 has_visible_window "$TITLE"
  WID="$(visible_window "$TITLE")"
  IFS=, read -r X Y _ _ <<< "$(client_geometry "$WID")"
}

# 1. First start: the PIN, the password typed into the e-mail entry, then the end.
start first
check "first: the first start asks for a new PIN" wait_until 20 grep -q "shows the PIN set-up screen" "$LOG"
focus_window
xdotool type --delay 40 "$PIN"
sleep 1
focus_window
xdotool type --delay 40 "$PIN"
check "first: the pages open" wait_until 20 grep -q "shows the pages" "$LOG"
check "first: the sample vault is stored" wait_until 20 has_stored 'Email[0].title'
sleep 1
click "${PASSWORD_LINE[@]}"
focus_window
xdotool type --delay 30 "$PASSWORD"
xdotool key Return
check "first: the password is stored (as a token)" wait_until 10 has_stored 'Email[0].password'
sleep 1
kill -TERM "$PID"
wait "$PID"
KEY="$(secret-tool lookup server "$SERVICE" user vault_aes_key 2>/dev/null)"
check "the device key is in the keyring (Base64 of 32 bytes)" \
  test "$(printf '%s' "$KEY" | base64 -d 2>/dev/null | wc -c)" = 32

# 2. Second start: reveal, hide, copy, the clear; then the dump.
start second
check "second: the pages open within five minutes of the last unlock" \
  wait_until 20 grep -q "shows the pages" "$LOG"
sleep 2
click "${REVEAL[@]}"
check "second: the revealed password is decrypted" bash -c "! grep -q 'decrypt failed' '$LOG'"
click "${REVEAL[@]}"
click "${COPY[@]}"
check "second: the copy button puts the password on the clipboard" wait_until 10 clipboard_holds_password
COPIED_AT=$SECONDS
check "second: the clipboard is cleared 30 seconds after the copy" wait_until 45 clipboard_cleared
echo "cleared after $((SECONDS - COPIED_AT)) s"
sleep 1

if [ "$DUMP_VIA" = child ]; then
  kill -USR1 "$PID"
  wait "$GDB_PID"
else
  timeout 120 gcore -o "$CORE" "$PID" > "$SANDBOX/gcore.log" 2>&1
  mv "$CORE.$PID" "$CORE" 2>/dev/null
fi
check "the process is dumped" test -s "$CORE"
if [ "$DUMP_VIA" = attach ]; then
  kill -TERM "$PID"
  wait "$PID"
fi

# Every place of the needle in the dump, as the process's addresses (from the dump's segments).
FOUND="$(PASSWORD="$PASSWORD" KEY="$KEY" python3 - "$CORE" <<'PY'
import base64, os, struct, sys
data = open(sys.argv[1], "rb").read()
password, key_b64 = os.environ["PASSWORD"], os.environ["KEY"]
needles = {
    "password UTF-8": password.encode(),
    "password UTF-16": password.encode("utf-16-le"),
    "device key raw": base64.b64decode(key_b64),
    "device key Base64": key_b64.encode(),
    "device key Base64 UTF-16": key_b64.encode("utf-16-le"),
}
# ELF64 program headers: (file offset, size in file, virtual address) of each PT_LOAD.
phoff, = struct.unpack_from("<Q", data, 0x20)
phentsize, phnum = struct.unpack_from("<HH", data, 0x36)
loads = []
for i in range(phnum):
    p_type, _, p_offset, p_vaddr, _, p_filesz = struct.unpack_from("<IIQQQQ", data, phoff + i * phentsize)
    if p_type == 1:
        loads.append((p_offset, p_filesz, p_vaddr))
def address(offset):
    for start, size, vaddr in loads:
        if start <= offset < start + size:
            return "0x%x" % (vaddr + offset - start)
    return "file offset %d" % offset
for name, needle in needles.items():
    at, places = data.find(needle), []
    while at >= 0:
        places.append(address(at))
        at = data.find(needle, at + 1)
    if places:
        print("%s: %d at %s" % (name, len(places), " ".join(places[:20])))
PY
)"
[ -n "$FOUND" ] && echo "$FOUND"
check "the dump holds no copy of the password or the device key" test -z "$FOUND"

if [ "$E2E_FAILURES" -eq 0 ] && [ -z "${KEEP_CORE:-}" ]; then
  rm -rf "$SANDBOX"
else
  echo "kept: $SANDBOX"
  for log in "$SANDBOX"/*.log; do echo "--- $log"; tail -n 20 "$log"; done
fi
finish
