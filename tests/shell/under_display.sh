#!/bin/sh
# Runs a command on a private session bus and a virtual X display, with the
# software rendering WebKit needs there.
export WEBKIT_DISABLE_DMABUF_RENDERER=1
export LIBGL_ALWAYS_SOFTWARE=1
export GDK_BACKEND=x11
export NO_COLOR=1
# GTK and WebKit keep caches alive to the end of the process on purpose.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
# xvfb-run -a alone races with other tests starting displays at the same
# moment; start each search at a different display number.
exec dbus-run-session -- xvfb-run -a -n $((100 + $$ % 800)) -s "-screen 0 1400x900x24" "$@"
