#!/usr/bin/env bash
# Installs everything Tavolen needs to build, run and test on Debian 12.
# Idempotent: a second run only checks. Needs root (or sudo).
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

stamp_dir="${XDG_CACHE_HOME:-$HOME/.cache}/tavolen-setup"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
stamp="$stamp_dir/$(sha256sum "$here/setup.sh" | cut -c1-16)"

# SQLCipher 4 comes from bookworm-backports. The mirror is taken from the
# machine's own Debian sources so that no host is hard-wired here.
add_backports() {
  if grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return
  fi
  local uri=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    uri=$(awk '/^URIs:/{u=$2} /^Suites:/{ for (i=2;i<=NF;i++) if ($i=="bookworm") { print u; exit } }' \
          /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1=="deb" && $3=="bookworm" {print $2; exit}' /etc/apt/sources.list)
  fi
  if [ -z "$uri" ]; then
    echo "setup: cannot find the Debian mirror to add bookworm-backports" >&2
    exit 1
  fi
  printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$uri" | $SUDO tee /etc/apt/sources.list.d/tavolen-backports.sources >/dev/null
  NEED_UPDATE=1
}

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev lld
  # finance core
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libhowardhinnant-date-dev libasio-dev
  libsodium-dev uuid-dev libspdlog-dev libfmt-dev
  # desktop shell
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev libpolkit-gobject-1-dev libdbusmenu-glib-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  dbus dbus-x11 gnome-keyring libsecret-tools xvfb xauth x11-utils imagemagick
  python3-dbusmock python3-gi minisign openssl
  chromium webkit2gtk-driver appstream desktop-file-utils gtk-update-icon-cache systemd
  # the emoji of the app's notification texts in the real-app screenshots; the
  # pointer of the virtual display moved off the windows as a tray click has it
  fonts-noto-color-emoji xdotool
)
# The machine image brings Node.js 20 with npm; Debian's own nodejs is only a fallback.
if ! command -v node >/dev/null 2>&1; then PACKAGES+=(nodejs npm); fi

if [ -f "$stamp" ] && [ "${1:-}" != "--force" ]; then
  exit 0
fi

NEED_UPDATE=0
add_backports
missing=()
for p in "${PACKAGES[@]}" libsqlcipher-dev sqlcipher; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# The backports SQLCipher is 4.x; Debian 12's own 3.4 is too old.
if dpkg-query -W -f='${Version}' libsqlcipher-dev 2>/dev/null | grep -q '^3\.'; then
  missing+=(libsqlcipher-dev sqlcipher)
fi

if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${PACKAGES[@]}"
  $SUDO apt-get install -y -q --no-install-recommends -t bookworm-backports libsqlcipher-dev sqlcipher
fi

mkdir -p "$stamp_dir"
touch "$stamp"
