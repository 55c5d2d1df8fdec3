#!/bin/sh
# Text through the display's clipboard between two copies of a program on
# a virtual X server: 1252 text arrives unchanged both ways, the private
# format stays behind, and the first program hears that it lost the
# clipboard.
# usage: clipboard_xvfb_test.sh DEMO
# Exits 77 (skipped) when Xvfb is missing; .ci/run installs it.
set -u
here=$(dirname "$0")
. "$here/../../support/xvfb.sh"
demo=$1
XVFB_FIRST_DISPLAY=250 XVFB_SCREEN=640x480x24 xvfb_start
tmp=$XVFB_TMP
xvfb_run_demo "$demo" serve
env -u TESMARIN_NO_DISPLAY DISPLAY="$XVFB_DISPLAY" TESMARIN_HOME="$tmp" "$demo" read >"$tmp/read.out" 2>&1 &
rpid=$!
i=0
while kill -0 "$DEMO_PID" 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
rc=0
expect() {
  if ! grep -q "^$2\$" "$tmp/$1"; then
    echo "$1: no \"$2\""
    rc=1
  fi
}
# "Caf\xE9 \x80 5 \x97 ok" and "Gr\xFC\xDFe back" in hex
expect read.out "TEXT 436166e9208020352097206f6b"
expect read.out "PRIVATE no"
expect demo.out "LOST"
expect demo.out "GOT 4772fcdf65206261636b"
if [ $rc -ne 0 ]; then
  echo "--- serve"; cat "$tmp/demo.out"; echo "--- read"; cat "$tmp/read.out"
else
  echo "clipboard text crossed between programs both ways"
fi
kill "$rpid" 2>/dev/null
xvfb_stop
exit $rc
