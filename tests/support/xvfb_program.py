"""What the display tests that drive a program with xdotool share: a
virtual X server, and a program whose standard output tells what it shows,
read line by line."""

import ctypes
import ctypes.util
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

SANITIZER = re.compile(r"ERROR: AddressSanitizer|runtime error:|ERROR: LeakSanitizer")


class Failure(Exception):
    pass


def output_lines(path):
    """The lines a program wrote to the file at path so far. The program
    writes its texts in its code page, Windows-1252; a byte that page leaves
    undefined reads as U+FFFD rather than failing the test."""
    with open(path, encoding="cp1252", errors="replace") as f:
        return f.read().splitlines()


# Bounds of their own for the display tests, under ctest's: a case that
# waits for something that never comes is stopped here, while there is still
# time to tell what the screen showed. One case of a table; a whole test
# run by run_program_test; a whole test that starts its X servers itself.
CASE_SECONDS = 180
PROGRAM_TEST_SECONDS = 240
WHOLE_TEST_SECONDS = 270

# How long the double holds back a reply that the program must answer the
# user before: the clicks and keys of a step, the window's going and the
# program's answer take seconds on a loaded machine, and an answer that comes
# after the reply tells nothing. Such a test's wait time (Timeout) stays
# above it, so that the held line is not taken for a silent server.
HELD_REPLY_MS = 15000

# The programs started and not yet stopped (XProgram), and the X servers of
# this test with their display names: what an overrun reports and ends.
_programs = []
_xservers = []
_lock = threading.Lock()
_whole_bound = None


def windows_shown(display):
    """The visible windows of the display, one line each: id, geometry and
    name."""
    said = []
    try:
        for wid in run_xdotool(display, ["search", "--onlyvisible", "--name", ""], 1).split():
            geometry = run_xdotool(display, ["getwindowgeometry", wid], 1)
            where = re.search(r"Position: (\S+).*Geometry: (\S+)", geometry.replace("\n", " "))
            name = run_xdotool(display, ["getwindowname", wid], 1)
            said.append("%s %s %r" % (wid, " ".join(where.groups()) if where else "?", name))
    except Failure as e:
        said.append("(xdotool: %s)" % e)
    return said


def screenshot(display, what):
    """The screen of the display saved where it outlives the test's own
    folder: the file's path, or why there is none."""
    where = os.environ.get("TESMARIN_SHOT_DIR") or tempfile.gettempdir()
    path = os.path.join(where, "overrun-%s-%s-%d.xwd" % (re.sub(r"\W", "", what)[:40], display.strip(":"),
                                                         time.time_ns()))
    try:
        with open(path, "wb") as f:
            subprocess.run(["xwd", "-root", "-silent", "-display", display], stdout=f, check=True, timeout=30)
    except (OSError, subprocess.SubprocessError) as e:
        return "no screenshot (%s)" % e
    return path


def overrun(display, what, seconds):
    """Tells what the screen of the display (every display of the test when
    None) shows as what ran past its bound of seconds, and kills the
    programs on it, so that the waits of the case end: the report's text."""
    with _lock:
        displays = [d for _, d in _xservers] if display is None else [display]
        programs = [p for p in _programs if p.proc is not None and p.proc.poll() is None
                    and (display is None or getattr(p, "display", display) == display)]
    lines = ["%s ran past its bound of %d s" % (what, seconds)]
    for d in displays:
        lines.append("the screen of %s shows:" % d)
        lines += ["  " + w for w in windows_shown(d)]
        lines.append("  screenshot: %s" % screenshot(d, what))
    for p in programs:
        try:
            lines.append("the program on %s said last:" % getattr(p, "display", "?"))
            lines += ["  " + l for l in p.lines()[-15:]]
        except (OSError, ValueError):
            pass
        p.kill()
    text = "\n".join(lines)
    print(text, flush=True)
    return text


