#!/bin/sh
# The program's main frame on a virtual X server: a screenshot shows its
# menu bar, its toolbar with the program's pictures, its status bar and an
# MDI child with a header strip; Alt+F4 then closes it the orderly way.
# usage: xvfb_mainframe_test.sh DEMO CHECKER
set -u
here=$(dirname "$0")
. "$here/../support/xvfb.sh"
demo=$1
check=$2
XVFB_FIRST_DISPLAY=161 xvfb_start
# The splash stands above every window for its two seconds: not in this shot.
printf '[Tesmarin]\nDoSplash=0\n' >"$XVFB_TMP/tesmarin.ini"
xvfb_run_demo "$demo"
rc=1
if [ -n "$READY_LINE" ]; then
  sleep 0.5
  xwd -root -silent -display "$XVFB_DISPLAY" >"$XVFB_TMP/shot.xwd"
  # shellcheck disable=SC2086
  python3 "$check" "$XVFB_TMP/shot.xwd" $READY_LINE
  rc=$?
  if [ -n "${TESMARIN_SHOT_DIR:-}" ]; then cp "$XVFB_TMP/shot.xwd" "$TESMARIN_SHOT_DIR/mainframe.xwd"; fi
  if [ $rc -eq 0 ] && command -v xdotool >/dev/null 2>&1; then
    DISPLAY="$XVFB_DISPLAY" xdotool key alt+F4
    i=0
    while kill -0 "$DEMO_PID" 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
    if grep -q '^CLOSED$' "$XVFB_TMP/demo.out" && grep -q 'FramePos=' "$XVFB_TMP/tesmarin.ini"; then
      echo "close: Alt+F4 ended the program and the frame's placement was saved"
    else
      echo "close: the program did not end the orderly way"
      cat "$XVFB_TMP/demo.out"
      rc=1
    fi
  fi
fi
xvfb_stop
exit $rc
