#!/bin/sh
# Text through the display's clipboard between two copies of a program on
# a virtual X server: 1252 text arrives unchanged both ways, the private
# format stays behind, and the first program hears that it lost the
# clipboard.
# usage: clipboard_xvfb_test.sh DEMO
# Exits 77 (skipped) when Xvfb is missing; .ci/run installs it.
set -u
demo=$1
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "SKIP: needs Xvfb (Debian package xvfb)"
  exit 77
fi
tmp=$(mktemp -d)
n=121
while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 640x480x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
xpid=$!
i=0
while [ ! -e "/tmp/.X11-unix/X$n" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
export DISPLAY=":$n" TESMARIN_HOME="$tmp"
unset TESMARIN_NO_DISPLAY
"$demo" serve >"$tmp/serve.out" 2>&1 &
spid=$!
i=0
while ! grep -q READY "$tmp/serve.out" && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
"$demo" read >"$tmp/read.out" 2>&1 &
rpid=$!
i=0
while kill -0 "$spid" 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
rc=0
expect() {
  if ! grep -q "^$2\$" "$tmp/$1"; then
    echo "$1: no \"$2\""
    rc=1
  fi
}
# "Caf\xE9 \x80 5 \x97 ok" and "Gr\xFC\xDFe back" in hex
expect read.out "TEXT 436166e9208020352097206f6b"
expect read.out "PRIVATE no"
expect serve.out "LOST"
expect serve.out "GOT 4772fcdf65206261636b"
if [ $rc -ne 0 ]; then
  echo "--- serve"; cat "$tmp/serve.out"; echo "--- read"; cat "$tmp/read.out"
else
  echo "clipboard text crossed between programs both ways"
fi
kill "$spid" "$rpid" "$xpid" 2>/dev/null
wait 2>/dev/null
rm -rf "$tmp"
exit $rc