class Bound:
    """A time bound on a stretch of a test (with Bound(...) as b:); past it,
    overrun reports the screen and ends the programs. b.report is the
    report, or None while the stretch kept to its bound."""

    def __init__(self, seconds, display, what):
        self.seconds, self.display, self.what, self.report = seconds, display, what, None
        self.timer = threading.Timer(seconds, self.fire)
        self.timer.daemon = True

    def fire(self):
        self.report = overrun(self.display, self.what, self.seconds)

    def __enter__(self):
        self.timer.start()
        return self

    def __exit__(self, *exc):
        self.timer.cancel()
        return False

    def failed(self, failure):
        """The case's failure with the overrun said first."""
        if not self.report:
            return failure
        return self.report + ("\n" + failure if failure else "")


def _whole_test_overrun(seconds):
    """The test ran past its bound: the screens are told, the programs and
    the X servers killed, and the test fails."""
    overrun(None, "the test", seconds)
    with _lock:
        servers = [x for x, _ in _xservers]
    for x in servers:
        if x.poll() is None:
            x.kill()
    sys.stdout.flush()
    os._exit(1)


def start_xvfb(number, screen="1024x768x24", whole=WHOLE_TEST_SECONDS):
    """An X server on the first free display from number on: the process,
    its display name and the next number to try. Tests running side by side
    may look at the same number at once; the server that loses the race for
    the display's lock exits without telling its number, and the loser moves
    on to the next. The first call puts a bound of whole seconds on the
    whole test (None: the caller bounds its cases itself)."""
    global _whole_bound
    with _lock:
        if whole and _whole_bound is None:
            _whole_bound = threading.Timer(whole, _whole_test_overrun, (whole,))
            _whole_bound.daemon = True
            _whole_bound.start()
    for _ in range(50):
        while os.path.exists("/tmp/.X%d-lock" % number) or os.path.exists("/tmp/.X11-unix/X%d" % number):
            number += 1
        told, tell = os.pipe()
        x = subprocess.Popen(["Xvfb", ":%d" % number, "-displayfd", str(tell), "-screen", "0", screen,
                              "-nolisten", "tcp"],
                             pass_fds=(tell,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(tell)
        # The server writes its number once it takes connections; end of file
        # means it gave up.
        said = b""
        end = time.time() + 30
        while b"\n" not in said and time.time() < end:
            if not select.select([told], [], [], max(0.0, end - time.time()))[0]:
                break
            piece = os.read(told, 32)
            if not piece:
                break
            said += piece
        os.close(told)
        if said.strip() == str(number).encode():
            with _lock:
                _xservers.append((x, ":%d" % number))
            return x, ":%d" % number, number + 1
        if x.poll() is None:
            x.kill()
        x.wait()
        number += 1
    raise RuntimeError("no virtual X server would start")


class _X11:
    """The few calls of the X library that binding keys needs."""
    lib = None

    @classmethod
    def get(cls):
        if cls.lib is None:
            name = ctypes.util.find_library("X11")
            lib = ctypes.CDLL(name) if name else None
            if lib:
                lib.XOpenDisplay.restype = ctypes.c_void_p
                lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
                lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
                lib.XStringToKeysym.restype = ctypes.c_ulong
                lib.XStringToKeysym.argtypes = [ctypes.c_char_p]
                lib.XKeysymToKeycode.restype = ctypes.c_ubyte
                lib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
                lib.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                                 ctypes.POINTER(ctypes.c_int)]
                lib.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
                lib.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int,
                                                    ctypes.POINTER(ctypes.c_int)]
                lib.XFree.argtypes = [ctypes.c_void_p]
                lib.XConvertCase.argtypes = [ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                             ctypes.POINTER(ctypes.c_ulong)]
                lib.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                       ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
                lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
            cls.lib = lib or False
        return cls.lib or None


def keysym_of(c):
    """The keysym of a letter: Latin-1's own, any other the Unicode one."""
    return ord(c) if ord(c) <= 0xFF else 0x01000000 | ord(c)


