#!/bin/sh
# The frame and its document windows handled as a user does on a virtual X
# server: the frame moved by its caption, sized by its corner, moved with
# Alt+Space > Move, maximized and restored by double clicks on its caption
# (maximized, its caption stays on the screen); a document window moved by
# its caption, sized with Alt+minus > Size, maximized by a double click and
# minimized by the bar's button (it stands as an icon, the bar drops its
# buttons, Arrange Icons lines it up), and the Window menu listing both by title; a narrow frame's menu
# bar wrapping to a second line.
# usage: xvfb_windows_test.sh FRAME_DEMO
# Exits 77 (skipped) when Xvfb, xwd or xdotool is missing.
set -u
demo=$1
if ! command -v xdotool >/dev/null 2>&1; then
  echo "SKIP: needs xdotool"
  exit 77
fi
. "$(dirname "$0")/../../support/xvfb.sh"
XVFB_FIRST_DISPLAY=962 xvfb_start
xvfb_run_demo "$demo" --windows
export DISPLAY="$XVFB_DISPLAY"
out="$XVFB_TMP/demo.out"
rc=0
# The demo tells "PLACES frame | child | child | bar N [list]" whenever one
# changes; each step waits for the line it should bring.
expect() {
  what=$1
  pattern=$2
  i=0
  while ! grep "^PLACES" "$out" | tail -1 | grep -Eq "$pattern" && [ $i -lt 100 ]; do
    sleep 0.1
    i=$((i + 1))
  done
  if grep "^PLACES" "$out" | tail -1 | grep -Eq "$pattern"; then
    echo "ok: $what"
  else
    echo "FAILED: $what: wanted /$pattern/, got:"
    grep "^PLACES" "$out" | tail -1
    rc=1
  fi
  sleep 0.3
}
drag() {
  xdotool mousemove "$1" "$2" mousedown 1
  sleep 0.2
  xdotool mousemove "$(( ($1 + $3) / 2 ))" "$(( ($2 + $4) / 2 ))"
  sleep 0.2
  xdotool mousemove "$3" "$4"
  sleep 0.2
  xdotool mouseup 1
}
if [ -z "$READY_LINE" ]; then
  xvfb_stop
  exit 1
fi
expect "two documents listed by title" "^PLACES 20 20 580 420 normal Frame demo \| 86 154 386 354 normal Sheet2 \|.* \[&1 Sheet1\] \[&2 Sheet2\]"
drag 300 30 350 60
expect "the frame moved by its caption" "^PLACES 70 50 630 450 normal "
drag 628 448 600 420
expect "the frame sized by its corner" "^PLACES 70 50 602 422 normal "
xdotool mousemove 300 250 key alt+space
sleep 0.5
xdotool key m
sleep 0.3
xdotool key Right Right Down Return
expect "the frame moved with Alt+Space > Move" "^PLACES 86 58 618 430 normal "
xdotool mousemove 300 66 click --repeat 2 --delay 80 1
expect "the frame maximized with its caption on the screen" "^PLACES -4 -4 804 604 max "
xdotool mousemove 300 8 click --repeat 2 --delay 80 1
expect "the frame restored" "^PLACES 86 58 618 430 normal Frame demo \| 152 192 452 392 normal Sheet2 \| 102 142 402 342 normal Sheet1 "
drag 300 200 330 230
expect "a document moved by its caption" "\| 182 222 482 422 normal Sheet2 \|"
xdotool mousemove 300 300 key alt+minus
sleep 0.5
xdotool key s
sleep 0.3
xdotool key Right Right Down Return
expect "a document sized with Alt+minus > Size" "\| 182 222 498 430 normal Sheet2 \|"
xdotool mousemove 130 152 click 1
expect "the document behind comes forward on a click on its caption" "\| 102 142 402 342 normal Sheet1 \| 182 222 498 430 normal Sheet2 \|"
sleep 0.5
xdotool mousemove 130 152 click --repeat 2 --delay 80 1
expect "a document maximized by a double click" "normal Frame demo - \[Sheet1\] \|.* max Sheet1 \|.* bar 7 "
xdotool mousemove 571 90 click 1
# It stands as its caption at the bottom left of the client area.
expect "the maximized document minimized by the bar's button" "normal Frame demo \| .* 92 374 252 400 min Sheet1 \| bar 3 line 23 \[&1 Sheet1\] \[&2 Sheet2\]"
# An icon dragged away goes back in line with Window > Arrange Icons.
drag 150 385 250 300
expect "an icon moved by its caption" "\| 192 289 352 315 min Sheet1 \|"
xdotool key alt+w
sleep 0.5
xdotool key a
expect "Arrange Icons lines the icons up again" "\| 92 374 252 400 min Sheet1 \|"
# Narrowed, the frame's menu bar wraps "Window" to a second line.
drag 616 250 211 250
expect "a narrow frame's menu bar wraps to a second line" "^PLACES 86 58 213 430 normal .* bar 3 line 42 "
xvfb_stop
exit $rc
