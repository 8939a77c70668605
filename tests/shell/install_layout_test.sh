#!/bin/sh
# Installs the build tree the way a package build does (staged under DESTDIR,
# default prefix /usr/local) and checks what landed where; then runs the
# desktop integration's own install rules without DESTDIR, as a plain install
# does, for the icon cache.
set -eu
build="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

stage="$scratch/stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr/local >/dev/null
prefix="$stage/usr/local"
[ -x "$prefix/bin/tavolen" ] || fail "no executable bin/tavolen"
[ ! -e "$prefix/bin/tavolen-driver" ] || fail "the test driver must not be installed"
desktop="$prefix/share/applications/com.tavolen.app.desktop"
[ -f "$desktop" ] || fail "no desktop entry"
grep -q '^MimeType=.*x-scheme-handler/tavolen;' "$desktop" || fail "desktop entry does not declare x-scheme-handler/tavolen"
grep -q '^Icon=com.tavolen.app$' "$desktop" || fail "desktop entry names another icon"
desktop-file-validate "$desktop" || fail "desktop entry does not validate"

# Every size a desktop asks for, 48 being the one the icon theme
# specification requires: each a PNG of exactly that size.
hicolor="$prefix/share/icons/hicolor"
for size in 16 24 32 48 64 128 256 512; do
  icon="$hicolor/${size}x${size}/apps/com.tavolen.app.png"
  [ -f "$icon" ] || fail "no ${size}x${size} icon"
  found="$(identify -regard-warnings -format '%m %wx%h' "$icon")" || fail "${size}x${size} icon does not decode"
  [ "$found" = "PNG ${size}x${size}" ] || fail "${size}x${size} icon is $found"
done
[ ! -e "$hicolor/icon-theme.cache" ] || fail "a staged install must leave the icon cache to the package's trigger"

# polkit reads its own folder only, whatever the prefix; staged under DESTDIR.
policydir="$(pkg-config --variable=policydir polkit-gobject-1)"
[ -n "$policydir" ] || fail "polkit-gobject-1 names no policydir"
[ -f "$stage$policydir/com.tavolen.app.policy" ] || fail "no polkit action in $policydir under DESTDIR"
[ ! -e "$prefix/share/polkit-1" ] || fail "polkit action installed under the prefix, where polkit never looks"
# A packager points it elsewhere with -DTAVOLEN_POLKIT_ACTIONS_DIR=...
grep -qx "TAVOLEN_POLKIT_ACTIONS_DIR:PATH=$policydir" "$build/CMakeCache.txt" ||
  fail "the polkit folder is no cache variable TAVOLEN_POLKIT_ACTIONS_DIR"

metainfo="$prefix/share/metainfo/com.tavolen.app.metainfo.xml"
[ -f "$metainfo" ] || fail "no metainfo"
appstreamcli validate --no-net "$metainfo" || fail "metainfo does not validate"
grep -q '<launchable type="desktop-id">com.tavolen.app.desktop</launchable>' "$metainfo" || fail "metainfo names no desktop entry"

# Without DESTDIR: only the desktop integration's rules run, into a prefix of
# their own (the polkit action would go to the real system folder), and they
# refresh the icon cache.
plain="$scratch/plain"
env -u DESTDIR cmake -DCMAKE_INSTALL_PREFIX="$plain" -P "$build/app/install/cmake_install.cmake" >/dev/null
[ -f "$plain/share/icons/hicolor/48x48/apps/com.tavolen.app.png" ] || fail "the plain install put no icons in place"
[ -s "$plain/share/icons/hicolor/icon-theme.cache" ] || fail "a plain install did not refresh the icon cache"
echo "install layout ok"
