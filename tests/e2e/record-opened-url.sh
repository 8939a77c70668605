#!/bin/sh
# The desktop's handler for web addresses in the real-app tests (registered
# by lib/app.mjs in the test's fresh XDG folders): each address the app opens
# is appended as one line to the file named first.
#
#   record-opened-url.sh FILE URL...
file="$1"
shift
for url in "$@"; do printf '%s\n' "$url" >>"$file"; done
