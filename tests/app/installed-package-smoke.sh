#!/bin/bash
# The installed package end to end, on a throw-away Debian 12 or 13 root (it
# installs the package and xdotool, and needs root): builds and installs the
# package as a user would, removes the build tree, starts the installed demo
# site and client on a virtual screen, clicks 体育频道 and then the first room,
# and prints what both programs said and the screen as a base64 PNG.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/build >/dev/null
cpack -G DEB --config build/CPackConfig.cmake -B /tmp/pkg >/dev/null
rm -rf build
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq /tmp/pkg/rivanotv_1.0.0_amd64.deb xdotool >/dev/null
Xvfb :7 -screen 0 1280x1024x24 >/dev/null 2>&1 &
screen=$!
sleep 1
export DISPLAY=:7
cd /tmp
rivanotv-demo-site > /tmp/site.out 2>&1 &
site=$!
sleep 1
rivanotv > /tmp/client.out 2>&1 &
client=$!
sleep 4
win=$(xdotool search --onlyvisible --class RivanoTV | head -1)
eval "$(xdotool getwindowgeometry --shell "$win")"
echo "window $WIDTH x $HEIGHT at $X,$Y"
xdotool mousemove $((X + 530)) $((Y + 55)) click 1
sleep 2
xdotool mousemove $((X + 900)) $((Y + 292)) click 1
sleep 6
/usr/bin/python3 -c "
from PIL import ImageGrab
ImageGrab.grab(xdisplay=':7').save('/tmp/shot.png')"
kill -0 $client && echo "client running"
echo "client said: [$(cat /tmp/client.out)]"
echo "site said: [$(cat /tmp/site.out)]"
echo "SHOT"; base64 -w0 /tmp/shot.png; echo; echo "END"
kill $client; wait $client 2>/dev/null || true
# Nothing of it outlives the run: the root's programs share the machine's
# loopback, the demo site's port among it.
kill $site $screen; wait $site $screen 2>/dev/null || true