def is_letter_beyond_ascii(sym):
    return 0xA0 <= sym <= 0xFF or 0x01000100 <= sym <= 0x0110FFFF


def keysyms_typed(args):
    """The keysyms outside ASCII that the xdotool command args would type:
    the letters of type's text, the keys named in key's."""
    if not args:
        return set()
    if args[0] == "type":
        return {keysym_of(c) for c in args[-1] if ord(c) >= 0xA0}
    if args[0] not in ("key", "keydown", "keyup"):
        return set()
    lib = _X11.get()
    syms = set()
    for arg in args[1:]:
        if arg.startswith("-"):
            continue
        for name in arg.split("+"):
            sym = lib.XStringToKeysym(name.encode()) if lib else 0
            if is_letter_beyond_ascii(sym):
                syms.add(sym)
    return syms


def bind_keys(display, args):
    """Gives each letter beyond ASCII that the xdotool command args type a
    key of its own on the display, for as long as the display lasts.
    xdotool lends a letter the keyboard has no key for a spare key only
    for the moment of the key event, and takes it back at once; a program
    that comes to the event later (on a loaded machine) reads the key's
    letter from the keyboard's map as it is by then, finds nothing and the
    letter is lost. A lowercase letter and its capital share a key, as on a
    keyboard; the lowest spare key stays free for what xdotool lends. (The
    keys are looked at each time: a virtual X server that its last client
    leaves starts again with the keyboard it began with.)"""
    wanted = keysyms_typed(args)
    lib = _X11.get()
    if not wanted or not lib:
        return
    dpy = lib.XOpenDisplay(display.encode())
    if not dpy:
        return
    try:
        wanted = {s for s in wanted if not lib.XKeysymToKeycode(dpy, s)}
        low, high, per = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
        lib.XDisplayKeycodes(dpy, ctypes.byref(low), ctypes.byref(high))
        count = high.value - low.value + 1
        syms = lib.XGetKeyboardMapping(dpy, low.value, count, ctypes.byref(per))
        spare = [low.value + i for i in range(count) if not any(syms[i * per.value + j] for j in range(per.value))]
        lib.XFree(syms)
        spare = spare[1:]
        for sym in sorted(wanted):
            lower, upper = ctypes.c_ulong(), ctypes.c_ulong()
            lib.XConvertCase(sym, ctypes.byref(lower), ctypes.byref(upper))
            if lib.XKeysymToKeycode(dpy, lower.value) or lib.XKeysymToKeycode(dpy, upper.value):
                continue
            if not spare:
                break
            pair = (ctypes.c_ulong * 2)(lower.value, upper.value)
            lib.XChangeKeyboardMapping(dpy, spare.pop(), 2, pair, 1)
            lib.XSync(dpy, 0)
    finally:
        lib.XCloseDisplay(dpy)


# How long one run of xdotool may take. On a loaded machine the virtual X
# server and xdotool itself get little time: the bound is for a hang, not
# for speed.
XDOTOOL_SECONDS = 60
# The commands that may be run again when a run of them took too long: they
# only ask, or put the pointer or the keyboard where a second run puts them
# again. A key, a click or typed text must never come twice.
REPEATABLE = {"search", "getwindowfocus", "getwindowname", "getwindowgeometry", "getwindowpid",
              "getmouselocation", "getactivewindow", "mousemove", "windowfocus", "windowmove",
              "windowsize", "windowraise", "windowmap"}
# Every word that begins a command in a chain.
COMMANDS = REPEATABLE | {"click", "mousedown", "mouseup", "mousemove_relative", "key", "keydown", "keyup",
                         "type", "sleep", "windowactivate", "windowunmap", "windowkill", "windowminimize",
                         "set_window", "behave", "selectwindow", "set_desktop", "get_desktop"}
# Options of mousemove that take a value.
MOUSEMOVE_VALUES = {"--window", "-w", "--screen", "--delay"}


