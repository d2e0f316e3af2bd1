#!/bin/bash
# A package user's first run from the menu, on a throw-away Debian 12 root
# (it installs the package, a virtual screen and xdotool, makes an ordinary
# user, and needs root): builds the package with only the client's packages,
# installs it, removes the build tree, then as that user runs what the menu
# entry runs with nothing else started, clicks 体育频道, saves the screen to
# /tmp/menu-launch.png, closes the window, and checks that nothing of the
# program or its demo site is left running.
# Given a package file, it installs that one instead, on a root that built
# nothing (the package's own dependencies are then all the root has).
#   tests/app/menu-launch-smoke.sh   # as root, in a throw-away Debian 12 root holding this tree
#   tests/app/menu-launch-smoke.sh /path/to/rivanotv_1.0.0_amd64.deb   # as root, in such a root
set -euo pipefail
cd "$(dirname "$0")/../.."
# A root unpacked from a private folder can be closed to other users.
chmod 755 /
start=$SECONDS
deb=${1:-}
if [[ -z $deb ]]; then
  scripts/build --client >/dev/null
  cpack -G DEB --config build/CPackConfig.cmake -B /tmp/pkg >/dev/null
  rm -rf build
  deb=/tmp/pkg/rivanotv_1.0.0_amd64.deb
fi
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq "$deb" xvfb xdotool python3-pil >/dev/null
echo "menu-launch: package built and installed in $((SECONDS - start)) s"
useradd -m viewer
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/tv.rivano.RivanoTV.desktop)
echo "menu-launch: the menu runs $exec_line"
su viewer -c "cd && Xvfb :7 -screen 0 1280x1024x24 >/dev/null 2>&1 & echo \$! > /tmp/xvfb.pid"
sleep 1
launched=$SECONDS
su viewer -c "cd && DISPLAY=:7 $exec_line >/tmp/launch.out 2>&1 & echo \$! > /tmp/launch.pid"
win=
for _ in $(seq 100); do
  win=$(DISPLAY=:7 xdotool search --onlyvisible --class RivanoTV 2>/dev/null | head -1) || true
  [[ -n $win ]] && DISPLAY=:7 xdotool getwindowgeometry "$win" | grep -q '1064x667' && break
  sleep 0.1
done
echo "menu-launch: main window up $((SECONDS - launched)) s after the launch"
eval "$(DISPLAY=:7 xdotool getwindowgeometry --shell "$win")"
DISPLAY=:7 xdotool mousemove $((X + 530)) $((Y + 55)) click 1
sleep 3
DISPLAY=:7 python3 -c "
from PIL import ImageGrab
ImageGrab.grab(xdisplay=':7').save('/tmp/menu-launch.png')"
# The close button, at the top right of the window.
DISPLAY=:7 xdotool mousemove $((X + 1046)) $((Y + 17)) click 1
for _ in $(seq 100); do kill -0 "$(cat /tmp/launch.pid)" 2>/dev/null || break; sleep 0.1; done
sleep 0.5
left=$(pgrep -u viewer -a 'rivanotv' || true)
kill "$(cat /tmp/xvfb.pid)" 2>/dev/null || true
echo "menu-launch: launcher said: [$(cat /tmp/launch.out)]"
if [[ -n $left ]]; then echo "menu-launch: still running: $left"; exit 1; fi
echo "menu-launch: nothing left running"
echo "SHOT"; base64 -w0 /tmp/menu-launch.png; echo; echo "END"
