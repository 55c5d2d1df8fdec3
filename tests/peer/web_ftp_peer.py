"""An FTP server that answers the way odd servers do, for the web client's
tests. Standard library only. Prints "LISTENING <port>" and serves one
client at a time on 127.0.0.1 until killed.

Options:
  --log FILE        appends every command line received
  --refuse-port     answers PORT with 500, so the client must use PASV; the
                    227 reply names an address that is not this server's
  --help-reply TEXT the lines of the HELP answer, separated by "|"
  --syst TEXT       the SYST answer line
  --listing FILE    what LIST sends
  --refuse-login    answers PASS with 530
  --drop-after-transfer  closes the control connection after each transfer,
                    as a server that ends idle sessions
  --timeout-after-transfer  the same, saying "421 Timeout." first, as
                    vsftpd does when an idle session's time runs out
  --exos            greets as an EXOS server, whose long reply lines end in
                    CR and one byte (no LF)
  --stall-retr      never answers RETR /stall.bin
  --stall-list      answers LIST with 150 and then nothing more: no data
                    comes, and what the client says next (QUIT too) goes
                    unanswered
  --huge-refusal    answers PASS with a 530 line of 1 MB
  --cut-pass        on the first connection answers PASS with part of a
                    530 line and nothing more, keeping the connection open
  --busy-once       on the first connection answers USER with 421 and
                    closes, as a server with too many users

  --long-reply WHERE  answers at WHERE (greeting, user or pass) with a
                    valid reply of 100 000 lines
  --cut WHERE       at WHERE (greeting, user, pass, port or retr) sends part
                    of a reply line and closes the connection

RETR /endless.bin sends data until the client goes (at most 96 MB).

Files: RETR /readme.txt, /data.zip (40000 bytes), /slow.bin (sent in
pieces) and /r\xe9sum\xe9.txt (its name in Latin-1, as the client's 1252 sends
it); any other RETR is 550, as for a folder.
"""

import argparse
import socket
import sys
import time

import lifeline

FILES = {
    "/readme.txt": b"read me\r\n",
    "/data.zip": bytes((i * 31 + 7) % 256 for i in range(40000)),
    "/slow.bin": bytes(range(256)) * 20,
    "/r\u00e9sum\u00e9.txt": "my r\u00e9sum\u00e9\r\n".encode("utf-8"),
}


