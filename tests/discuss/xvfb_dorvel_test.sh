#!/bin/sh
# The program logged on to the server double on a virtual X server: the
# Open Session dialog is filled in by the program's own test hook, the logon
# opens the Dorvel window, and a screenshot must show the band with the
# fixture's sections and the list with its subjects. A click on the
# "Archive" tile then moves the window to that section, whose list must come
# from the server.
# usage: xvfb_dorvel_test.sh DEMO SERVER FIXTURE CHECKER
set -u
here=$(dirname "$0")
. "$here/../support/xvfb.sh"
demo=$1
server=$2
fixture=$3
check=$4
if ! command -v python3 >/dev/null 2>&1; then
  echo "SKIP: needs python3"
  exit 77
fi
XVFB_FIRST_DISPLAY=171 XVFB_SCREEN=1024x768x24 xvfb_start
python3 "$server" --port 0 --fixture "$fixture" >"$XVFB_TMP/server.out" 2>&1 &
spid=$!
i=0
while ! grep -q LISTENING "$XVFB_TMP/server.out" && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
port=$(sed -n 's/^LISTENING \([0-9]*\).*/\1/p' "$XVFB_TMP/server.out")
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
