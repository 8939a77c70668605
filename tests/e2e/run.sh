#!/usr/bin/env bash
# Runs one real-app test file: a private session bus with gnome-keyring and
# fresh XDG folders (tests/support/with-session-bus.sh), a virtual X display,
# the software rendering WebKit needs there, then `node --test FILE`.
#
#   tests/e2e/run.sh TAVOLEN_E2E_BINARY SCREENSHOT_DIR FILE.test.mjs
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export TAVOLEN_E2E_BINARY="$1"
export TAVOLEN_E2E_SCREENSHOTS="$2"
test_file="$3"
export WEBKIT_DISABLE_DMABUF_RENDERER=1
# WebDriver screenshots need the non-composited path under Xvfb.
export WEBKIT_DISABLE_COMPOSITING_MODE=1
export LIBGL_ALWAYS_SOFTWARE=1
export GDK_BACKEND=x11
export NO_COLOR=1
# GTK and WebKit keep caches alive to the end of the process on purpose.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
# xvfb-run -a alone races with other tests starting displays at the same
# moment; start each search at a different display number.
exec "$here/../support/with-session-bus.sh" \
  xvfb-run -a -n $((100 + $$ % 800)) -s "-screen 0 1400x900x24" \
  node --test --test-concurrency=1 "$test_file"
