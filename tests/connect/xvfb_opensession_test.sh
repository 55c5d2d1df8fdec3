#!/bin/sh
# The Open Session dialog on a virtual X server: the server double runs,
# xdotool types a name and password into the dialog and presses Enter, and
# the program must come back logged on with the session open.
# With "de" after them, the German layout is set while the program runs
# and Ann Smith logs on with her password "Éclair-7", its first letter
# typed as a dead-key sequence.
# usage: xvfb_opensession_test.sh DEMO SERVER [de]
# Exits 77 (skipped) when Xvfb, xdotool or python3 is missing.
set -u
demo=$1
server=$2
layout=${3:-}
tools="Xvfb xdotool python3"
[ -n "$layout" ] && tools="$tools setxkbmap"
for tool in $tools; do
  if ! command -v $tool >/dev/null 2>&1; then
    echo "SKIP: needs $tool (Debian packages xvfb, xdotool, python3)"
    exit 77
  fi
done
tmp=$(mktemp -d)
python3 "$server" --port 0 >"$tmp/server.out" 2>&1 &
spid=$!
i=0
while ! grep -q LISTENING "$tmp/server.out" && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
port=$(sed -n 's/^LISTENING \([0-9]*\).*/\1/p' "$tmp/server.out")
n=151
[ -n "$layout" ] && n=351
. "$(dirname "$0")/../support/xvfb.sh"
xvfb_claim $n 800x600x24 "$tmp"
xpid=$XVFB_PID
n=${XVFB_DISPLAY#:}
env -u TESMARIN_NO_DISPLAY DISPLAY=":$n" TESMARIN_HOME="$tmp" "$demo" "$port" >"$tmp/demo.out" 2>&1 &
dpid=$!
i=0
while ! grep -q READY "$tmp/demo.out" && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
rc=1
if [ -n "$port" ] && grep -q READY "$tmp/demo.out"; then
  set -- $(grep READY "$tmp/demo.out")
  x=$2 y=$3
  sleep 0.5
  user="Bob Jones"
  [ -n "$layout" ] && { DISPLAY=":$n" setxkbmap "$layout"; user="Ann Smith"; sleep 0.3; }
  DISPLAY=":$n" xdotool mousemove "$x" "$y" click 1
  sleep 0.3
  DISPLAY=":$n" xdotool type --delay 40 "$user"
  DISPLAY=":$n" xdotool key Tab
  if [ -n "$layout" ]; then
    DISPLAY=":$n" xdotool key --delay 60 dead_acute shift+e
    DISPLAY=":$n" xdotool type --delay 40 "clair-7"
  else
    DISPLAY=":$n" xdotool type --delay 40 "secret"
  fi
  DISPLAY=":$n" xdotool key Return
  i=0
  while ! grep -q RESULT "$tmp/demo.out" && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
  if grep -q "^RESULT 0 SESSIONS 1 USER $user\$" "$tmp/demo.out"; then
    echo "logged on through the dialog: the session is open"
    rc=0
  else
    echo "the dialog did not log on:"
    cat "$tmp/demo.out" "$tmp/server.out"
  fi
else
  echo "the dialog did not come up:"
  cat "$tmp/demo.out" "$tmp/server.out" "$tmp/xvfb.log"
fi
kill "$dpid" "$xpid" "$spid" 2>/dev/null
wait 2>/dev/null
rm -rf "$tmp"
exit $rc
