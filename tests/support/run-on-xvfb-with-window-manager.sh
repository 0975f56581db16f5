#!/bin/sh
# run-on-xvfb.sh with a window manager (openbox) on the server: for tests of how windows are
# placed and sized under one.
#   run-on-xvfb-with-window-manager.sh <program> [arguments...]
HALVARD_XVFB_WINDOW_MANAGER=1 exec "$(dirname "$0")/run-on-xvfb.sh" "$@"
