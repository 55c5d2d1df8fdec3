#!/bin/sh
# Keys queued for a window that closes before the program reads them: the
# demo checks itself on a virtual X server (see keystate_demo.cpp).
# usage: xvfb_keystate_test.sh KEYSTATE_DEMO
# Exits 77 (skipped) when Xvfb or xwd is missing.
set -u
. "$(dirname "$0")/../../support/xvfb.sh"
XVFB_FIRST_DISPLAY=360 xvfb_start
env -u TESMARIN_NO_DISPLAY DISPLAY="$XVFB_DISPLAY" TESMARIN_HOME="$XVFB_TMP" timeout 60 "$1"
rc=$?
DEMO_PID=$XVFB_PID
xvfb_stop
exit $rc
