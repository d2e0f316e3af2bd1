#!/usr/bin/env bash
# The real program under a headless Wayland compositor, with Qt's default
# platform choice (no X display to fall back to): splash, main window, close
# button, exit code 0.
set -euo pipefail
probe=$1
runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=rivano-test
unset DISPLAY QT_QPA_PLATFORM
weston --backend=headless-backend.so --socket="$WAYLAND_DISPLAY" --width=1280 --height=800 >"$runtime/weston.log" 2>&1 &
weston=$!
trap 'kill $weston 2>/dev/null; wait $weston 2>/dev/null; rm -rf "$runtime"' EXIT
for _ in $(seq 400); do [[ -S "$runtime/$WAYLAND_DISPLAY" ]] && break; sleep 0.05; done
out=$(timeout 60 "$probe" platform 2>"$runtime/probe.err")
[[ "$out" == $'wayland\nreleased' ]] || { echo "unexpected output: $out"; tail -20 "$runtime/probe.err"; exit 1; }
