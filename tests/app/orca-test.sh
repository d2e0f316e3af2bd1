#!/usr/bin/env bash
# The real program under a real screen reader: Orca on a session bus of its
# own, speaking through speech-dispatcher, whose one output module writes
# each thing it is asked to say as a line of a file (no sound device). The
# program and the demo site are driven by keys through the X server, and
# the test reads back what was said.
#   orca-test.sh PROGRAM DEMO_SITE PORT   (on an X display with a window manager)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[[ -n "${DISPLAY:-}" ]] || { echo "orca-test: no DISPLAY" >&2; exit 2; }
for tool in orca speech-dispatcher dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "orca-test: $tool is not installed (scripts/setup-deps tests)" >&2; exit 2; }
done
work=$(mktemp -d /tmp/orca-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/conf/modules" "$work/log" "$work/run" "$work/home"
chmod 700 "$work/run"
# speech-dispatcher's own configuration, nothing of the machine's: one
# module, the generic one, whose command appends the text to heard.txt. A
# language it is not told of would be recoded to Latin-1: every one Orca may
# ask for is UTF-8 here.
cat >"$work/conf/speechd.conf" <<EOF
LogLevel 3
LogDir "$work/log"
AudioOutputMethod "libao"
DefaultLanguage "en"
AddModule "heard" "sd_generic" "heard.conf"
DefaultModule heard
EOF
{
  echo "GenericExecuteSynth \"printf '%s\\\\n' \\'\$DATA\\' >> $work/heard.txt\""
  echo 'GenericMaxChunkLength 100000'
  echo 'GenericDelimiters "\n"'
  for lang in en en-US en-us zh zh-CN zh-cn C c; do
    echo "GenericLanguage \"$lang\" \"$lang\" \"utf-8\""
    echo "AddVoice \"$lang\" \"MALE1\" \"heard\""
  done
} >"$work/conf/modules/heard.conf"
# The module opens a sound device all the same: libao's, which plays nothing.
echo 'default_driver=null' >"$work/home/.libao"
export HEARD=$work/heard.txt WORK=$work
export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/home/.config
export XDG_DATA_HOME=$work/home/.local/share XDG_CACHE_HOME=$work/home/.cache
export SPEECHD_ADDRESS=unix_socket:$work/run/speechd.sock
exec dbus-run-session -- bash -c '
  speech-dispatcher -s -t 0 -C "$WORK/conf" -S "$WORK/run/speechd.sock" -L "$WORK/log" &
  speechd=$!
  trap "kill $speechd 2>/dev/null || true" EXIT
  # Debian'"'"'s python, where pyatspi is, whatever python3 comes first on PATH.
  /usr/bin/python3 "$0" "$@"
' "$here/orca_test.py" "$@"
