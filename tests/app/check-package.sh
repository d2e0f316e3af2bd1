#!/usr/bin/env bash
# Installs the client into a scratch prefix, validates its launcher and
# AppStream file, and builds the Debian package: its dependencies must be
# the computed runtime libraries and a CJK font, it must hold the demo site
# and the manual pages, and lintian must find no error and no warning.
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/usr" >/dev/null
for f in bin/rivanotv bin/rivanotv-demo-site share/man/man1/rivanotv.1.gz share/man/man1/rivanotv-demo-site.1.gz \
         share/doc/rivanotv/copyright share/doc/rivanotv/changelog.gz share/applications/tv.rivano.RivanoTV.desktop share/metainfo/tv.rivano.RivanoTV.metainfo.xml \
         share/icons/hicolor/48x48/apps/tv.rivano.RivanoTV.png share/icons/hicolor/256x256/apps/tv.rivano.RivanoTV.png; do
  [[ -f "$scratch/usr/$f" ]] || { echo "not installed: $f"; exit 1; }
done
desktop-file-validate "$scratch/usr/share/applications/tv.rivano.RivanoTV.desktop"
# The menu's entry names what it runs by its full path; for the demo site's
# build, the launcher that starts the site with the client.
exec_line=$(grep '^Exec=' "$scratch/usr/share/applications/tv.rivano.RivanoTV.desktop")
if grep -q '^SITE_ROOT:STRING=http://127.0.0.1:8917/$' "$build/CMakeCache.txt"; then
  [[ $exec_line == "Exec=$scratch/usr/libexec/rivanotv/rivanotv-start" && -x "$scratch/usr/libexec/rivanotv/rivanotv-start" ]] ||
    { echo "the launcher is not the demo site's: $exec_line"; exit 1; }
else
  [[ $exec_line == "Exec=$scratch/usr/bin/rivanotv" ]] || { echo "the launcher does not name the client: $exec_line"; exit 1; }
fi
appstreamcli validate --no-net "$scratch/usr/share/metainfo/tv.rivano.RivanoTV.metainfo.xml"
(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg" >/dev/null)
deb=$(ls "$scratch"/pkg/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libqt6webenginewidgets6 libcurl4 libpcre2-16-0 fonts-wqy-microhei qt6-wayland; do
  [[ "$depends" == *"$needed"* ]] || { echo "missing dependency: $needed"; exit 1; }
done
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/rivanotv ./usr/bin/rivanotv-demo-site; do
  grep -q " $f\$" <<<"$contents" || { echo "not in the package: $f"; exit 1; }
done
# Info and pedantic tags are shown, errors and warnings fail.
rc=0
report=$(lintian -EvIL +pedantic --fail-on error,warning "$deb" 2>&1) || rc=$?
grep -v -e '^N:' -e 'root privileges' <<<"$report" || true
[[ $rc -eq 0 ]] || { echo "lintian: errors or warnings (exit $rc)"; exit 1; }
