#!/usr/bin/env bash
# The real program as a screen reader meets it: on a session bus of its own
# with the accessibility bus up and switched on, as a screen reader switches
# it on, against the demo site on the loopback.
#   screen-reader-test.sh PROGRAM DEMO_SITE PORT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[[ -n "${DISPLAY:-}" ]] || { echo "screen-reader-test: no DISPLAY" >&2; exit 2; }
# Debian's python, where pyatspi is, whatever python3 comes first on PATH.
exec dbus-run-session -- /usr/bin/python3 "$here/screen_reader_test.py" "$@"
