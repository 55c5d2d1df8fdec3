#!/bin/sh
# Two users logged on in one program on a virtual X server, their Dorvel
# windows side by side: Bob's own "Lunch" dragged into Carl Smith's window
# onto "Welcome" moves nothing (no request 43 reaches the double from
# either session); only its text is taken, as a reply of Carl's.
# usage: xvfb_seconduser_test.sh DEMO SERVER FIXTURE
set -u
here=$(dirname "$0")
. "$here/../support/xvfb.sh"
demo=$1
server=$2
fixture=$3
xvfb_need python3 xdotool
XVFB_FIRST_DISPLAY=950 XVFB_SCREEN=1024x768x24 xvfb_start
xvfb_start_double "$server" "$fixture"
rc=0
fail() {
  echo "FAIL: $*"
  rc=1
}
# A point on the row of the item in the window of the user: x pixels in,
# half way down.
row_point() {
  sed -n "s/^ROW2 $1 $2 \([0-9-]*\) \([0-9-]*\) [0-9-]* \([0-9-]*\)$/\1 \2 \3/p" "$XVFB_TMP/demo.out" | tail -1 |
    awk -v dx="$3" '{ printf "%d %d", $1 + dx, int(($2 + $3) / 2) }'
}
if [ -z "$port" ]; then
  echo "the server double did not start:"
  cat "$XVFB_TMP/server.out"
  rc=1
else
  LISTWORK_SECOND=1 xvfb_run_demo "$demo" "$port"
  i=0
  while ! grep -q READY2 "$XVFB_TMP/demo.out" && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
  if ! grep -q READY2 "$XVFB_TMP/demo.out"; then
    fail "the second session's window did not come"
    cat "$XVFB_TMP/demo.out"
  else
    export DISPLAY="$XVFB_DISPLAY"
    sleep 0.5
    # Bob's Lunch by its icon; Carl's Welcome anywhere on its row.
    lunch=$(row_point Jones 210 14)
    lunchText=$(row_point Jones 210 60)
    welcome=$(row_point Smith 200 40)
    if [ -z "$lunch" ] || [ -z "$welcome" ]; then
      fail "no rows for Bob's Lunch and Carl's Welcome"
      cat "$XVFB_TMP/demo.out"
    else
      lx=${lunch% *}
      ly=${lunch#* }
      # Selected by its text, then dragged by its icon once a press can no
      # longer make a double click.
      # shellcheck disable=SC2086
      xdotool mousemove $lunchText click 1
      sleep 0.7
      xdotool mousemove "$lx" "$ly" mousedown 1
      sleep 0.2
      xdotool mousemove $((lx + 40)) $((ly + 12))
      sleep 0.2
      # shellcheck disable=SC2086
      xdotool mousemove $welcome
      sleep 0.4
      xdotool mouseup 1
      i=0
      while ! grep -q '^COMPOSE 200 ' "$XVFB_TMP/demo.out" && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
      grep -q '^COMPOSE 200 .*Who comes?' "$XVFB_TMP/demo.out" ||
        fail "the drop did not open Carl's reply to Welcome with Lunch's text"
      sleep 0.5
      if grep -q '"event": "move"' "$XVFB_TMP/events"; then fail "a move reached the double"; fi
      grep -q '^ASKED Are you sure you want to move' "$XVFB_TMP/demo.out" && fail "the drop asked to move"
    fi
    if [ $rc -ne 0 ]; then
      cat "$XVFB_TMP/demo.out"
      grep -v '"request"' "$XVFB_TMP/events" 2>/dev/null | tail -20
    else
      echo "the item dragged into another user's window gave only its text"
    fi
  fi
fi
kill "$spid" 2>/dev/null
xvfb_stop
exit $rc
