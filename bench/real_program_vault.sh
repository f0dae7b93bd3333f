#!/usr/bin/env bash
# The real program with a large vault, on a virtual desktop of its own (Xvfb, openbox, a session
# bus and a throw-away keyring): for each size, a vault of that many entries in 100 categories is
# stored in a fresh data folder with its device key and the app lock's PIN in the keyring, then
# build/bin/Brantholm is started a few times and timed from the start to the populated vault
# page, from each key of a search typed through XTest to its last frame on the screen, and its
# resident memory is read (bench/real_program_vault.py does the timing).
#
#   bench/real_program_vault.sh [--sizes "10000 50000"] [--starts N] [--taskset CPUS]
#                               [--shots DIR] [--keep]
#
# --taskset 0 runs the whole desktop (X server, window manager, program) on core 0, as on a
# machine with one core. --shots keeps a screenshot of each populated page and typed search.
# --keep leaves the data folders in /tmp. Builds nothing: run scripts/build first.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
PROGRAM="$BUILD_DIR/bin/Brantholm"
MAKER="$BUILD_DIR/bench/make_large_vault"

SIZES="10000 50000"
STARTS=3
CPUS=""
SHOTS=""
KEEP=""
ARGS=("$@")
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) SIZES="$2"; shift 2 ;;
    --starts) STARTS="$2"; shift 2 ;;
    --taskset) CPUS="$2"; shift 2 ;;
    --shots) SHOTS="$(mkdir -p "$2" && cd "$2" && pwd)"; shift 2 ;;
    --keep) KEEP=1; shift ;;
    *) echo "usage: real_program_vault.sh [--sizes \"10000 50000\"] [--starts N] [--taskset CPUS] [--shots DIR] [--keep]" >&2; exit 2 ;;
  esac
done
for f in "$PROGRAM" "$MAKER"; do
  [ -x "$f" ] || { echo "real_program_vault: $f is missing (run scripts/build)" >&2; exit 1; }
done

# Into a desktop of its own first (on the given cores, everything in it).
if [ -z "${REAL_PROGRAM_VAULT_INSIDE:-}" ]; then
  export REAL_PROGRAM_VAULT_INSIDE=1
  PIN_TO=()
  [ -n "$CPUS" ] && PIN_TO=(taskset -c "$CPUS")
  exec "${PIN_TO[@]}" bash "$ROOT/scripts/desktop-session" --size 1920x1080 -- \
    bash "${BASH_SOURCE[0]}" "${ARGS[@]}"
fi

echo "Brantholm with large vaults: 100 categories, window 1400x875 on a 1920x1080 Xvfb," \
  "${CPUS:+on core(s) $CPUS, }$STARTS starts each; $(getconf _NPROCESSORS_ONLN) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
# A session's runtime folder is in memory (/run/user/UID is a tmpfs), and the program syncs its
# single-instance lock there at every start: on a folder on the disk that sync would wait for
# the disk, which no desktop start does. /dev/shm is a tmpfs as well.
RUNTIME_BASE=/tmp
if [ -d /dev/shm ] && [ -w /dev/shm ]; then RUNTIME_BASE=/dev/shm; fi
SANDBOX=""
RUNTIME=""
trap 'if [ -n "$SANDBOX" ] && [ -z "$KEEP" ]; then rm -rf "$SANDBOX"; fi; if [ -n "$RUNTIME" ]; then rm -rf "$RUNTIME"; fi' EXIT
for SIZE in $SIZES; do
  SANDBOX="$(mktemp -d /tmp/brantholm-bench.XXXXXX)"
  RUNTIME="$(mktemp -d "$RUNTIME_BASE/brantholm-bench-run.XXXXXX")"
  export HOME="$SANDBOX/home" XDG_DATA_HOME="$SANDBOX/data" XDG_CONFIG_HOME="$SANDBOX/config"
  export XDG_RUNTIME_DIR="$RUNTIME"
  mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  SERVICE="Brantholm:$XDG_DATA_HOME"
  KEY="$(head -c 32 /dev/urandom | base64 -w0)"
  PIN="$(printf "%06d" "$(shuf -i 0-999999 -n 1)")"
  printf '%s' "$KEY" | secret-tool store --label=Brantholm server "$SERVICE" user vault_aes_key type plaintext
  printf '%s' "$PIN" | secret-tool store --label=Brantholm server "$SERVICE" user app_lock_password type plaintext
  printf '%s\n%s\n' "$KEY" "$PIN" | "$MAKER" "$SIZE" >/dev/null
  echo
  echo "$SIZE entries ($(du -h "$XDG_DATA_HOME/Brantholm/preferences.sqlite3" | cut -f1) stored):"
  python3 "$ROOT/bench/real_program_vault.py" "$PROGRAM" "$SANDBOX/program.log" \
    --starts "$STARTS" ${SHOTS:+--shots "$SHOTS"} --tag "vault_$SIZE"
  secret-tool clear server "$SERVICE" user vault_aes_key
  secret-tool clear server "$SERVICE" user app_lock_password
  if [ -n "$KEEP" ]; then echo "  data folder kept: $SANDBOX"; else rm -rf "$SANDBOX"; fi
  rm -rf "$RUNTIME"
  SANDBOX=""
  RUNTIME=""
done

cat <<'EOF'

Reference: KeePassXC 2.7.4 on the same display, the same 100-category vault of 10,000 entries:
  start to the populated page 1,039 ms; clearing the search 114 ms.
Targets: 10,000 entries: every keystroke and the clear drawn within 16 ms, populated in 250 ms,
  70 MiB resident; 50,000 entries: 50 ms per keystroke or clear, populated in 600 ms, 120 MiB.
EOF
