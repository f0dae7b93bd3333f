#!/usr/bin/env bash
# A crash of the real program is reported at its next start, under Xvfb with the session's
# keyring and a stand-in for the Sentry service on this machine: SIGSEGV while a password is
# revealed ends the program as it would without reports (killed by the signal), leaves no core
# dump in its working folder although the shell allows any (ulimit -c unlimited; the kernel's
# core pattern decides where a core would go, see /proc/sys/kernel/core_pattern), and leaves an
# owner-only record in the data folder without the password; the next start sends it as one
# "fatal" event with the crashed thread's stack (frames in the program's modules, each module by
# its file name and build id, no path and no password) and removes it; a start after that sends
# nothing more. With reports switched off in the stored settings a crash leaves no record, and
# no core either.
set -uo pipefail
PROGRAM="$(readlink -f "$1")"
E2E_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$E2E_ROOT/tests/e2e/lib.sh"
in_desktop_session "${BASH_SOURCE[0]}" "$PROGRAM"
make_sandbox
TITLE="Murelin Local"
PIN="975310"
PASSWORD="Core-Probe-4hT8qW2zN6xV"
DB="$XDG_DATA_HOME/Brantholm/preferences.sqlite3"
# The working folder, where the kernel's default core pattern ("core") would put a dump.
WORK="$SANDBOX/work"
mkdir -p "$WORK"
cd "$WORK" || exit 1
ulimit -c unlimited
echo "core pattern: $(cat /proc/sys/kernel/core_pattern 2>/dev/null)"
RECORD="$XDG_DATA_HOME/Brantholm/crash-record"
RECEIVED="$SANDBOX/received.txt"
touch "$RECEIVED"

# The stand-in service: every POST's path and body appended to $RECEIVED; its port on stdout.
python3 -u - "$RECEIVED" > "$SANDBOX/port" <<'PY' &
import http.server, sys
class Envelope(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with open(sys.argv[1], "ab") as out:
            out.write(self.path.encode() + b"\n" + body + b"\n")
        self.send_response(200)
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"{}")
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Envelope)
print(server.server_address[1])
server.serve_forever()
PY
SERVER=$!
wait_until 10 test -s "$SANDBOX/port"
export SENTRY_DSN="http://publickey@127.0.0.1:$(cat "$SANDBOX/port")/42"

start() {
  LOG="$SANDBOX/$1.log"
  LANGUAGE=en LANG=en_US.UTF-8 "$PROGRAM" > "$LOG" 2>&1 &
  PID=$!
  check "$1: the main window appears" wait_until 20 has_visible_window "$TITLE"
  WID="$(visible_window "$TITLE")"
  IFS=, read -r X Y _ _ <<< "$(client_geometry "$WID")"
  # Crash reporting starts before the window's first frame; a little more for its send.
  sleep 2
}
cores() { ls -A "$WORK" | grep -c '^core'; }
crash() {
  check "$1: the program allows itself no core (limit 0)" \
    grep -Eq '^Max core file size +0 ' "/proc/$PID/limits"
  kill -SEGV "$PID"
  wait "$PID"
  local code=$?
  check "$1: SIGSEGV ends the program as the signal does (status $code)" test "$code" = 139
  check "$1: no core dump is left in the working folder" test "$(cores)" = 0
}
type_text() { focus_window; xdotool type --delay 40 "$1"; }
stored() { sqlite3 "$DB" "select json_extract(text_value, '\$.$1') from preferences where key = 'vault_categories'"; }
has_stored() { [ -n "$(stored "$1")" ]; }
# The e-mail entry of the sample vault in the 1400x875 window: its password line and the
# reveal button beside it.
PASSWORD_LINE=(406 340)
REVEAL=(727 340)
stop() {
  kill -TERM "$PID"
  wait "$PID"
}
events() { grep -c '"level":"fatal"' "$RECEIVED"; }

