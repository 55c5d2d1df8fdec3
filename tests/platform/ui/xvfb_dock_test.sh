#!/bin/sh
# A tool bar dragged off its frame with the real mouse on a virtual X
# server: it floats in a small captioned frame of its own (screenshot: the
# caption, the bar's pictures, the pane where the bar was), and a double
# click on that caption docks it at the top again (screenshot: the bar back).
# usage: xvfb_dock_test.sh DEMO CHECKER
# Exits 77 (skipped) when Xvfb, xwd or xdotool is missing.
set -u
demo=$1
check=$2
if ! command -v xdotool >/dev/null 2>&1; then
  echo "SKIP: needs xdotool"
  exit 77
fi
. "$(dirname "$0")/../../support/xvfb.sh"
XVFB_FIRST_DISPLAY=141 xvfb_start
xvfb_run_demo "$demo"
tmp=$XVFB_TMP
dpid=$DEMO_PID
# Waits up to 10 s for the demo to print at least $2 lines matching $1.
wait_for_lines() {
  i=0
  while [ "$(grep -c "$1" "$tmp/demo.out")" -lt "$2" ] && kill -0 "$dpid" 2>/dev/null && [ $i -lt 100 ]; do
    sleep 0.1
    i=$((i + 1))
  done
}
x() { DISPLAY="$XVFB_DISPLAY" xdotool "$@"; }
rc=1
if [ -n "$READY_LINE" ]; then
  # shellcheck disable=SC2086
  set -- $READY_LINE
  gx=$2 gy=$3 cl=$4 ct=$5
  wait_for_lines "^STATE DOCK E81B" 1
  x mousemove "$gx" "$gy"
  sleep 0.2
  x mousedown 1
  sleep 0.2
  x mousemove "$((gx + 6))" "$((gy + 6))"
  sleep 0.2
  x mousemove "$((cl + 220))" "$((ct + 160))"
  sleep 0.2
  x mousemove "$((cl + 240))" "$((ct + 170))"
  sleep 0.2
  x mouseup 1
  wait_for_lines "^STATE FLOAT" 1
  float=$(grep "^STATE FLOAT" "$tmp/demo.out" | head -1)
  if [ -z "$float" ]; then
    echo "the bar did not float:"
    cat "$tmp/demo.out"
  else
    sleep 0.3
    xwd -root -silent -display "$XVFB_DISPLAY" >"$tmp/float.xwd"
    # shellcheck disable=SC2086
    set -- $float
    fl=$3 ft=$4
    python3 "$check" "$tmp/float.xwd" float "$3" "$4" "$5" "$6" "$7" "$8" "$cl" "$ct" &&
      x mousemove "$((fl + 8))" "$((ft + 7))" click --repeat 2 --delay 60 1 &&
      wait_for_lines "^STATE DOCK E81B" 2
    if [ "$(grep -c "^STATE DOCK E81B" "$tmp/demo.out")" -ge 2 ]; then
      sleep 0.3
      xwd -root -silent -display "$XVFB_DISPLAY" >"$tmp/dock.xwd"
      # shellcheck disable=SC2086
      set -- $(grep "^STATE DOCK E81B" "$tmp/demo.out" | tail -1)
      python3 "$check" "$tmp/dock.xwd" dock "$4" "$5" "$cl" "$ct"
      rc=$?
    else
      echo "the bar did not dock again:"
      cat "$tmp/demo.out"
    fi
  fi
fi
xvfb_stop
exit $rc
