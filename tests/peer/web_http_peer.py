"""A small HTTP/1.0 server that answers the way odd servers do, for the web
client's tests. Standard library only. Prints "LISTENING <port>" and serves
on 127.0.0.1 until killed.

Paths:
  /echo            200 text/plain, the request's own bytes as the body
  /noheader        a page with no status line and no header
  /lfonly          header lines ended by LF alone
  /charset         text/html with a charset parameter
  /loop/N          302 to /loop/N+1, without end
  /same            302 to itself
  /relative        302 to the relative address target.html
  /target.html     200 text/html
  /tofile          302 to a file: address
  /status/N        answer N with a small page
  /endless         a header that never ends
  /silence         answers nothing, keeps the connection open
  /cuthead         half a header line, then the close
  /split           a page written one byte at a time
  /binary.bin      100000 bytes of application/octet-stream
  /flood.html      text/html sent as fast as it is taken, up to 256 MB
  /flood.bin       application/octet-stream likewise
"""

import socket
import socketserver
import sys
import threading
import time

import lifeline

PAGE = b"<html><body>target page</body></html>"


def binary_body():
    return bytes((i * 7 + 3) % 256 for i in range(100000))


class Handler(socketserver.BaseRequestHandler):
    def read_request(self):
        data = b""
        self.request.settimeout(10)
        while b"\r\n\r\n" not in data and b"\n\n" not in data:
            chunk = self.request.recv(4096)
            if not chunk:
                break
            data += chunk
        # a POST body, when announced
        head, _, rest = data.partition(b"\r\n\r\n")
        for line in head.split(b"\r\n"):
            if line.lower().startswith(b"content-length:"):
                want = int(line.split(b":", 1)[1])
                while len(rest) < want:
                    chunk = self.request.recv(4096)
                    if not chunk:
                        break
                    rest += chunk
                    data += chunk
        return data

    def send(self, data):
        try:
            self.request.sendall(data)
        except OSError:
            pass

    def answer(self, code, ctype, body, extra=b""):
        self.send(b"HTTP/1.0 %d X\r\nContent-Type: %s\r\n%s\r\n" % (code, ctype, extra) + body)

    def handle(self):
        data = self.read_request()
        try:
            path = data.split(b" ")[1].decode("latin-1")
        except IndexError:
            return
        if path.startswith("http://"):
            path = "/" + path.split("/", 3)[3] if path.count("/") >= 3 else "/"
        if path == "/echo":
            self.answer(200, b"text/plain", data)
        elif path == "/noheader":
            self.send(b"<html><body>no header here</body></html>")
        elif path == "/lfonly":
            self.send(b"HTTP/1.0 200 OK\nContent-Type: text/html\n\n" + PAGE)
        elif path == "/charset":
            self.answer(200, b"text/html; charset=ISO-8859-1", PAGE)
        elif path.startswith("/loop/"):
            n = int(path[6:] or "0")
            self.answer(302, b"text/html", b"loop body %d" % n, b"Location: /loop/%d\r\n" % (n + 1))
        elif path == "/same":
            self.answer(302, b"text/html", b"same body", b"Location: /same\r\n")
        elif path == "/relative":
            self.answer(302, b"text/html", b"moved", b"Location: target.html\r\n")
        elif path == "/target.html":
            self.answer(200, b"text/html", PAGE)
        elif path == "/tofile":
            self.answer(302, b"text/html", b"refused redirect", b"Location: file:///etc/passwd\r\n")
        elif path.startswith("/status/"):
            self.answer(int(path[8:]), b"text/html", b"<p>error page</p>")
        elif path == "/endless":
            self.send(b"HTTP/1.0 200 OK\r\n")
            line = b"X-Filler: " + b"a" * 1000 + b"\r\n"
            try:
                for _ in range(10000):
                    self.request.sendall(line)
            except OSError:
                pass
        elif path == "/silence":
            time.sleep(30)
        elif path == "/cuthead":
            self.send(b"HTTP/1.0 200 OK\r\nContent-Ty")
        elif path == "/split":
            whole = b"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + PAGE
            for i in range(len(whole)):
                self.send(whole[i:i + 1])
                time.sleep(0.002)
        elif path in ("/flood.html", "/flood.bin"):
            html = path.endswith(".html")
            self.send(b"HTTP/1.0 200 OK\r\nContent-Type: %s\r\n\r\n" % (b"text/html" if html else b"application/octet-stream"))
            block = (b"<p>more and more text " * 3000) if html else bytes(range(256)) * 256
            try:
                for _ in range(256 * 1024 * 1024 // len(block)):
                    self.request.sendall(block)
            except OSError:
                pass
        elif path == "/binary.bin":
            self.answer(200, b"application/octet-stream", binary_body())
        else:
            self.answer(404, b"text/html", b"not here")
        try:
            self.request.shutdown(socket.SHUT_WR)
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
