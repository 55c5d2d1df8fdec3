#!/bin/sh
# The program logged on to the server double on a virtual X server: the
# Open Session dialog is filled in by the program's own test hook, the logon
# opens the Dorvel window, and a screenshot must show the band with the
# fixture's sections and the list with its subjects. A click on the first
# row then reads it: the item, the read list and the server must all count it
# read. A click on the "Archive" tile then moves the window to that section,
# whose list must come from the server. Closing the window then ends the
# session: the read list is saved in the local cache, and the server hears of
# the read item in the seen-id batch that goes out at the end.
# usage: xvfb_dorvel_test.sh DEMO SERVER FIXTURE CHECKER
set -u
here=$(dirname "$0")
. "$here/../support/xvfb.sh"
demo=$1
server=$2
fixture=$3
check=$4
xvfb_need python3
XVFB_FIRST_DISPLAY=171 XVFB_SCREEN=1024x768x24 xvfb_start
xvfb_start_double "$server" "$fixture"
rc=1
if [ -z "$port" ]; then
  echo "the server double did not start:"
  cat "$XVFB_TMP/server.out"
else
  xvfb_run_demo "$demo" "$port" Archive
  if [ -n "$READY_LINE" ]; then
    sleep 0.3
    xwd -root -silent -display "$XVFB_DISPLAY" >"$XVFB_TMP/shot.xwd"
    python3 "$check" "$XVFB_TMP/shot.xwd" "$XVFB_TMP/demo.out" "$fixture"
    rc=$?
    if [ -n "${TESMARIN_SHOT_DIR:-}" ]; then cp "$XVFB_TMP/shot.xwd" "$TESMARIN_SHOT_DIR/dorvel.xwd"; fi
    touch "$XVFB_TMP/next"
    i=0
    while ! grep -q '^MOVED' "$XVFB_TMP/demo.out" && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
    while ! grep -q '^CLOSED' "$XVFB_TMP/demo.out" && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
    i=0
    while ! grep -q '"seen-ids"' "$XVFB_TMP/events" 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
    # The first row is the fixture's unread "Welcome" (200), which has
    # replies: read once clicked, it goes to the server in the seen-id batch.
    if grep -q '^READ 200 Welcome.* item=0 list=0$' "$XVFB_TMP/demo.out" &&
      grep '"seen-ids"' "$XVFB_TMP/events" 2>/dev/null | grep -q '[[ ]200[],]' &&
      ls "$XVFB_TMP"/cache/*.zq >/dev/null 2>&1; then
      echo "a click on the unread first row read it: the item, the read list and the server agree"
    else
      echo "the click on the first row did not read it everywhere:"
      grep '^READ' "$XVFB_TMP/demo.out"
      grep '^CLOSED' "$XVFB_TMP/demo.out"
      cat "$XVFB_TMP/events" 2>/dev/null | grep -v '"request"' | head -20
      ls -la "$XVFB_TMP" "$XVFB_TMP/cache" 2>&1
      rc=1
    fi
    # The fixture's Archive holds one subject, "Old" ("Old news.").
    if grep -q '^MOVED Archive Old' "$XVFB_TMP/demo.out"; then
      echo "a click on the Archive tile showed its subject"
    else
      echo "the click on the Archive tile did not show its subject"
      rc=1
    fi
    if [ $rc -ne 0 ]; then cat "$XVFB_TMP/demo.out" "$XVFB_TMP/server.out"; fi
  else
    cat "$XVFB_TMP/server.out"
  fi
fi
kill "$spid" 2>/dev/null
xvfb_stop
exit $rc