# The first start: a PIN, a password typed into the e-mail entry and revealed, then the crash.
start first
check "first: the first start asks for a new PIN" wait_until 20 grep -q "shows the PIN set-up screen" "$LOG"
type_text "$PIN"
sleep 1
type_text "$PIN"
check "first: the pages open" wait_until 20 grep -q "shows the pages" "$LOG"
check "first: the sample vault is stored" wait_until 20 has_stored 'Email[0].title'
sleep 1
click "${PASSWORD_LINE[@]}"
type_text "$PASSWORD"
xdotool key Return
check "first: the password is stored (as a token)" wait_until 10 has_stored 'Email[0].password'
sleep 1
click "${REVEAL[@]}"
check "first: the password is revealed" bash -c "! grep -q 'decrypt failed' '$LOG'"
[ -n "${SHOTS:-}" ] && mkdir -p "$SHOTS" && import -window root "$SHOTS/crash_revealed.png"
crash first
check "first: the crash leaves a record" test -f "$RECORD"
check "first: readable by its owner only" test "$(stat -c %a "$RECORD")" = 600
check "first: the record does not hold the password" bash -c "! grep -qa -- '$PASSWORD' '$RECORD'"
check "first: nothing is sent at the crash" test "$(events)" = 0
cp "$RECORD" "$SANDBOX/record.txt"

start second
check "second: the record is sent as one fatal event" wait_until 10 test "$(events)" = 1
check "second: naming the signal" grep -q '"type":"SIGSEGV","value":"fatal signal SIGSEGV"' "$RECEIVED"
check "second: to the project's envelope endpoint" grep -qx '/api/42/envelope/' "$RECEIVED"
check "second: the record is removed" test ! -e "$RECORD"
# The stack as the service takes it, checked against the program's own files.
STACK="$(python3 - "$RECEIVED" "$PROGRAM" <<'PY'
import json, os, subprocess, sys
event = None
for line in open(sys.argv[1], "rb").read().split(b"\n"):
    if line.startswith(b"{") and b'"level":"fatal"' in line:
        event = json.loads(line)
frames = event["exception"]["values"][0].get("stacktrace", {}).get("frames", [])
images = event.get("debug_meta", {}).get("images", [])
def build_id(path):
    out = subprocess.run(["readelf", "-n", path], capture_output=True, text=True).stdout
    return next((l.split(":")[1].strip() for l in out.splitlines() if "Build ID" in l), "")
named = {i["code_file"]: i for i in images}
program = named.get(os.path.basename(sys.argv[2]), {})
print("frames=%d" % len(frames))
print("packages=%s" % ",".join(sorted({f.get("package", "?") for f in frames})))
print("paths=%d" % sum("/" in i["code_file"] for i in images))
print("program_id=%s" % (program.get("code_id") == build_id(sys.argv[2])))
print("in_images=%s" % all(any(int(i["image_addr"], 16) <= int(f["instruction_addr"], 16)
      <= int(i["image_addr"], 16) + i["image_size"] for i in images) for f in frames))
PY
)"
echo "$STACK"
check "second: the event carries the crashed thread's stack" grep -Eq '^frames=([3-9]|[1-9][0-9])' <<< "$STACK"
check "second: through the program and its libraries" grep -Eq '^packages=.*Brantholm.*libc\.so\.6|^packages=.*libc\.so\.6.*Brantholm' <<< "$STACK"
check "second: every frame lies in an image named" grep -qx 'in_images=True' <<< "$STACK"
check "second: images by file name alone" grep -qx 'paths=0' <<< "$STACK"
check "second: the program's image carries its build id" grep -qx 'program_id=True' <<< "$STACK"
check "second: no password and no path of the sandbox in what was sent" \
  bash -c "! grep -qa -e '$PASSWORD' -e '$SANDBOX' '$RECEIVED'"
stop

start third
check "third: nothing is sent twice" test "$(events)" = 1
# Reports switched off: the stored flag as the settings page writes it (a text row, kind 0).
sqlite3 "$DB" "insert or replace into preferences (key, kind, text_value) values ('settings_vo_anonymous', 0, '{\"privacy\":{\"analyticsEnabled\":false}}')"
stop
start off
crash off
check "off: a crash leaves no record" test ! -e "$RECORD"
cd "$E2E_ROOT" || true

kill "$SERVER"
if [ "$E2E_FAILURES" -eq 0 ]; then
  rm -rf "$SANDBOX"
else
  for log in "$SANDBOX"/*.log; do echo "--- $log"; tail -n 20 "$log"; done
  cat "$RECEIVED"
fi
finish
