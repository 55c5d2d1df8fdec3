#!/bin/sh
# A dialog with each control kind on a virtual X server: a screenshot whose
# pixels show the 3-D look, then text typed with xdotool into the edit,
# which must arrive as WM_CHAR and end in the control.
# usage: xvfb_dialog_test.sh DEMO
# Exits 77 (skipped) when Xvfb, xwd or xdotool is missing; .ci/run installs them.
set -u
demo=$1
for tool in Xvfb xwd xdotool python3; do
  if ! command -v $tool >/dev/null 2>&1; then
    echo "SKIP: needs $tool (Debian packages xvfb, x11-apps, xdotool)"
    exit 77
  fi
done
tmp=$(mktemp -d)
n=131
while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 800x600x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
xpid=$!
i=0
while [ ! -e "/tmp/.X11-unix/X$n" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
env -u TESMARIN_NO_DISPLAY DISPLAY=":$n" TESMARIN_HOME="$tmp" "$demo" >"$tmp/demo.out" 2>&1 &
dpid=$!
i=0
while ! grep -q READY "$tmp/demo.out" && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
rc=1
if grep -q READY "$tmp/demo.out"; then
  set -- $(grep READY "$tmp/demo.out")
  ex=$2 ey=$3 dx=$4 dy=$5
  sleep 0.5
  xwd -root -silent -display ":$n" >"$tmp/shot.xwd"
  python3 - "$tmp/shot.xwd" "$ex" "$ey" "$dx" "$dy" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
f = struct.unpack(">25I", data[:100])
hs, bpp, bpl, ncol, order = f[0], f[11], f[12], f[19], f[7]
start = hs + ncol * 12
def px(x, y):
    off = start + y * bpl + x * (bpp // 8)
    v = int.from_bytes(data[off:off + bpp // 8], "little" if order == 0 else "big")
    return (v >> 16) & 255, (v >> 8) & 255, v & 255
ex, ey, dx, dy = (int(a) for a in sys.argv[2:6])
bad = []
if px(dx + 3, dy + 3) != (192, 192, 192): bad.append("dialog face %s" % (px(dx + 3, dy + 3),))
if px(ex + 1, ey + 1) != (255, 255, 255): bad.append("edit background %s" % (px(ex + 1, ey + 1),))
if bad:
    print("screenshot: " + ", ".join(bad)); sys.exit(1)
print("screenshot: the dialog's face and the edit show")
PY
  rc=$?
  DISPLAY=":$n" xdotool mousemove "$((ex + 5))" "$((ey + 3))" click 1
  sleep 0.3
  DISPLAY=":$n" xdotool type --delay 60 "tesmarin"
  sleep 0.3
  DISPLAY=":$n" xdotool key Return
  i=0
  while kill -0 "$dpid" 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
  for c in t e s m a r i n; do
    grep -q "^CHAR $c\$" "$tmp/demo.out" || { echo "typing: no WM_CHAR $c"; rc=1; }
  done
  if grep -q "^TEXT tesmarin\$" "$tmp/demo.out"; then
    echo "typing: the keys arrived as WM_CHAR and the edit holds the text"
  else
    echo "typing: the edit does not hold the typed text"
    cat "$tmp/demo.out"
    rc=1
  fi
else
  echo "the demo did not get its dialog up:"
  cat "$tmp/demo.out" "$tmp/xvfb.log"
fi
kill "$dpid" "$xpid" 2>/dev/null
wait 2>/dev/null
rm -rf "$tmp"
exit $rc
