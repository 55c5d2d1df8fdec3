#!/usr/bin/python3
"""A real FTP server (pyftpdlib) that wants an account after the password:
PASS is answered 332, and only "ACCT <account>" with the right account
logs the user on. Anonymous users read the folder given.

usage: acct_ftpd.py FOLDER ACCOUNT   (prints "LISTENING <port>")
"""
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peer"))
import lifeline  # noqa: E402


class AccountHandler(FTPHandler):
    proto_cmds = dict(FTPHandler.proto_cmds)
    proto_cmds["ACCT"] = dict(perm=None, auth=False, arg=None, help="Syntax: ACCT <SP> account-name.")
    account = ""
    pending = None

    def ftp_PASS(self, line):
        if self.authenticated or not self.username:
            return FTPHandler.ftp_PASS(self, line)
        self.pending = line
        self.respond("332 Need account for login.")

    def ftp_ACCT(self, line):
        if self.pending is None:
            self.respond("503 Login with USER and PASS first.")
        elif line != self.account:
            self.pending = None
            self.respond("530 Unknown account.")
        else:
            password, self.pending = self.pending, None
            FTPHandler.ftp_PASS(self, password)


def main():
    lifeline.end_with_parent()
    folder, AccountHandler.account = sys.argv[1], sys.argv[2]
    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(folder)
    AccountHandler.authorizer = authorizer
    server = FTPServer(("127.0.0.1", 0), AccountHandler)
    print("LISTENING %d" % server.address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
