#!/bin/sh
# The web view's form on a virtual X server, typed into by xdotool: the
# page comes from the recorder over HTTP; the text, password, check box,
# radio button, selection and text area are filled and the form is sent by
# a click on its button (POST). Then the view goes back to the page and a
# text field of the second form is sent by Enter (GET). The recorder must
# have exactly the expected request lines, bodies, Content-Length and
# Referer.
# usage: xvfb_webform_test.sh DEMO RECORDER
set -u
here=$(dirname "$0")
. "$here/../support/xvfb.sh"
demo=$1
recorder=$2
if ! command -v python3 >/dev/null 2>&1 || ! command -v xdotool >/dev/null 2>&1; then
  echo "SKIP: needs python3 and xdotool"
  exit 77
fi
XVFB_FIRST_DISPLAY=450 XVFB_SCREEN=800x600x24 xvfb_start
python3 "$recorder" "$XVFB_TMP/requests.log" >"$XVFB_TMP/recorder.out" 2>&1 &
rpid=$!
i=0
while ! grep -q LISTENING "$XVFB_TMP/recorder.out" && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
port=$(sed -n 's/^LISTENING \([0-9]*\).*/\1/p' "$XVFB_TMP/recorder.out")
rc=1
shot_failed=0
field() { grep "^FIELD $1 " "$XVFB_TMP/demo.out" | tail -n 1; }
click_field() {
  set -- $(field "$1")
  xdotool mousemove --sync $(($4 + 5)) $(($5 + $7 / 2)) click 1
  sleep 0.2
}
if [ -z "$port" ]; then
  echo "the recorder did not start"
else
  xvfb_run_demo "$demo" "http://127.0.0.1:$port/form"
  if [ -n "$READY_LINE" ]; then
    export DISPLAY="$XVFB_DISPLAY"
    # The page as drawn: the link blue and underlined, the rule black over
    # white 20 pixels down, the background the colour of button faces.
    sleep 0.3
    xwd -root -silent -display "$XVFB_DISPLAY" >"$XVFB_TMP/shot.xwd"
    python3 - "$XVFB_TMP/shot.xwd" "$XVFB_TMP/demo.out" "$here/../platform/ui" <<'PY' || shot_failed=1
import sys
sys.path.insert(0, sys.argv[3])
from xwd_check import read_xwd
width, height, pixel = read_xwd(sys.argv[1])
marks = {}
for line in open(sys.argv[2]):
    parts = line.split()
    if parts and parts[0] in ("LINK", "RULE"):
        marks[parts[0]] = [int(v) for v in parts[1:]]
x, y, w, h = marks["LINK"]
blue = sum(1 for yy in range(y, y + h) for xx in range(x, x + w) if pixel(xx, yy) == (0, 0, 255))
rows = [yy for yy in range(y, y + h) if sum(1 for xx in range(x, x + w) if pixel(xx, yy) == (0, 0, 255)) >= w * 9 // 10]
rx, ry, rw = marks["RULE"]
problems = []
if blue < 40 or not rows:
    problems.append("link: %d blue pixels, underline rows %s" % (blue, rows))
for xx in (rx, rx + rw // 2, rx + rw - 1):
    if pixel(xx, ry + 20) != (0, 0, 0) or pixel(xx, ry + 21) != (255, 255, 255):
        problems.append("rule at %d: %s %s" % (xx, pixel(xx, ry + 20), pixel(xx, ry + 21)))
if pixel(rx + rw // 2, ry + 10) != (192, 192, 192):
    problems.append("background %s" % (pixel(rx + rw // 2, ry + 10),))
print("\n".join(problems) if problems else "the page's link, rule and background look as drawn headless")
sys.exit(1 if problems else 0)
PY
    # Fields in page order: 0 who, 1 pw, 2 agree, 3 small, 4 large,
    # 5 colour, 6 note, 7 Send, 8 q.
    click_field 0; xdotool type --delay 20 "Ann Lee&Co"
    click_field 1; xdotool type --delay 20 "s3cret"
    click_field 2
    click_field 4
    click_field 5; xdotool key --delay 50 Down Return; sleep 0.2
    click_field 6; xdotool type --delay 20 "one"; xdotool key Return; xdotool type --delay 20 "two"
    click_field 7
    sleep 1
    touch "$XVFB_TMP/back"
    i=0
    while ! grep -q '^AGAIN' "$XVFB_TMP/demo.out" && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
    click_field 8; xdotool type --delay 20 "a b?"; xdotool key Return
    sleep 1
    python3 - "$XVFB_TMP/requests.log" "$port" <<'PY'
import json, sys
log, port = sys.argv[1], sys.argv[2]
entries = [json.loads(l) for l in open(log)]
lines = [e["line"] for e in entries]
expected_body = "who=Ann+Lee%26Co&pw=s3cret&agree=yes&colour=green&note=one%0d%0atwo&size=large"
ok = True
posts = [e for e in entries if e["line"].startswith("POST ")]
gets = [e for e in entries if e["line"].startswith("GET /get")]
forms = [e for e in entries if e["line"].startswith("GET /form")]
def fail(text):
    global ok
    ok = False
    print(text)
if len(forms) != 1:
    fail("the form page was fetched %d times (going back must use the cache)" % len(forms))
if len(posts) != 1:
    fail("expected one POST, got %s" % lines)
else:
    p = posts[0]
    h = {k.lower(): v for k, v in p["headers"].items()}
    if p["line"] != "POST /post HTTP/1.0":
        fail("POST line: %r" % p["line"])
    if p["body"] != expected_body:
        fail("POST body: %r, expected %r" % (p["body"], expected_body))
    if h.get("content-length") != str(len(expected_body)):
        fail("Content-Length: %r" % h.get("content-length"))
    if h.get("referer") != "http://127.0.0.1:%s/form" % port:
        fail("Referer: %r" % h.get("referer"))
if len(gets) != 1 or gets[0]["line"] != "GET /get?q=a+b%3f HTTP/1.0":
    fail("GET by Enter: %s" % [g["line"] for g in gets])
if ok:
    print("the form went by POST and by GET with exactly the expected requests")
sys.exit(0 if ok else 1)
PY
    rc=$?
    if [ $shot_failed -ne 0 ]; then rc=1; fi
    if [ -n "${TESMARIN_SHOT_DIR:-}" ]; then cp "$XVFB_TMP/shot.xwd" "$TESMARIN_SHOT_DIR/webform.xwd"; fi
    if [ $rc -ne 0 ]; then cat "$XVFB_TMP/demo.out"; cat "$XVFB_TMP/requests.log"; fi
  fi
fi
kill "$rpid" 2>/dev/null
xvfb_stop
exit $rc