def split_mousemove(args):
    """A chain that begins with mousemove, as the move and what follows it
    (a click, say), so that the move alone may be tried again; other chains
    whole, with nothing after them."""
    if not args or args[0] != "mousemove":
        return list(args), []
    i = 1
    while i < len(args):
        if args[i] in MOUSEMOVE_VALUES:
            i += 2
        elif args[i] in COMMANDS:
            return list(args[:i]), list(args[i:])
        else:
            i += 1
    return list(args), []


def sync_needed(display, move):
    """The move (a mousemove command) as it should run: without --sync when
    the pointer already stands where it goes. xdotool's --sync waits for
    the pointer to leave where it was, which it never does then: the call
    would take 15 s, and longer than any bound on a loaded machine (a
    second click on the same spot)."""
    if "--sync" not in move or any(a in move for a in ("--window", "-w", "--polar", "-p", "--screen")):
        return move
    where = [a for a in move[1:] if not a.startswith("-")]
    if len(where) != 2 or not all(re.fullmatch(r"-?\d+", a) for a in where):
        return move
    at = dict(line.split("=", 1) for line in
              run_xdotool(display, ["getmouselocation", "--shell"], 3).splitlines() if "=" in line)
    if [at.get("X"), at.get("Y")] == where:
        return [a for a in move if a != "--sync"]
    return move


def run_xdotool(display, args, tries):
    """One xdotool command, tried up to tries times while a try takes
    longer than XDOTOOL_SECONDS: what it printed."""
    for attempt in range(tries):
        try:
            return subprocess.run(["xdotool"] + args, env=dict(os.environ, DISPLAY=display),
                                  capture_output=True, text=True, timeout=XDOTOOL_SECONDS).stdout.strip()
        except subprocess.TimeoutExpired:
            if attempt + 1 == tries:
                raise Failure("xdotool %s took more than %d s %d time(s) on %s"
                              % (" ".join(args), XDOTOOL_SECONDS, tries, display))
    return ""


def xdotool(display, *args):
    """Runs xdotool on the display, each letter it types on a key of its
    own (bind_keys): what it printed. A move of the pointer, or a chain of
    commands that only ask, is tried again when the loaded machine made a
    try run out of time; the click after a move runs once, after it. A
    move with --sync to where the pointer is does not wait (sync_needed)."""
    bind_keys(display, args)
    first, rest = split_mousemove(args)
    first = sync_needed(display, first)
    repeatable = not any(a in COMMANDS and a not in REPEATABLE for a in first)
    said = run_xdotool(display, first, 3 if repeatable else 1)
    if rest:
        said = run_xdotool(display, rest, 1)
    return said


def missing_tools(tools=("Xvfb", "xdotool", "xwd")):
    """A skip message when one of the tools is not installed, else None."""
    for tool in tools:
        if not shutil.which(tool):
            return "SKIP: needs %s (Debian packages xvfb, xdotool, x11-apps)" % tool
    return None


def chosen(cases, args):
    """The cases (tuples that begin with their name) that the command
    line's args choose: those named; with --part K/N the K-th of N parts,
    every N-th case from the K-th on, so that each part is a ctest case of
    its own with its own time bound; with neither, all. A name that is no
    case's, or a part that is no part, raises ValueError: a test run by a
    wrong name must not pass having run nothing."""
    args, names, part = list(args), [], None
    while args:
        arg = args.pop(0)
        if arg.startswith("--part"):
            given = arg.split("=", 1)[1] if "=" in arg else (args.pop(0) if args else "")
            k, _, n = given.partition("/")
            if not (k.isdigit() and n.isdigit() and 1 <= int(k) <= int(n)):
                raise ValueError("not a part: %r (--part K/N, 1 <= K <= N)" % given)
            part = (int(k), int(n))
        else:
            names.append(arg)
    unknown = set(names) - {c[0] for c in cases}
    if unknown:
        raise ValueError("no such case: %s" % ", ".join(sorted(unknown)))
    picked = [c for c in cases if c[0] in names] if names else list(cases)
    if part:
        picked = picked[part[0] - 1::part[1]]
    if not picked:
        raise ValueError("no case chosen")
    return picked


