#!/usr/bin/env bash
# `cmake --install` into a staging root: the program with its data folder, the desktop entry
# (valid by desktop-file-validate) and the icons at every size; the installed program starts
# from there and its window carries the icon and the class the entry names.
#   install_test.sh <build folder>
set -uo pipefail
BUILD="$1"
E2E_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$E2E_ROOT/tests/e2e/lib.sh"
in_desktop_session "${BASH_SOURCE[0]}" "$BUILD"
make_sandbox
ID="org.brantholm.murelin-local"
STAGE="$SANDBOX/stage"

DESTDIR="$STAGE" cmake --install "$BUILD" --prefix /usr/local > "$SANDBOX/install.log" 2>&1
check "cmake --install succeeds" test $? -eq 0
PROGRAM="$STAGE/usr/local/lib/brantholm/Brantholm"
ENTRY="$STAGE/usr/local/share/applications/$ID.desktop"
check "the program is installed with its modules and settings" \
  test -x "$PROGRAM" -a -f "$STAGE/usr/local/lib/brantholm/data/app.so" -a -f "$STAGE/usr/local/lib/brantholm/data/camera.so" -a -f "$STAGE/usr/local/lib/brantholm/data/bluetooth.so" -a -f "$STAGE/usr/local/lib/brantholm/data/settings.json"
check "desktop-file-validate passes" desktop-file-validate "$ENTRY"
key() { sed -n "s/^$1=//p" "$ENTRY"; }
check "Name=Murelin Local" test "$(key Name)" = "Murelin Local"
check "Exec names the installed program by its path under the prefix" \
  test "$(key Exec)" = "/usr/local/lib/brantholm/Brantholm"
check "Icon names the installed icon" test "$(key Icon)" = "$ID"
check "Categories=Utility;Security;" test "$(key Categories)" = "Utility;Security;"
check "the comment is translated (German)" grep -q '^Comment\[de\]=.' "$ENTRY"

# A PNG's width and height from its header.
png_size() { python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]) if d[:8]==b"\x89PNG\r\n\x1a\n" else "not a png")' "$1"; }
for size in 16 22 24 32 48 64 128 256; do
  icon="$STAGE/usr/local/share/icons/hicolor/${size}x${size}/apps/$ID.png"
  check "the ${size}x${size} icon is a PNG of that size" test "$(png_size "$icon" 2>/dev/null)" = "${size}x${size}"
done
check "the drawing is under scalable" grep -q "<svg" "$STAGE/usr/local/share/icons/hicolor/scalable/apps/$ID.svg"

# A prefix with a blank in it: Exec quotes the path, and the entry is still valid.
DESTDIR="$SANDBOX/stage2" cmake --install "$BUILD" --prefix "/opt/with blank" > /dev/null 2>&1
ENTRY2="$SANDBOX/stage2/opt/with blank/share/applications/$ID.desktop"
check "under a prefix with a blank the entry is valid" desktop-file-validate "$ENTRY2"
check "and Exec quotes the path" grep -qx 'Exec="/opt/with blank/lib/brantholm/Brantholm"' "$ENTRY2"

# The installed copy runs: it finds its data folder beside itself.
"$PROGRAM" > "$SANDBOX/program.log" 2>&1 &
PID=$!
check "the installed program shows its window" wait_until 20 has_visible_window "Murelin Local"
WID="$(visible_window "Murelin Local")"
if [ -n "$WID" ]; then
  # _NET_WM_ICON holds width, height and the pixels of each size in turn.
  icon_sizes() { xprop -id "$WID" -notype 32c _NET_WM_ICON | python3 -c '
import sys
v = [int(x) for x in sys.stdin.read().split("=", 1)[1].replace(",", " ").split()]
i, out = 0, []
while i + 1 < len(v):
    out.append("%dx%d" % (v[i], v[i + 1])); i += 2 + v[i] * v[i + 1]
print(" ".join(out))'; }
  SIZES="$(icon_sizes)"
  check "the window carries the icon at 16 and 256 pixels ($SIZES)" \
    bash -c "[[ ' $SIZES ' == *' 16x16 '* && ' $SIZES ' == *' 256x256 '* ]]"
  check "its class is the entry's StartupWMClass" \
    bash -c "xprop -id '$WID' WM_CLASS | grep -q '\"$(key StartupWMClass)\"\$'"
fi
kill -TERM "$PID"
wait "$PID"
check "SIGTERM ends the installed program with 0" test $? -eq 0
rm -rf "$SANDBOX"
finish
