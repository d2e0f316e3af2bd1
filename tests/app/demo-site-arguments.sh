#!/usr/bin/env bash
# The demo site's command line, row by row: what it says, and its exit code.
#   tests/app/demo-site-arguments.sh build/demo-site/rivanotv-demo-site
set -uo pipefail
site=$1
failed=0
row() {  # name, expected exit code, expected start of the first line, arguments...
  local name=$1 code=$2 first=$3
  shift 3
  local out rc
  out=$(timeout 10 "$site" "$@" 2>&1 | head -1)
  rc=$(timeout 10 "$site" "$@" >/dev/null 2>&1; echo $?)
  if [[ $rc != "$code" || $out != "$first"* ]]; then
    echo "demo-site-arguments: $name: exit $rc, said \"$out\"; expected exit $code, \"$first...\""
    failed=1
  fi
}
row "help" 0 "usage: rivanotv-demo-site [PORT]" --help
row "not a number" 2 'rivanotv-demo-site: expected a port from 1 to 65535, got "abc"' abc
row "past 65535" 2 'rivanotv-demo-site: expected a port from 1 to 65535, got "99999"' 99999
row "zero" 2 'rivanotv-demo-site: expected a port from 1 to 65535, got "0"' 0
row "a second argument" 2 'rivanotv-demo-site: expected a port from 1 to 65535, got "x"' 8917 x

# A free port: the site serves there and says so, and ends on SIGTERM with 0.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
out=$(mktemp)
"$site" "$port" >"$out" 2>&1 &
pid=$!
for _ in $(seq 1 100); do [[ -s $out ]] && break; sleep 0.05; done
kill -TERM $pid
wait $pid
rc=$?
if [[ $(head -1 "$out") != "demo site: serving http://127.0.0.1:$port/" || $rc != 0 ]]; then
  echo "demo-site-arguments: a free port: exit $rc, said \"$(head -1 "$out")\""
  failed=1
fi
rm -f "$out"

# A port in use, and one this user may not open (below 1024, for a user
# without the right to), each named for what it is.
python3 -c 'import socket,sys,time; s=socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(); print(s.getsockname()[1], flush=True); time.sleep(20)' >"$out" &
holder=$!
for _ in $(seq 1 100); do [[ -s $out ]] && break; sleep 0.05; done
held=$(head -1 "$out")
row "a port in use" 1 "demo site: cannot listen on 127.0.0.1:$held: another program listens on that port" "$held"
kill $holder 2>/dev/null
wait $holder 2>/dev/null
if [[ $(id -u) -ne 0 && $(cat /proc/sys/net/ipv4/ip_unprivileged_port_start 2>/dev/null || echo 1024) -gt 80 ]]; then
  row "a port not permitted" 1 "demo site: cannot listen on 127.0.0.1:80: this user may not open that port" 80
fi
rm -f "$out"
exit $failed