def run_table(cases, first_display, only, run, seconds=CASE_SECONDS):
    """Runs run(case, display) for each case that only chooses (names or
    --part, see chosen; all when empty) on one virtual X server, printing
    each outcome; run returns a failure text or None, each within seconds.
    The exit status: 1
    when a case failed, 2 when only chooses none."""
    try:
        cases = chosen(cases, only)
    except ValueError as e:
        print(e)
        return 2
    failures = []
    x, display, _ = start_xvfb(first_display, whole=None)
    try:
        for case in cases:
            started = time.time()
            with Bound(seconds, display, case[0]) as bound:
                failure = run(case, display)
            failure = bound.failed(failure)
            print("%s %s (%.0f s)" % ("FAIL" if failure else "ok  ", case[0], time.time() - started), flush=True)
            if failure:
                failures.append(failure)
    finally:
        x.send_signal(signal.SIGTERM)
        x.wait()
    for f in failures:
        print("\n" + f)
    return 1 if failures else 0


def unready(doc, argv, count):
    """Why a display test cannot run, as its exit status (2 with fewer than
    count arguments, after showing doc; 77 when a tool is missing), or
    None."""
    if len(argv) < count:
        print(doc)
        return 2
    skip = missing_tools()
    if skip:
        print(skip)
        return 77
    return None


def run_program_test(doc, argv, first_display, prefix, keep_variable, program, run, ok,
                     errors=(), error_lines=160):
    """The whole of a test that drives one program on one virtual X server:
    argv holds the test's own arguments (fewer than three shows doc), the
    program is program(demo, server, fixture, display, tmp) with the first
    three of them, and run(p) returns a failure text or None, or raises
    Failure; an exception of the types in
    errors fails the test with the program's last error_lines lines. A
    sanitizer report in the program's output fails it too. The exit status:
    0 passed, 1 failed, 2 bad arguments, 77 skipped."""
    status = unready(doc, argv, 3)
    if status is not None:
        return status
    tmp = tempfile.mkdtemp(prefix=prefix)
    x, display, _ = start_xvfb(first_display, whole=None)
    bound = Bound(PROGRAM_TEST_SECONDS, display, "the test")
    failure = None
    try:
        with bound:
            p = program(*argv[:3], display, tmp)
            try:
                failure = run(p)
            except Failure as e:
                failure = "%s; the program said last:\n  %s" % (e, "\n  ".join(p.lines()[-30:]))
            except errors as e:
                failure = "%r; the program said:\n  %s" % (e, "\n  ".join(p.lines()[-error_lines:]))
            finally:
                out = "\n".join(p.lines())
                p.stop()
    finally:
        x.send_signal(signal.SIGTERM)
        x.wait()
    failure = bound.failed(failure)
    if SANITIZER.search(out):
        failure = (failure + "\n" if failure else "") + "sanitizer report:\n" + out[-6000:]
    keep_or_remove(tmp, keep_variable)
    if failure:
        print("FAIL: " + failure)
        return 1
    print("ok: " + ok)
    return 0


def keep_or_remove(tmp, keep_variable):
    """A case's folder goes, unless the variable asks to keep it."""
    if os.environ.get(keep_variable):
        print("kept", tmp)
    else:
        shutil.rmtree(tmp, ignore_errors=True)


