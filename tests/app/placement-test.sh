#!/usr/bin/env bash
# Where the main window opens, on screens of their own (a virtual X server
# each, with the window manager): centred on the available area of the
# screen the pointer is on, and where it is larger than that area (a scaled
# desktop on a small screen), from the area's top-left corner, so that its
# top strip, with minimise and close, is on the screen.
#   placement-test.sh APP_PROBE
set -euo pipefail
probe=$1
here=$(cd "$(dirname "$0")" && pwd)
failed=0

# row NAME SCREEN SCALE [POINTER MONITORS...]
row() {
  local name=$1 screen=$2 scale=$3 pointer=${4:-} monitors=("${@:5}")
  local out
  out=$(RIVANO_PROBE_POINTER=$pointer QT_SCALE_FACTOR=$scale timeout 90 \
    xvfb-run -a -s "-screen 0 ${screen}x24" "$here/../with-window-manager.sh" \
    bash -c 'for m in "${@:2}"; do xrandr --setmonitor $m >/dev/null; done; "$1" placement' \
    _ "$probe" "${monitors[@]}" 2>/dev/null | grep '^window' || true)
  local verdict
  verdict=$(awk -v line="$out" 'BEGIN {
    n = split(line, f, " ")
    if (n != 10) { print "no placement said"; exit }
    x = f[2]; y = f[3]; w = f[4]; h = f[5]; ax = f[7]; ay = f[8]; aw = f[9]; ah = f[10]
    ex = w <= aw ? ax + int((aw - w) / 2) : ax
    ey = h <= ah ? ay + int((ah - h) / 2) : ay
    d = x - ex; if (d < 0) d = -d; e = y - ey; if (e < 0) e = -e
    if (d > 1 || e > 1) { printf "at %d,%d, not %d,%d", x, y, ex, ey; exit }
    print "ok"
  }')
  if [[ $verdict == ok ]]; then
    echo "ok   $name: $out"
  else
    echo "FAIL $name: $verdict ($out)"
    failed=1
  fi
}

two=(
  "left 1280/339x1024/271+0+0 screen"
  "right 1920/508x1080/286+1280+0 none"
)
row "scale 1, 1920x1080" 1920x1080 1
row "scale 1, small 1024x600" 1024x600 1
row "scale 1.5, 1366x768" 1366x768 1.5
row "scale 2, 1920x1080" 1920x1080 2
row "two screens, the pointer on the second" 3200x1080 1 2000,500 "${two[@]}"
row "two screens at scale 2, the pointer on the second" 3200x1080 2 1000,250 "${two[@]}"
exit $failed
