#!/usr/bin/env python3
"""Reads an .eml with the standard library's parser and prints what a mail
program would see, one item a line: the header names in order, the
subject, the recipients, the note, then name and hex of every file."""
import sys
from email import policy
from email.parser import BytesParser

with open(sys.argv[1], "rb") as f:
    msg = BytesParser(policy=policy.default).parse(f)
print("headers=" + ",".join(msg.keys()))
print("subject=" + str(msg["subject"]))
print("to=" + str(msg["to"] or ""))
print("defects=" + str(len(msg.defects)))
body = msg.get_body(preferencelist=("plain",))
print("note=" + body.get_content().encode("unicode_escape").decode("ascii"))
for part in msg.iter_attachments():
    print("file=" + part.get_filename() + "|" + part.get_payload(decode=True).hex())
