#!/bin/sh
# A dialog with each control kind on a virtual X server: a screenshot whose
# pixels show the 3-D look, then text typed with xdotool into the edit,
# which must arrive as WM_CHAR and end in the control.
# usage: xvfb_dialog_test.sh DEMO
# Exits 77 (skipped) when Xvfb, xwd or xdotool is missing; .ci/run installs them.
set -u
demo=$1
for tool in xdotool python3; do
  if ! command -v $tool >/dev/null 2>&1; then
    echo "SKIP: needs $tool (Debian packages xvfb, x11-apps, xdotool)"
    exit 77
  fi
done
. "$(dirname "$0")/../../support/xvfb.sh"
XVFB_FIRST_DISPLAY=131 xvfb_start
xvfb_run_demo "$demo"
tmp=$XVFB_TMP
dpid=$DEMO_PID
rc=1
if grep -q READY "$tmp/demo.out"; then
  set -- $(grep READY "$tmp/demo.out")
  ex=$2 ey=$3 dx=$4 dy=$5
  sleep 0.5
  xwd -root -silent -display "$XVFB_DISPLAY" >"$tmp/shot.xwd"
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
  DISPLAY="$XVFB_DISPLAY" xdotool mousemove "$((ex + 5))" "$((ey + 3))" click 1
  sleep 0.3
  DISPLAY="$XVFB_DISPLAY" xdotool type --delay 60 "tesmarin"
  sleep 0.3
  DISPLAY="$XVFB_DISPLAY" xdotool key Return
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
xvfb_stop
exit $rc
