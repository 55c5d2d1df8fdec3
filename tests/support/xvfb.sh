# Sourced by the display tests: starts a virtual X server on a free display
# and a program on it, and waits for the program's "READY" line.
#   xvfb_start            -> sets XVFB_DISPLAY, XVFB_TMP, XVFB_PID; exits 77
#                            (skipped) when Xvfb or xwd is missing; the search
#                            for a free display starts at XVFB_FIRST_DISPLAY,
#                            a number of each test's own so that tests run in
#                            parallel seldom try the same display
#   xvfb_run_demo PROG... -> sets DEMO_PID and READY_LINE ("" on failure)
#   xvfb_stop             -> ends the program and the server, removes XVFB_TMP
#   xvfb_need TOOL...     -> exits 77 (skipped) when a tool is missing
#   xvfb_start_double SERVER FIXTURE
#                         -> starts the server double on free ports, its
#                            events in $XVFB_TMP/events, its output in
#                            $XVFB_TMP/server.out; sets spid and port ("" when
#                            it did not start)
xvfb_start() {
  if ! command -v Xvfb >/dev/null 2>&1 || ! command -v xwd >/dev/null 2>&1; then
    echo "SKIP: needs Xvfb and xwd (Debian packages xvfb and x11-apps)"
    exit 77
  fi
  XVFB_TMP=$(mktemp -d)
  xvfb_claim "${XVFB_FIRST_DISPLAY:-121}" "${XVFB_SCREEN:-800x600x24}" "$XVFB_TMP"
}

# xvfb_claim FIRST SCREEN DIR: an X server on the first free display from
# FIRST on (its log in DIR); sets XVFB_DISPLAY and XVFB_PID. Tests side by
# side may try one number at once: the server that loses the display's lock
# exits without writing its number, and the search goes on past it.
xvfb_claim() {
  n=$1
  tries=0
  while [ $tries -lt 50 ]; do
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    : >"$3/display"
    Xvfb ":$n" -displayfd 3 -screen 0 "$2" -nolisten tcp 3>"$3/display" >"$3/xvfb.log" 2>&1 &
    XVFB_PID=$!
    i=0
    while [ ! -s "$3/display" ] && kill -0 "$XVFB_PID" 2>/dev/null && [ $i -lt 300 ]; do
      sleep 0.1
      i=$((i + 1))
    done
    if [ "$(cat "$3/display")" = "$n" ]; then
      XVFB_DISPLAY=":$n"
      return 0
    fi
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
    n=$((n + 1))
    tries=$((tries + 1))
  done
  XVFB_DISPLAY=":$n"
}

xvfb_run_demo() {
  env -u TESMARIN_NO_DISPLAY DISPLAY="$XVFB_DISPLAY" TESMARIN_HOME="$XVFB_TMP" "$@" >"$XVFB_TMP/demo.out" 2>&1 &
  DEMO_PID=$!
  i=0
  while ! grep -q READY "$XVFB_TMP/demo.out" && kill -0 "$DEMO_PID" 2>/dev/null && [ $i -lt 300 ]; do
    sleep 0.1
    i=$((i + 1))
  done
  READY_LINE=$(grep READY "$XVFB_TMP/demo.out")
  if [ -z "$READY_LINE" ]; then
    echo "the program did not get its window up:"
    cat "$XVFB_TMP/demo.out" "$XVFB_TMP/xvfb.log"
  fi
}

xvfb_stop() {
  kill "$DEMO_PID" "$XVFB_PID" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$XVFB_TMP"
}

xvfb_need() {
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "SKIP: needs $tool"
      exit 77
    fi
  done
}

xvfb_start_double() {
  python3 "$1" --port 0 --control-port 0 --fixture "$2" --events "$XVFB_TMP/events" >"$XVFB_TMP/server.out" 2>&1 &
  spid=$!
  i=0
  while ! grep -q LISTENING "$XVFB_TMP/server.out" && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
  port=$(sed -n 's/^LISTENING \([0-9]*\).*/\1/p' "$XVFB_TMP/server.out")
}
