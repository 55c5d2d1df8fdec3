#!/bin/sh
# Keyboard text through the display's input method: with the German layout
# set while the program runs, xdotool types letters of that layout, a
# character on AltGr, one the layout lacks (xdotool maps a spare key for
# it), a dead-key sequence and one character 1252 cannot hold; the edit must
# hold exactly the 1252 bytes of what was typed, '?' for the last one.
# usage: xvfb_keyboard_test.sh DIALOG_DEMO
# Exits 77 (skipped) when Xvfb, xwd, xdotool or setxkbmap is missing.
set -u
demo=$1
for tool in xdotool setxkbmap; do
  if ! command -v $tool >/dev/null 2>&1; then
    echo "SKIP: needs $tool (Debian packages xdotool, x11-xkb-utils, xkb-data)"
    exit 77
  fi
done
. "$(dirname "$0")/../../support/xvfb.sh"
XVFB_FIRST_DISPLAY=350 xvfb_start
xvfb_run_demo "$demo"
rc=1
if [ -n "$READY_LINE" ]; then
  set -- $READY_LINE
  ex=$2 ey=$3
  export DISPLAY="$XVFB_DISPLAY"
  sleep 0.3
  setxkbmap de
  sleep 0.3
  xdotool mousemove "$((ex + 5))" "$((ey + 3))" click 1
  sleep 0.3
  xdotool type --delay 80 "Grüße, Café €5"
  xdotool key --delay 80 dead_acute e
  xdotool type --delay 80 "Ж!"
  sleep 0.3
  xdotool key Return
  i=0
  while kill -0 "$DEMO_PID" 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
  # "Grüße, Café €5" "é" "?!" in 1252
  want=4772fcdf652c20436166e9208035e93f21
  if grep -q "^HEX $want\$" "$XVFB_TMP/demo.out"; then
    echo "keyboard: the German layout's text arrived as 1252 characters"
    rc=0
  else
    echo "keyboard: the edit does not hold $want"
    cat "$XVFB_TMP/demo.out"
  fi
fi
xvfb_stop
exit $rc