class XProgram:
    """The parts of a driven program every test needs. A subclass starts
    the program and sets out (its output file), proc, display, seen (the
    lines looked at) and, with a server double, control_port and server_port
    (the double's TCP port)."""

    poll_seconds = 0.1
    settle_seconds = 0.2

    @property
    def proc(self):
        return self.__dict__.get("_proc")

    @proc.setter
    def proc(self, value):
        # Whoever starts the program, an overrun finds it here.
        self.__dict__["_proc"] = value
        if value is not None:
            with _lock:
                if self not in _programs:
                    _programs.append(self)

    def start(self, demo, server, fixture, display, tmp, ini, server_args=(), env=None, args=(), relay=None):
        """The server double on free ports, its events in tmp/events, and the
        demo on the display against it, with a home of its own whose
        tesmarin.ini holds ini; env adds to the demo's environment, args
        to its command line. relay, when given, takes the double's port and
        returns the one the demo is to call (a proxy's in front of it)."""
        self.display, self.tmp, self.seen = display, tmp, 0
        self.home = os.path.join(tmp, "home")
        os.makedirs(self.home)
        with open(os.path.join(self.home, "tesmarin.ini"), "w") as f:
            f.write(ini)
        self.events = os.path.join(tmp, "events")
        self.server = subprocess.Popen(
            [sys.executable, server, "--port", "0", "--control-port", "0", "--fixture", fixture,
             "--events", self.events] + list(server_args),
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        ports = dict(self.server.stdout.readline().split() for _ in range(2))
        self.control_port, self.server_port = int(ports["CONTROL"]), int(ports["LISTENING"])
        demo_env = dict(os.environ, DISPLAY=display, TESMARIN_HOME=self.home, **(env or {}))
        demo_env.pop("TESMARIN_NO_DISPLAY", None)
        demo_env.setdefault("ASAN_OPTIONS", "detect_leaks=1")
        self.out = open(os.path.join(tmp, "program.out"), "w+")
        called = str(relay(self.server_port)) if relay else ports["LISTENING"]
        self.proc = subprocess.Popen([demo, called] + list(args), env=demo_env, stdout=self.out,
                                     stderr=subprocess.STDOUT)

    def start_beside(self, demo, port, display, tmp, ini):
        """The demo alone on the display, with a home of its own whose
        tesmarin.ini holds ini, against the server double another program
        started (its port): a second copy of the program."""
        self.display, self.tmp, self.seen, self.server = display, tmp, 0, None
        self.home = os.path.join(tmp, "home")
        os.makedirs(self.home)
        with open(os.path.join(self.home, "tesmarin.ini"), "w") as f:
            f.write(ini)
        env = dict(os.environ, DISPLAY=display, TESMARIN_HOME=self.home)
        env.pop("TESMARIN_NO_DISPLAY", None)
        env.setdefault("ASAN_OPTIONS", "detect_leaks=1")
        self.out = open(os.path.join(tmp, "program.out"), "w+")
        self.proc = subprocess.Popen([demo, str(port)], env=env, stdout=self.out, stderr=subprocess.STDOUT)

    def kill(self):
        """Ends the program and its double at once (an overrun), leaving the
        rest to stop."""
        for p in (getattr(self, "proc", None), getattr(self, "server", None)):
            if p is not None and p.poll() is None:
                p.kill()

    def stop(self):
        with _lock:
            if self in _programs:
                _programs.remove(self)
        for p in (self.proc, self.server):
            if p is not None and p.poll() is None:
                p.kill()
            if p is not None:
                p.wait()
        self.out.close()

    def lines(self):
        self.out.flush()
        return output_lines(self.out.name)

    def saw(self, line):
        """Each line wait_for passes over; a subclass may note some."""

    def wait_for(self, pattern, seconds):
        """The first line from the last one looked at on that matches."""
        end = time.time() + seconds
        while time.time() < end:
            got = self.lines()
            for i in range(self.seen, len(got)):
                self.saw(got[i])
                if re.search(pattern, got[i]):
                    self.seen = i + 1
                    return got[i]
            if self.proc.poll() is not None:
                break
            time.sleep(self.poll_seconds)
        return None

    def settle(self, seconds=1.5):
        """Reads what the program says until it has been quiet a while."""
        quiet_since = time.time()
        while time.time() - quiet_since < seconds:
            got = self.lines()
            if len(got) > self.seen:
                for line in got[self.seen:]:
                    self.saw(line)
                self.seen = len(got)
                quiet_since = time.time()
            time.sleep(self.poll_seconds)

    def latest(self, prefix):
        """The last line the program said that begins with prefix, or None."""
        for line in reversed(self.lines()):
            if line.startswith(prefix):
                return line
        return None

    def wait_until(self, condition, seconds, what):
        """Waits for condition() to hold, looking every poll_seconds: its
        value; a Failure that says what did not come and what the program
        said last when seconds pass, or the program ends, first. For a state
        the program tells in several lines whose order it does not fix (a
        list's rows and a box, say), where reading lines one after another
        may pass the one looked for."""
        end = time.time() + seconds
        while True:
            got = condition()
            if got:
                return got
            if time.time() >= end or self.proc.poll() is not None:
                raise Failure("%s; the program said last:\n  %s" % (what, "\n  ".join(self.lines()[-25:])))
            time.sleep(self.poll_seconds)

    def expect(self, pattern, seconds, what):
        """wait_for, or a Failure that says what did not come and what the
        program said last."""
        line = self.wait_for(pattern, seconds)
        if line is None:
            raise Failure("%s; the program said:\n  %s" % (what, "\n  ".join(self.lines()[-25:])))
        return line

    def shot(self, prefix="shot"):
        """The screen (read_xwd's width, height and pixel function); a copy
        goes to TESMARIN_SHOT_DIR when it is set."""
        from xwd_check import read_xwd
        path = os.path.join(self.tmp, "shot.xwd")
        with open(path, "wb") as f:
            subprocess.run(["xwd", "-root", "-silent", "-display", self.display], stdout=f, check=True)
        if os.environ.get("TESMARIN_SHOT_DIR"):
            shutil.copy(path, os.path.join(os.environ["TESMARIN_SHOT_DIR"], "%s-%d.xwd" % (prefix, time.time_ns())))
        return read_xwd(path)

    def xdo(self, *args):
        return xdotool(self.display, *args)

    def window_named(self, pattern, seconds=30):
        """The newest visible window whose name matches, once it shows."""
        end = time.time() + seconds
        while time.time() < end:
            ids = self.xdo("search", "--onlyvisible", "--name", pattern).split()
            if ids:
                return ids[-1]
            time.sleep(0.2)
        return None

    def window_gone(self, pattern, seconds=10):
        """True once no visible window's name matches."""
        end = time.time() + seconds
        while self.xdo("search", "--onlyvisible", "--name", pattern):
            if time.time() >= end:
                return False
            time.sleep(0.1)
        return True

    def focus(self, name, seconds=30):
        """Gives the keyboard to the topmost visible window whose title is
        name or begins with it (plain text: "Tesmarin" is the frame also as
        "Tesmarin - [Dorvel]"), and checks that it took: the keys that
        follow must not go to whatever had the focus. With no window
        manager, windowfocus is what sets it (windowactivate does nothing).
        Fails when no such window comes, or it does not take the focus,
        within seconds. True, for the callers that check."""
        # xdotool reads POSIX extended expressions.
        pattern = "^" + re.sub(r"([.\[\]()*+?{}|^$\\])", r"\\\1", name)
        end = time.time() + seconds
        wid, had = None, None
        while True:
            ids = self.xdo("search", "--onlyvisible", "--name", pattern).split()
            if ids:
                wid = ids[-1]
                self.xdo("windowfocus", "--sync", wid)
                had = self.xdo("getwindowfocus", "-f")
                if had == wid:
                    time.sleep(self.settle_seconds)
                    return True
            if time.time() >= end or (self.proc.poll() is not None):
                break
            time.sleep(0.2)
        if not wid:
            raise Failure("no window titled %r to give the keyboard to; the program said last:\n  %s"
                          % (name, "\n  ".join(self.lines()[-25:])))
        raise Failure("the window %r (%s) did not take the keyboard, which stays with %s (%r)"
                      % (name, wid, had, self.xdo("getwindowname", had) if had else ""))

    def control(self, line):
        # The double is a program too: on a loaded machine its answer may
        # take seconds.
        with socket.create_connection(("127.0.0.1", self.control_port), timeout=30) as s:
            s.sendall((line + "\n").encode())
            return s.makefile().readline().strip()

    def logon(self, user="Bob Jones", password="secret"):
        """Fills the Open Session dialog and presses Enter. Each field is
        reached by its label's letter; it may keep what an earlier try typed."""
        if not self.focus("Open Session"):
            raise Failure("no Open Session dialog to log on with")
        for key, text in (("alt+n", user), ("alt+p", password)):
            self.xdo("key", "--clearmodifiers", key)
            self.xdo("key", "End")
            self.xdo("key", "--repeat", "20", "--delay", "5", "BackSpace")
            self.xdo("type", "--delay", "15", text)
        self.xdo("key", "Return")

    def box_on_screen(self, frame_size="768x576", seconds=10):
        """Fails unless the newest box of the program (a window titled
        "Tesmarin" that is not the frame, of frame_size) is on the screen:
        its face colour fills most of its lower half. A loaded machine maps
        and paints it late: the screen is looked at again for seconds."""
        end = time.time() + seconds
        while True:
            try:
                return self._box_shown(frame_size)
            except Failure:
                if time.time() >= end:
                    raise
            time.sleep(0.3)

    def _box_shown(self, frame_size):
        boxes = [w for w in self.xdo("search", "--onlyvisible", "--name", "^Tesmarin$").split()
                 if frame_size not in self.xdo("getwindowgeometry", w)]
        if not boxes:
            raise Failure("no box on the screen: %r" % self.lines()[-3:])
        geometry = self.xdo("getwindowgeometry", boxes[-1])
        x, y = map(int, re.search(r"Position: (-?\d+),(-?\d+)", geometry).groups())
        w, h = map(int, re.search(r"Geometry: (\d+)x(\d+)", geometry).groups())
        _, _, pixel = self.shot("box")
        points = [(i, j) for i in range(x + 8, x + w - 8, 4) for j in range(y + h // 2, y + h - 8, 4)]
        face = sum(1 for i, j in points if pixel(i, j) == (192, 192, 192))
        if face < len(points) // 2:
            raise Failure("the box at %d,%d is not on the screen (%d of %d pixels show its face)"
                          % (x, y, face, len(points)))

    def answer_boxes(self, seconds, then=4):
        """Answers every box ("BOX " lines) that comes within seconds, and
        each further one within then seconds of the last, with Return; their
        texts. The waits end early when the program ends."""
        texts = []
        while True:
            line = self.wait_for(r"^BOX ", seconds)
            if not line:
                return texts
            texts.append(line[4:])
            time.sleep(0.3)
            self.xdo("key", "Return")
            seconds = then

    def exit_cleanly(self):
        """Alt+F4 on the frame, every question answered: the program must end
        with status 0 and no sanitizer report."""
        time.sleep(0.5)
        self.focus("Tesmarin")
        self.xdo("key", "alt+F4")
        # A loaded machine may take seconds to bring the closing question,
        # and a sanitizer's leak check more to end the program.
        self.answer_boxes(30)
        self.ended(60, "Alt+F4 was given and every question answered")

    def ended(self, seconds, what):
        """The program ends within seconds, with status 0 and no sanitizer
        report."""
        try:
            code = self.proc.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end once %s; it said last:\n  %s"
                          % (what, "\n  ".join(self.lines()[-25:])))
        out = "\n".join(self.lines())
        if SANITIZER.search(out):
            raise Failure("sanitizer report:\n" + out[-6000:])
        if code != 0:
            raise Failure("exit status %d:\n%s" % (code, out[-3000:]))
