#!/usr/bin/env bash
# Installs what is missing, builds the program and starts Tavolen. Without a
# display (no DISPLAY or WAYLAND_DISPLAY) it starts on a virtual X display
# with a private session bus.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh
build="${TAVOLEN_RUN_BUILD_DIR:-build/release}"
cmake --preset release -B "$build"
cmake --build "$build" --parallel "$(nproc)" --target tavolen
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export WEBKIT_DISABLE_DMABUF_RENDERER=1 LIBGL_ALWAYS_SOFTWARE=1
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1400x900x24" "$build/app/tavolen" "$@"
fi
exec "$build/app/tavolen" "$@"