def serve(conn, args, first):
    f = conn.makefile("rb")
    log = open(args.log, "a") if args.log else None

    def say(text):
        conn.sendall(text.encode("latin-1") + b"\r\n")

    def long_reply(code, final):
        lines = 100000
        conn.sendall(b"".join(("%d-line %d of %d\r\n" % (code, n, lines)).encode() for n in range(1, lines)))
        say("%d %s" % (code, final))

    def cut(where, text):
        if args.cut != where:
            return False
        conn.sendall(text.encode("latin-1"))
        conn.shutdown(socket.SHUT_RDWR)
        return True

    if cut("greeting", "220-Welcome to the te"):
        return
    if args.long_reply == "greeting":
        long_reply(220, "ready")
    elif args.exos:
        say("220 host FTP server (EXOS 5.1) ready")
    else:
        say("220-Welcome to the <b>test</b> & server")
        say("a continuation line without a code")
        say("220 ready")
    data_target = None
    pasv_listener = None
    silent = False
    while True:
        line = f.readline()
        if not line:
            break
        text = line.decode("latin-1").rstrip("\r\n")
        if log:
            log.write(text + "\n")
            log.flush()
        verb, _, arg = text.partition(" ")
        verb = verb.upper()
        if silent:
            continue
        if cut(verb.lower(), "%s-the reply to %s is cut in the mid" % ({"USER": 331, "PASS": 230, "PORT": 200,
                                                                          "RETR": 150}.get(verb, 500), verb)):
            break
        if verb == "LIST" and args.stall_list:
            say("150 here it comes")
            silent = True
        elif verb == "USER" and args.long_reply == "user":
            long_reply(331, "password please")
        elif verb == "PASS" and args.long_reply == "pass":
            long_reply(230, "logged in")
        elif verb == "USER" and args.busy_once and first:
            say("421 Too many users, try later")
            break
        elif verb == "PASS" and args.cut_pass and first:
            conn.sendall(b"530 Login incorrect, too many us")
        elif verb == "USER":
            if args.exos:
                conn.sendall(b"331-" + b"x" * 90 + b"\r@")
                conn.settimeout(5)
            say("331 password please")
        elif verb == "PASS":
            if args.huge_refusal:
                say("530 " + "x" * (1 << 20))
            else:
                say("530 not you" if args.refuse_login else "230 logged in")
        elif verb == "SYST":
            say(args.syst)
        elif verb == "HELP":
            lines = args.help_reply.split("|")
            for l in lines:
                say(l)
        elif verb == "TYPE":
            say("200 type set")
        elif verb == "PORT":
            if args.refuse_port:
                say("500 PORT not allowed")
                continue
            n = [int(x) for x in arg.split(",")]
            data_target = ("%d.%d.%d.%d" % tuple(n[:4]), n[4] * 256 + n[5])
            say("200 PORT ok")
        elif verb == "PASV":
            pasv_listener = socket.socket()
            pasv_listener.bind(("127.0.0.1", 0))
            pasv_listener.listen(1)
            p = pasv_listener.getsockname()[1]
            say("227 Entering Passive Mode (10,255,255,1,%d,%d)" % (p // 256, p % 256))
        elif verb == "RETR" and arg == "/stall.bin" and args.stall_retr:
            continue
        elif verb == "RETR" and arg == "/endless.bin":
            say("150 here it comes")
            d = socket.create_connection(data_target) if not pasv_listener else pasv_listener.accept()[0]
            block = bytes(range(256)) * 256
            try:
                for _ in range(96 * 1024 * 1024 // len(block)):
                    d.sendall(block)
            except OSError:
                pass
            d.close()
            say("226 done")
        elif verb in ("RETR", "LIST"):
            if verb == "RETR" and arg not in FILES:
                say("550 Failed to open file.")
                continue
            body = FILES[arg] if verb == "RETR" else open(args.listing, "rb").read()
            say("150 here it comes")
            if pasv_listener:
                d, _ = pasv_listener.accept()
                pasv_listener.close()
                pasv_listener = None
            else:
                d = socket.create_connection(data_target)
            if arg == "/slow.bin":
                for i in range(0, len(body), 512):
                    d.sendall(body[i:i + 512])
                    time.sleep(0.01)
            else:
                d.sendall(body)
            d.close()
            say("226 done")
            if args.timeout_after_transfer:
                say("421 Timeout.")
            if args.drop_after_transfer or args.timeout_after_transfer:
                break
        elif verb == "QUIT":
            say("221 bye")
            break
        else:
            say("502 not implemented")
    conn.close()
    if log:
        log.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--log")
    ap.add_argument("--refuse-port", action="store_true")
    ap.add_argument("--refuse-login", action="store_true")
    ap.add_argument("--drop-after-transfer", action="store_true")
    ap.add_argument("--timeout-after-transfer", action="store_true")
    ap.add_argument("--exos", action="store_true")
    ap.add_argument("--stall-retr", action="store_true")
    ap.add_argument("--stall-list", action="store_true")
    ap.add_argument("--huge-refusal", action="store_true")
    ap.add_argument("--cut-pass", action="store_true")
    ap.add_argument("--busy-once", action="store_true")
    ap.add_argument("--long-reply", choices=("greeting", "user", "pass"))
    ap.add_argument("--cut", choices=("greeting", "user", "pass", "port", "retr"))
    ap.add_argument("--help-reply", default="214-The following commands are recognized|214 Help OK.")
    ap.add_argument("--syst", default="215 UNIX Type: L8")
    ap.add_argument("--listing", default="/dev/null")
    args = ap.parse_args()
    lifeline.end_with_parent()
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(5)
    print("LISTENING %d" % s.getsockname()[1], flush=True)
    first = True
    while True:
        conn, _ = s.accept()
        try:
            serve(conn, args, first)
        except OSError:
            pass
        conn.close()
        first = False


if __name__ == "__main__":
    sys.exit(main())
