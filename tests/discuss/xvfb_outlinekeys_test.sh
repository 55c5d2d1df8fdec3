#!/bin/sh
# A thread opened and closed from the keyboard on a virtual X server, logged
# on to the server double as Bob Jones: on "Welcome" (two replies below it)
# Enter opens the thread with its full text and Enter again closes it; the
# keypad's + opens it with the full text and the keypad's - closes it (Item >
# Close). The Window menu lists the Dorvel window by its title.
# Before that, Item > Next New walks the new items of a section whose
# discussions Welcome (one unread reply deep in its thread, one at its end)
# and Books are new: Welcome opens with its replies on screen, then each
# unread reply is shown in turn, then Books: reading all of Welcome leaves
# the section new while Books still is.
# usage: xvfb_outlinekeys_test.sh DEMO SERVER FIXTURE
set -u
here=$(dirname "$0")
. "$here/../support/xvfb.sh"
demo=$1
server=$2
fixture=$3
xvfb_need python3 xdotool
XVFB_FIRST_DISPLAY=1080 XVFB_SCREEN=1024x768x24 xvfb_start
# The section and the discussions Welcome and Books new, Welcome's last
# reply unread as well.
python3 - "$fixture" "$XVFB_TMP/fixture.json" <<'EOF'
import json, sys
tree = json.load(open(sys.argv[1]))
def walk(item):
    if item.get("id") in (100, 200, 202, 203, 240):
        item["state"] = 1
    for child in item.get("children", []):
        walk(child)
for top in tree["tree"]:
    walk(top)
json.dump(tree, open(sys.argv[2], "w"))
EOF
xvfb_start_double "$server" "$XVFB_TMP/fixture.json"
rc=0
fail() {
  echo "FAIL: $*"
  rc=1
}
# Waits up to 5 s for the line, counted from the line number given.
wait_line() {
  i=0
  while [ $i -lt 50 ]; do
    tail -n +"$2" "$XVFB_TMP/demo.out" | grep -qx "$1" && return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}
lines() { wc -l <"$XVFB_TMP/demo.out"; }
# Presses the key and waits for the state of Welcome it must bring.
press() {
  from=$(lines)
  xdotool key "$1"
  wait_line "OPEN 200 $2" "$from" || fail "$1 on Welcome: no \"OPEN 200 $2\""
}
if [ -z "$port" ]; then
  echo "the server double did not start:"
  cat "$XVFB_TMP/server.out"
  rc=1
else
  xvfb_run_demo "$demo" "$port"
  if [ -z "$READY_LINE" ]; then
    rc=1
  else
    export DISPLAY="$XVFB_DISPLAY"
    grep -qx 'WINDOWS \[&1 Dorvel\]' "$XVFB_TMP/demo.out" ||
      fail "the Window menu does not list the Dorvel window by its title"
    # Item > Next New: the item it must make current, and the rows that must
    # then be on screen from the top.
    for step in "200 200 201 202 203 210" "202 200 201 202 203 210" "203 200 201 202 203 210" "240"; do
      # shellcheck disable=SC2086
      set -- $step
      from=$(lines)
      xdotool key --clearmodifiers alt+i
      sleep 0.3
      xdotool key x
      if ! wait_line "CURRENT $1 0" "$from"; then
        fail "Next New did not go on to item $1"
        break
      fi
      shift
      if [ $# -gt 0 ]; then
        sleep 0.5
        shown=$(grep '^LINES' "$XVFB_TMP/demo.out" | tail -1)
        case "$shown" in
          "LINES $*"*) ;;
          *) fail "after Next New the rows are \"$shown\", not \"LINES $* ...\"" ;;
        esac
      fi
    done
    welcome=$(sed -n 's/^ROW 200 \([0-9-]*\) \([0-9-]*\) [0-9-]* \([0-9-]*\)$/\1 \2 \3/p' "$XVFB_TMP/demo.out" |
      awk '{ printf "%d %d", $1 + 40, int(($2 + $3) / 2) }')
    if [ -z "$welcome" ]; then
      fail "no row for Welcome"
    else
      from=$(lines)
      # shellcheck disable=SC2086
      xdotool mousemove $welcome click 1
      wait_line "OPEN 200 0 0" "$from" || fail "a click on Welcome did not make it the closed current row"
      sleep 0.3
      press Return "1 1"
      press Return "0 0"
      press KP_Add "1 1"
      press KP_Subtract "0 0"
    fi
    if [ $rc -ne 0 ]; then
      cat "$XVFB_TMP/demo.out"
    else
      echo "Next New walked the new items; Enter, keypad + and keypad - opened and closed the thread; the Window menu names the window"
    fi
  fi
fi
kill "$spid" 2>/dev/null
xvfb_stop
exit $rc
