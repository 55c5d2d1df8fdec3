#!/bin/sh
# A class-library MDI frame on a virtual X server: its menu bar, tool bar,
# status bar and document window in a screenshot, then a menu command chosen
# with real clicks and the frame closed with Alt+F4.
# usage: xvfb_frame_test.sh DEMO CHECKER
# Exits 77 (skipped) when Xvfb or xwd is missing.
set -u
demo=$1
check=$2
if ! command -v Xvfb >/dev/null 2>&1 || ! command -v xwd >/dev/null 2>&1; then
  echo "SKIP: needs Xvfb and xwd (Debian packages xvfb and x11-apps)"
  exit 77
fi
tmp=$(mktemp -d)
n=121
while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 800x600x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
xpid=$!
i=0
while [ ! -e "/tmp/.X11-unix/X$n" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
env -u TESMARIN_NO_DISPLAY DISPLAY=":$n" TESMARIN_HOME="$tmp" "$demo" >"$tmp/demo.out" 2>&1 &
dpid=$!
i=0
while ! grep -q READY "$tmp/demo.out" && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
ready=$(grep READY "$tmp/demo.out")
rc=1
if [ -n "$ready" ]; then
  sleep 0.5
  xwd -root -silent -display ":$n" >"$tmp/shot.xwd"
  # shellcheck disable=SC2086
  python3 "$check" "$tmp/shot.xwd" $ready
  rc=$?
  if [ $rc -eq 0 ] && command -v xdotool >/dev/null 2>&1; then
    set -- $ready
    # File on the bar, then its second item (Save).
    DISPLAY=":$n" xdotool mousemove "$(($2 + 8))" "$(($3 + 8))" click 1
    sleep 0.4
    DISPLAY=":$n" xdotool mousemove "$(($2 + 30))" "$(($5 + 3 + 17 + 8))" click 1
    sleep 0.4
    DISPLAY=":$n" xdotool key alt+F4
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
kill "$dpid" "$xpid" 2>/dev/null
wait 2>/dev/null
rm -rf "$tmp"
exit $rc
