#!/usr/bin/env python3
"""An HTTP/1.0 server for the web view's form tests: it serves a page with
two forms and records every request it gets (request line, headers, body)
as one JSON line in the log file. Standard library only.

  /form      the page: a link and a rule, then a POST form (text, password, check box, radio
             buttons, a selection, a text area, a submit button) and a GET
             form with one text field
  /post      (POST) and /get (GET): a short answer page
usage: web_form_recorder.py LOGFILE   (prints "LISTENING <port>")
"""
import http.server
import json
import sys

import lifeline

PAGE = b"""<html><head><title>Form page</title></head><body>
<p><a href="/next">a link here</a> and plain words<hr>
<form action="/post" method="post">
<input name="who" size="20"><br>
<input type="password" name="pw" size="10"><br>
<input type="checkbox" name="agree" value="yes"> agree<br>
<input type="radio" name="size" value="small" checked> small
<input type="radio" name="size" value="large"> large<br>
<select name="colour"><option>red<option>green<option>blue</select><br>
<textarea name="note" rows="3" cols="20"></textarea><br>
<input type="submit" value="Send">
</form>
<form action="/get" method="get"><input name="q" size="20"></form>
</body></html>
"""


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def record(self, body):
        entry = {"line": self.requestline, "headers": dict(self.headers.items()), "body": body.decode("latin-1")}
        with open(self.server.log, "a") as f:
            f.write(json.dumps(entry) + "\n")

    def answer(self, data):
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        self.record(b"")
        if self.path == "/form":
            self.answer(PAGE)
        else:
            self.answer(b"<html><body>got it</body></html>")

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(n) if n > 0 else b""
        self.record(body)
        self.answer(b"<html><body>posted</body></html>")

    def log_message(self, *args):
        pass


def main():
    lifeline.end_with_parent()
    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    server.log = sys.argv[1]
    print("LISTENING %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
