#!/usr/bin/env bash
# Runs a command on the X display in $DISPLAY with a window manager (openbox)
# managing it, as on a desktop: windows are mapped, moved and made full
# screen by the manager, and a frameless window's drag is the manager's move.
#   xvfb-run -a tests/with-window-manager.sh ctest --test-dir build
set -euo pipefail
[[ -n "${DISPLAY:-}" ]] || { echo "with-window-manager: no DISPLAY" >&2; exit 2; }
ready=$(mktemp -u /tmp/wm-ready.XXXXXX)
config=$(mktemp -d /tmp/wm-config.XXXXXX)
# A home of its own, so that openbox reads and writes nothing of the user's.
XDG_CONFIG_HOME=$config XDG_CACHE_HOME=$config XDG_DATA_HOME=$config \
  openbox --sm-disable --startup "touch $ready" >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null || true; wait $wm 2>/dev/null || true; rm -rf "$config" "$ready"' EXIT
for _ in $(seq 1 200); do
  [[ -e $ready ]] && break
  kill -0 $wm 2>/dev/null || { echo "with-window-manager: openbox did not start" >&2; exit 2; }
  sleep 0.05
done
[[ -e $ready ]] || { echo "with-window-manager: openbox did not come up" >&2; exit 2; }
"$@"
