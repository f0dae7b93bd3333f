# Shared helpers for the end-to-end tests.

# Re-runs the calling test inside a desktop of its own (Xvfb, openbox, session bus, keyring),
# 1920x1080 unless E2E_SCREEN_SIZE says otherwise.
in_desktop_session() {
  local script="$1"; shift
  if [ -z "${E2E_INSIDE:-}" ]; then
    export E2E_INSIDE=1
    exec bash "$E2E_ROOT/scripts/desktop-session" --size "${E2E_SCREEN_SIZE:-1920x1080}" -- bash "$script" "$@"
  fi
}

E2E_FAILURES=0
E2E_PASSES=0

check() {
  # check "what" command...
  local what="$1"; shift
  if "$@"; then
    echo "ok   - $what"
    E2E_PASSES=$((E2E_PASSES + 1))
  else
    echo "FAIL - $what"
    E2E_FAILURES=$((E2E_FAILURES + 1))
  fi
}

# A home of its own, so nothing of the developer's is read or written.
make_sandbox() {
  SANDBOX="$(mktemp -d /tmp/brantholm-e2e.XXXXXX)"
  export HOME="$SANDBOX/home"
  export XDG_DATA_HOME="$SANDBOX/data"
  export XDG_CONFIG_HOME="$SANDBOX/config"
  export XDG_RUNTIME_DIR="$SANDBOX/run"
  mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}

# Waits until `command` succeeds, polling; fails after `seconds`.
wait_until() {
  local seconds="$1"; shift
  local end=$((SECONDS + seconds))
  while [ $SECONDS -lt $end ]; do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

visible_window() {
  # The id of the visible top-level window with this exact title.
  xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1
}

has_visible_window() { [ -n "$(visible_window "$1")" ]; }

# The window's own rectangle "x,y,w,h" on the screen (xwininfo; xdotool's position is off by
# the frame).
client_geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
    /^ *Width:/{w=$2} /^ *Height:/{h=$2} END{print x "," y "," w "," h}'
}

# The outer rectangle, frame included, as the window manager draws it.
outer_geometry() {
  local x y w h fl fr ft fb
  IFS=, read -r x y w h <<< "$(client_geometry "$1")"
  IFS=, read -r fl fr ft fb <<< "$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ' ')"
  fl=${fl:-0}; fr=${fr:-0}; ft=${ft:-0}; fb=${fb:-0}
  echo "$((x - fl)),$((y - ft)),$((w + fl + fr)),$((h + ft + fb))"
}

finish() {
  echo "$E2E_PASSES passed, $E2E_FAILURES failed"
  [ "$E2E_FAILURES" -eq 0 ]
}

# The program's window in front, for the scripts that drive it: they set WID to its id and X, Y
# to its client area's origin (client_geometry).
focus_window() {
  for _ in $(seq 1 50); do
    xdotool windowactivate --sync "$WID" >/dev/null 2>&1
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$WID" ] && break
    sleep 0.1
  done
  sleep 0.2
}
# A click at x, y inside the client area.
click() { xdotool mousemove --sync $((X + $1)) $((Y + $2)) click 1; sleep 1; }
