#!/usr/bin/env bash
# A wrong SITE_ROOT stops the configuration with a message that says what to
# give instead, and is not kept: configuring again without it works.
#   tests/site-root-check.sh SOURCE_DIR
set -uo pipefail
src=$1
dir=$(mktemp -d /tmp/site-root-check.XXXXXX)
trap 'rm -rf "$dir"' EXIT
args=(-S "$src" -B "$dir" -G Ninja -DRIVANO_GUI=OFF -DRIVANO_BENCH=OFF)
if out=$(cmake "${args[@]}" -DSITE_ROOT=nope 2>&1); then
  echo "site-root-check: SITE_ROOT=nope was accepted"; exit 1
fi
for part in 'got' '"nope"' '-DSITE_ROOT=https://live.example.com/' 'go back to the default'; do
  [[ $(tr -s ' \n' ' ' <<<"$out") == *"$part"* ]] || { echo "site-root-check: the message lacks $part:"; echo "$out"; exit 1; }
done
cmake "${args[@]}" >/dev/null 2>&1 || { echo "site-root-check: the bad value stuck"; exit 1; }
grep -q '^SITE_ROOT:STRING=http://127.0.0.1:' "$dir/CMakeCache.txt" || { echo "site-root-check: not back to the default"; exit 1; }
