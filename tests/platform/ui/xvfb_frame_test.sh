#!/bin/sh
# A class-library MDI frame on a virtual X server: its menu bar, tool bar,
# status bar and document window in a screenshot, then a menu command chosen
# with real clicks and the frame closed with Alt+F4.
# usage: xvfb_frame_test.sh DEMO CHECKER
# Exits 77 (skipped) when Xvfb or xwd is missing.
set -u
demo=$1
check=$2
. "$(dirname "$0")/../../support/xvfb.sh"
XVFB_FIRST_DISPLAY=101 xvfb_start
xvfb_run_demo "$demo"
tmp=$XVFB_TMP
dpid=$DEMO_PID
# Waits up to 10 s for the demo to print a line matching the pattern.
wait_for_line() {
  i=0
  while ! grep -q "$1" "$tmp/demo.out" && kill -0 "$dpid" 2>/dev/null && [ $i -lt 100 ]; do
    sleep 0.1
    i=$((i + 1))
  done
}
ready=$(grep READY "$tmp/demo.out")
rc=1
if [ -n "$ready" ]; then
  sleep 0.5
  xwd -root -silent -display "$XVFB_DISPLAY" >"$tmp/shot.xwd"
  # shellcheck disable=SC2086
  python3 "$check" "$tmp/shot.xwd" $ready
  rc=$?
  if [ $rc -eq 0 ] && command -v xdotool >/dev/null 2>&1; then
    set -- $ready
    # File on the bar, then its second item (Save).
    DISPLAY="$XVFB_DISPLAY" xdotool mousemove "$(($2 + 8))" "$(($3 + 8))" click 1
    wait_for_line "^POPUP"
    sleep 0.3  # the popup is made right after the program hears of it
    DISPLAY="$XVFB_DISPLAY" xdotool mousemove "$(($2 + 30))" "$(($5 + 3 + 17 + 8))" click 1
    wait_for_line "^COMMAND 201"
    DISPLAY="$XVFB_DISPLAY" xdotool key alt+F4
    i=0
    while kill -0 "$dpid" 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
    for want in "COMMAND 201" "CLOSE"; do
      if ! grep -q "^$want\$" "$tmp/demo.out"; then
        echo "input: no \"$want\" from the demo"
        rc=1
      fi
    done
    [ $rc -eq 0 ] && echo "input: a menu command chosen with clicks, and Alt+F4 closed the frame"
  else
    [ $rc -eq 0 ] && echo "input not checked: xdotool is not installed"
  fi
else
  echo "the demo did not get its frame up:"
  cat "$tmp/demo.out" "$tmp/xvfb.log"
fi
xvfb_stop
exit $rc
