#!/usr/bin/env bash
# A crash of the real program is reported at its next start, under Xvfb with the session's
# keyring and a stand-in for the Sentry service on this machine: SIGSEGV ends the program as it
# would without reports (killed by the signal) and leaves an owner-only record in the data
# folder; the next start sends it as one "fatal" event and removes it; a start after that sends
# nothing more. With reports switched off in the stored settings a crash leaves no record.
set -uo pipefail
PROGRAM="$(readlink -f "$1")"
E2E_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$E2E_ROOT/tests/e2e/lib.sh"
in_desktop_session "${BASH_SOURCE[0]}" "$PROGRAM"
make_sandbox
TITLE="Murelin Local"
DB="$XDG_DATA_HOME/Brantholm/preferences.sqlite3"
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
  # Crash reporting starts before the window's first frame; a little more for its send.
  sleep 2
}
crash() {
  kill -SEGV "$PID"
  wait "$PID"
  local code=$?
  check "$1: SIGSEGV ends the program as the signal does (status $code)" test "$code" = 139
}
stop() {
  kill -TERM "$PID"
  wait "$PID"
}
events() { grep -c '"level":"fatal"' "$RECEIVED"; }

start first
crash first
check "first: the crash leaves a record" test -f "$RECORD"
check "first: readable by its owner only" test "$(stat -c %a "$RECORD")" = 600
check "first: nothing is sent at the crash" test "$(events)" = 0

start second
check "second: the record is sent as one fatal event" wait_until 10 test "$(events)" = 1
check "second: naming the signal" grep -q '"type":"SIGSEGV","value":"fatal signal SIGSEGV"' "$RECEIVED"
check "second: to the project's envelope endpoint" grep -qx '/api/42/envelope/' "$RECEIVED"
check "second: the record is removed" test ! -e "$RECORD"
stop

start third
check "third: nothing is sent twice" test "$(events)" = 1
# Reports switched off: the stored flag as the settings page writes it (a text row, kind 0).
sqlite3 "$DB" "insert or replace into preferences (key, kind, text_value) values ('settings_vo_anonymous', 0, '{\"privacy\":{\"analyticsEnabled\":false}}')"
stop
start off
crash off
check "off: a crash leaves no record" test ! -e "$RECORD"

kill "$SERVER"
if [ "$E2E_FAILURES" -eq 0 ]; then
  rm -rf "$SANDBOX"
else
  for log in "$SANDBOX"/*.log; do echo "--- $log"; tail -n 20 "$log"; done
  cat "$RECEIVED"
fi
finish
