#!/bin/bash
# The installed package under a headless Wayland compositor with no X at all,
# on a throw-away Debian 12 root (it installs the package and weston, and
# needs root): builds the package with only the client's packages, installs
# it, removes the build tree, and as an ordinary user starts the client
# under weston; it must still run after ten seconds (the toolkit did not
# abort for want of a platform), and then ends on SIGTERM.
#   tests/app/installed-wayland-smoke.sh   # as root, in a throw-away Debian 12 root holding this tree
set -euo pipefail
cd "$(dirname "$0")/../.."
# A root unpacked from a private folder can be closed to other users.
chmod 755 /
scripts/build --client >/dev/null
cpack -G DEB --config build/CPackConfig.cmake -B /tmp/pkg >/dev/null
rm -rf build
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq /tmp/pkg/rivanotv_1.0.0_amd64.deb weston >/dev/null
useradd -m viewer
su viewer -s /bin/bash -c '
  set -u
  runtime=$(mktemp -d); chmod 700 "$runtime"
  export XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=smoke XDG_SESSION_TYPE=wayland
  unset DISPLAY
  weston --backend=headless-backend.so --socket=smoke --width=1280 --height=800 >"$runtime/weston.log" 2>&1 &
  for _ in $(seq 200); do [[ -S $runtime/smoke ]] && break; sleep 0.05; done
  rivanotv >"$runtime/client.log" 2>&1 &
  client=$!
  sleep 10
  if kill -0 $client 2>/dev/null; then
    echo "wayland-smoke: the client runs under weston after 10 s"
    kill $client; wait $client; echo "wayland-smoke: it ended with $? on SIGTERM"
    rc=0
  else
    wait $client; echo "wayland-smoke: the client ended early with $?: $(head -5 "$runtime/client.log")"
    rc=1
  fi
  kill %1 2>/dev/null
  exit $rc
'
