"""A gopher server that answers the way odd servers do, for the web client's
tests. Standard library only. Prints "LISTENING <port>" and serves on
127.0.0.1 until killed. The request line of every connection is answered by
selector:

  (empty)      a menu with good lines, lines without tabs, an empty line,
               markup in display texts and fields, odd selector bytes
  /about.txt   a text document of 20 lines, with markup, ended by "."
  /empty       nothing at all
  /junk        a menu of nothing but lines without tabs
  /nodot       a menu that ends without its "." line
  find<TAB>kw  a search answer: one entry whose display text is the keywords
  /pic.gif     a small GIF-like picture
  /pic.jpg     a JFIF picture
  /short       3 bytes where a picture should be
  /endless.txt a text document sent as fast as it is taken, up to 128 MB
  /stall       nothing, the connection held open until the client goes
  /file.bin    50000 bytes
"""

import socketserver
import sys
import threading
import time

import lifeline

MENU = (
    b"0About this server\t/about.txt\tHOST\tPORT\r\n"
    b"no tabs on this line\r\n"
    b"\r\n"
    b"1<b>Bold</b> & co\t/sub dir/\xe9\tHOST\tPORT\t+\r\n"
    b"9A file\t/file.bin\t\"><script>x</script>\tPORT\r\n"
    b"7Search\tfind\tHOST\tPORT\r\n"
    b".\r\n"
    b"0after the end\t/x\tHOST\tPORT\r\n"
)


def binary_body():
    return bytes((i * 13 + 5) % 256 for i in range(50000))


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        data = b""
        self.request.settimeout(10)
        while b"\n" not in data:
            chunk = self.request.recv(1024)
            if not chunk:
                return
            data += chunk
        line = data.split(b"\r\n")[0].split(b"\n")[0]
        port = str(self.server.server_address[1]).encode()
        out = b""
        if line == b"":
            out = MENU.replace(b"HOST", b"127.0.0.1").replace(b"PORT", port)
        elif line == b"/about.txt":
            out = b"".join(b"line %d <i>x</i>\r\n" % i for i in range(1, 21)) + b".\r\n"
        elif line == b"/empty":
            out = b""
        elif line == b"/junk":
            out = b"just text\r\nmore text\r\n.\r\n"
        elif line == b"/nodot":
            out = b"0Only\t/only\t127.0.0.1\t" + port + b"\r\n"
        elif line.startswith(b"find\t"):
            out = b"0Result " + line[5:] + b"\t/r\t127.0.0.1\t" + port + b"\r\n.\r\n"
        elif line == b"/pic.gif":
            out = b"GIF89a" + bytes(range(40))
        elif line == b"/pic.jpg":
            out = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00" + bytes(range(100))
        elif line == b"/short":
            out = b"GIF"
        elif line == b"/file.bin":
            out = binary_body()
        elif line == b"/stall":
            try:
                while self.request.recv(4096):
                    pass
            except OSError:
                pass
        elif line == b"/endless.txt":
            block = b"more and more text\r\n" * 3000
            try:
                for _ in range(128 * 1024 * 1024 // len(block)):
                    self.request.sendall(block)
            except OSError:
                pass
        try:
            self.request.sendall(out)
        except OSError:
            pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    lifeline.end_with_parent()
    server = Server(("127.0.0.1", 0), Handler)
    print("LISTENING %d" % server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        while True:
            time.sleep(3600)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
