#!/bin/sh
# The real display path: a virtual X server, the demo window on it, a
# screenshot taken by xwd, and its pixels checked.
# usage: xvfb_screenshot_test.sh DEMO CHECKER
# Exits 77 (skipped) when Xvfb or xwd is missing; .ci/run installs them.
set -u
demo=$1
check=$2
. "$(dirname "$0")/../../support/xvfb.sh"
XVFB_FIRST_DISPLAY=91 xvfb_start
xvfb_run_demo "$demo"
tmp=$XVFB_TMP
dpid=$DEMO_PID
ready=$(grep READY "$tmp/demo.out")
rc=1
if [ -n "$ready" ]; then
  sleep 0.5  # let the window take its exposure
  xwd -root -silent -display "$XVFB_DISPLAY" >"$tmp/shot.xwd"
  # shellcheck disable=SC2086
  python3 "$check" "$tmp/shot.xwd" $ready
  rc=$?
  # Input from the display: a click, two keys, and Alt+F4 closing the window.
  if [ $rc -eq 0 ] && command -v xdotool >/dev/null 2>&1; then
    set -- $ready
    DISPLAY="$XVFB_DISPLAY" xdotool mousemove "$(($2 + 70))" "$(($3 + 50))" click 1
    sleep 0.3
    DISPLAY="$XVFB_DISPLAY" xdotool type --delay 50 ab
    sleep 0.3
    DISPLAY="$XVFB_DISPLAY" xdotool key alt+F4
    i=0
    while kill -0 "$dpid" 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
    for want in "CLICK 70 50" "CHAR a" "CHAR b" "CLOSE"; do
      if ! grep -q "^$want\$" "$tmp/demo.out"; then
        echo "input: no \"$want\" from the demo"
        rc=1
      fi
    done
    if kill -0 "$dpid" 2>/dev/null; then
      echo "input: Alt+F4 did not close the window"
      rc=1
    fi
    [ $rc -eq 0 ] && echo "input: click, keys and close arrived as window messages"
  else
    [ $rc -eq 0 ] && echo "input not checked: xdotool is not installed"
  fi
else
  echo "the demo did not get its window up:"
  cat "$tmp/demo.out" "$tmp/xvfb.log"
fi
xvfb_stop
exit $rc
