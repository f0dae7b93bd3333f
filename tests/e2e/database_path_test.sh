#!/usr/bin/env bash
# What stands at the settings database's place is checked before the real program uses it,
# under Xvfb with openbox and the session's keyring: a symbolic link there (to another file of the
# user's, to a database) or a named pipe is refused with the start-up error window, which names
# it; the file a link points to keeps its mode and content, and nothing is made beside it.
# With SHOTS set to a folder, a screenshot of the window is kept there.
set -uo pipefail
PROGRAM="$(readlink -f "$1")"
E2E_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$E2E_ROOT/tests/e2e/lib.sh"
in_desktop_session "${BASH_SOURCE[0]}" "$PROGRAM"
make_sandbox
TITLE="Murelin Local"
FOLDER="$XDG_DATA_HOME/Brantholm"
DB="$FOLDER/preferences.sqlite3"
mkdir -p "$FOLDER"
chmod 700 "$FOLDER"

# Another file of the user's, readable by others on purpose, and a database of the program's.
TARGET="$SANDBOX/notes.txt"
printf 'the user'"'"'s own notes\n' > "$TARGET"
chmod 644 "$TARGET"
TARGET_SUM="$(sha256sum < "$TARGET")"
OTHER_DB="$SANDBOX/other.sqlite3"
sqlite3 "$OTHER_DB" "create table preferences (key text primary key not null, kind integer not null, text_value text, int_value integer)"
chmod 640 "$OTHER_DB"
OTHER_SUM="$(sha256sum < "$OTHER_DB")"

for case in link-to-a-file link-to-a-database named-pipe; do
  rm -f "$DB"
  case "$case" in
    link-to-a-file) ln -s "$TARGET" "$DB"; WHY="$DB is a symbolic link" ;;
    link-to-a-database) ln -s "$OTHER_DB" "$DB"; WHY="$DB is a symbolic link" ;;
    named-pipe) mkfifo -m 600 "$DB"; WHY="$DB is not a regular file" ;;
  esac
  LOG="$SANDBOX/$case.log"
  LANGUAGE=en LANG=en_US.UTF-8 "$PROGRAM" > "$LOG" 2>&1 &
  PID=$!
  check "$case: the window appears" wait_until 20 has_visible_window "$TITLE"
  check "$case: it explains that the settings database cannot be used, naming why" \
    wait_until 10 grep -q "start-up failed: Murelin Local could not open its settings database.*$WHY" "$LOG"
  sleep 1
  [ -n "${SHOTS:-}" ] && mkdir -p "$SHOTS" && import -window root "$SHOTS/database_path_$case.png"
  kill -TERM "$PID"
  wait "$PID"
  check "$case: SIGTERM ends it" test ! -e "/proc/$PID"
  check "$case: the linked file keeps its mode" test "$(stat -c %a "$TARGET")" = 644
  check "$case: and its content" test "$(sha256sum < "$TARGET")" = "$TARGET_SUM"
  check "$case: the linked database keeps its mode" test "$(stat -c %a "$OTHER_DB")" = 640
  check "$case: and its content" test "$(sha256sum < "$OTHER_DB")" = "$OTHER_SUM"
  check "$case: no log file is made beside it" \
    test ! -e "$DB-wal" -a ! -e "$OTHER_DB-wal" -a ! -e "$TARGET-wal"
done

if [ "$E2E_FAILURES" -eq 0 ]; then
  rm -rf "$SANDBOX"
else
  for f in "$SANDBOX"/*.log; do echo "--- $f"; tail -n 20 "$f"; done
fi
finish
