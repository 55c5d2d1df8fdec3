#!/bin/sh
# A drop-down list worked with the mouse and keys on a virtual X server: a
# click on its field opens it and the list stays open after the button
# comes up; a click on an item chooses it and closes; a click on the arrow
# opens it again and Escape closes it; Alt+Down opens the list and never
# the dialog's system menu, in a drop-down list and in an editable combo. A
# window kept above the others stays above the dialog shown after it, and
# the dropped list goes above that window (its first item lies beneath it).
# usage: xvfb_dropdown_test.sh DIALOG_DEMO
# Exits 77 (skipped) when Xvfb, xwd or xdotool is missing.
set -u
demo=$1
if ! command -v xdotool >/dev/null 2>&1; then
  echo "SKIP: needs xdotool"
  exit 77
fi
. "$(dirname "$0")/../../support/xvfb.sh"
run_once() {
  XVFB_FIRST_DISPLAY=353 xvfb_start
  xvfb_run_demo "$demo"
  rc=1
  if [ -n "$READY_LINE" ]; then
    set -- $READY_LINE
    cx=$6 cy=$7 cw=$8 ch=$9
    shift 9
    tx=$1 ty=$2 ax=$3 ay=$4
    export DISPLAY="$XVFB_DISPLAY"
    out="$XVFB_TMP/demo.out"
    # Each step waits for the list's answer to the one before, so a loaded
    # machine cannot run the clicks together.
    seen() { grep -c "^$1" "$out"; }
    wait_for() {
      j=0
      while [ "$(seen "$1")" -lt "$2" ] && [ $j -lt 100 ]; do sleep 0.1; j=$((j + 1)); done
      sleep 0.5
    }
    sleep 0.3
    # The window kept above the others stays above the dialog brought
    # forward after it.
    xwd -root -silent >"$XVFB_TMP/above.xwd"
    above=$(python3 - "$XVFB_TMP/above.xwd" "$((ax + 3))" "$((ay + 3))" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
f = struct.unpack(">25I", data[:100])
hs, bpp, bpl, ncol, order = f[0], f[11], f[12], f[19], f[7]
x, y = int(sys.argv[2]), int(sys.argv[3])
off = hs + ncol * 12 + y * bpl + x * (bpp // 8)
v = int.from_bytes(data[off:off + bpp // 8], "little" if order == 0 else "big")
print("%d,%d,%d" % ((v >> 16) & 255, (v >> 8) & 255, v & 255))
PY
)
    [ "$above" = "255,0,0" ] || { echo "the window kept above went under the dialog: $above"; above_bad=1; }
    xdotool mousemove "$((cx + cw / 3))" "$((cy + ch / 2))" click 1
    wait_for DROPDOWN 1
    sleep 0.2
    xdotool mousemove "$((cx + cw / 3))" "$((cy + ch + 6))" click 1
    wait_for CLOSEUP 1
    xdotool mousemove "$((cx + cw - 4))" "$((cy + ch / 2))" click 1
    wait_for DROPDOWN 2
    sleep 0.2
    xdotool key Escape
    wait_for CLOSEUP 2
    xdotool key alt+Down
    wait_for DROPDOWN 3
    sleep 0.2
    xdotool key Escape
    wait_for CLOSEUP 3
    # The editable combo: Alt+Down in its edit opens its list too, and
    # again closes it.
    xdotool mousemove "$((tx + 4))" "$((ty + 2))" click 1
    sleep 0.3
    xdotool key alt+Down
    wait_for EDITDROP 1
    xdotool key alt+Down
    wait_for EDITCLOSE 1
    sleep 0.3
    xdotool key Escape
    i=0
    while kill -0 "$DEMO_PID" 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
    got=$(grep -E "^(DROPDOWN|CLOSEUP|EDITDROP|EDITCLOSE|MENULOOP)" "$out" | tr '\n' ' ')
    want="DROPDOWN 1 CLOSEUP 0 DROPDOWN 0 CLOSEUP 0 DROPDOWN 0 CLOSEUP 0 EDITDROP EDITCLOSE "
    if [ "$got" = "$want" ] && [ -z "${above_bad:-}" ]; then
      echo "drop-down: opened by a click on the field and the arrow and by Alt+Down (in an editable combo too), closed by a choice, Escape and Alt+Down"
      rc=0
    else
      echo "drop-down: got \"$got\", wanted \"$want\""
      cat "$out"
    fi
  fi
  xvfb_stop
  return $rc
}

run_once
exit $?
