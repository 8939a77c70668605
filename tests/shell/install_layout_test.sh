#!/bin/sh
# Installs the build tree into a scratch prefix and checks what landed where.
set -eu
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -x "$prefix/bin/tavolen" ] || fail "no executable bin/tavolen"
[ ! -e "$prefix/bin/tavolen-driver" ] || fail "the test driver must not be installed"
desktop="$prefix/share/applications/com.tavolen.app.desktop"
[ -f "$desktop" ] || fail "no desktop entry"
grep -q '^MimeType=.*x-scheme-handler/tavolen;' "$desktop" || fail "desktop entry does not declare x-scheme-handler/tavolen"
desktop-file-validate "$desktop" || fail "desktop entry does not validate"
for size in 32x32 128x128 256x256; do
  [ -f "$prefix/share/icons/hicolor/$size/apps/com.tavolen.app.png" ] || fail "no $size icon"
done
metainfo="$prefix/share/metainfo/com.tavolen.app.metainfo.xml"
[ -f "$metainfo" ] || fail "no metainfo"
appstreamcli validate --no-net "$metainfo" || fail "metainfo does not validate"
grep -q '<launchable type="desktop-id">com.tavolen.app.desktop</launchable>' "$metainfo" || fail "metainfo names no desktop entry"
echo "install layout ok"
