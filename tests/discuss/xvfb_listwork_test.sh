#!/bin/sh
# The message list driven from outside on a virtual X server, logged on to
# the server double as Bob Jones: a right click on "Lunch" shows its menu
# (screenshot), Ctrl+K marks it at the server, Ctrl+C puts its text on the
# display's clipboard, Delete on "Books" asks, then request 4 arrives, and
# Bob's own "Lunch" dragged onto the folder "Plans" asks, then request 43
# arrives; File > Print writes a PDF holding the rows; File > Send As Mail
# on "Books" hands the recording mail command its title, text and file.
# usage: xvfb_listwork_test.sh DEMO SERVER FIXTURE
set -u
here=$(dirname "$0")
. "$here/../support/xvfb.sh"
demo=$1
server=$2
fixture=$3
xvfb_need python3 xdotool xclip
XVFB_FIRST_DISPLAY=410 XVFB_SCREEN=1024x768x24 xvfb_start
# The mail command records what it is handed.
printf '#!/bin/sh\ncp "$1" "%s/mailed.eml"\n' "$XVFB_TMP" >"$XVFB_TMP/mailer"
chmod 700 "$XVFB_TMP/mailer"
printf '[Mail]\nCommand=%s/mailer\n' "$XVFB_TMP" >"$XVFB_TMP/tesmarin.ini"
xvfb_start_double "$server" "$fixture"
rc=0
fail() {
  echo "FAIL: $*"
  rc=1
}
# Waits up to 5 s for a line of the events file that holds every word given.
wait_event() {
  i=0
  while [ $i -lt 50 ]; do
    line=$(grep -F "$1" "$XVFB_TMP/events" 2>/dev/null | grep -F "$2" | head -1)
    [ -n "$line" ] && return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}
# The point 40 pixels into the row of the item.
row_point() {
  sed -n "s/^ROW $1 \([0-9-]*\) \([0-9-]*\) [0-9-]* \([0-9-]*\)$/\1 \2 \3/p" "$XVFB_TMP/demo.out" |
    awk '{ printf "%d %d", $1 + 40, int(($2 + $3) / 2) }'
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
    lunch=$(row_point 210)
    books=$(row_point 240)
    if [ -z "$lunch" ] || [ -z "$books" ]; then
      fail "no rows for Lunch and Books"
      cat "$XVFB_TMP/demo.out"
    else
      # shellcheck disable=SC2086
      xdotool mousemove $lunch click 3
      sleep 0.5
      xwd -root -silent >"$XVFB_TMP/menu.xwd" || fail "no screenshot of the menu"
      if [ -n "${TESMARIN_SHOT_DIR:-}" ]; then cp "$XVFB_TMP/menu.xwd" "$TESMARIN_SHOT_DIR/listmenu.xwd"; fi
      xdotool key Escape
      sleep 0.3
      # shellcheck disable=SC2086
      xdotool mousemove $lunch click 1
      sleep 0.3
      xdotool key ctrl+k
      wait_event '"post"' '"kind": 6' || fail "Ctrl+K posted no mark"
      xdotool key ctrl+c
      sleep 0.5
      xclip -o -selection clipboard 2>/dev/null | grep -q "Who comes?" || fail "Ctrl+C gave no text of Lunch"
      # File > Send As Mail of Books, whose file comes down first.
      # shellcheck disable=SC2086
      xdotool mousemove $books click 1
      sleep 0.3
      xdotool key --clearmodifiers alt+f
      sleep 0.4
      xdotool key m
      i=0
      while [ ! -s "$XVFB_TMP/mailed.eml" ] && [ $i -lt 50 ]; do sleep 0.2; i=$((i + 1)); done
      python3 - "$XVFB_TMP/mailed.eml" <<'PY' || fail "Send As Mail did not hand over the title, the text and the file"
import email, sys
m = email.message_from_binary_file(open(sys.argv[1], "rb"))
parts = [p for p in m.walk() if not p.is_multipart()]
text = parts[0].get_payload(decode=True).decode() if parts else ""
files = [(p.get_filename(), len(p.get_payload(decode=True))) for p in parts[1:]]
ok = m["Subject"] == "Books" and "Reading list" in text and files == [("list.txt", 42)]
print("mail: %r %r %r" % (m["Subject"], text, files))
sys.exit(0 if ok else 1)
PY
      # shellcheck disable=SC2086
      xdotool mousemove $books click 1
      sleep 0.3
      xdotool key Delete
      wait_event '"delete"' '"id": 240' || fail "Delete sent no request 4 for Books"
      grep -q '^ASKED Are you sure you want to delete this message?' "$XVFB_TMP/demo.out" ||
        fail "Delete did not ask first"
      # Bob's own Lunch dragged by its icon onto the folder Plans.
      plans=$(row_point 230)
      ly=${lunch#* }
      xdotool mousemove 20 "$ly" mousedown 1
      sleep 0.2
      xdotool mousemove 60 $((ly + 12))
      sleep 0.2
      # shellcheck disable=SC2086
      xdotool mousemove $plans
      sleep 0.4
      xdotool mouseup 1
      wait_event '"move"' '"id": 210' || fail "the drag sent no request 43"
      wait_event '"move"' '"parent": 230' || fail "the drag did not move Lunch into Plans"
      grep -q '^ASKED Are you sure you want to move this item?' "$XVFB_TMP/demo.out" || fail "the drop did not ask"
      # File > Print of the entire section goes to the PDF printer.
      xdotool key ctrl+p
      i=0
      while [ ! -s "$XVFB_TMP/print.pdf" ] && [ $i -lt 50 ]; do sleep 0.2; i=$((i + 1)); done
      sleep 0.5
      if command -v pdftotext >/dev/null 2>&1; then
        pdftotext "$XVFB_TMP/print.pdf" - 2>/dev/null | grep -q "Welcome to the Dorvel" ||
          fail "the printed PDF holds no rows"
      fi
    fi
    if [ $rc -ne 0 ]; then
      cat "$XVFB_TMP/demo.out"
      grep -v '"request"' "$XVFB_TMP/events" 2>/dev/null | tail -20
    else
      echo "the list marked, copied and deleted as the keys asked"
    fi
  fi
fi
kill "$spid" 2>/dev/null
xvfb_stop
exit $rc
