#!/usr/bin/env python3
"""Reads one Internet message with Python's email package, a parser independent of ours, and
prints as JSON what a test compares: every header in order with its decoded value, each
attachment's file name, type and bytes (Base64), and the plain text body."""
import base64
import email
import email.policy
import json
import sys

with open(sys.argv[1], "rb") as f:
    message = email.message_from_binary_file(f, policy=email.policy.default)

attachments = []
for part in message.iter_attachments():
    attachments.append({
        "name": part.get_filename(),
        "type": part.get_content_type(),
        "data": base64.b64encode(part.get_payload(decode=True) or b"").decode("ascii"),
    })
body = message.get_body(("plain",))
print(json.dumps({
    "headers": [[name, str(value)] for name, value in message.items()],
    "attachments": attachments,
    "text": body.get_content() if body is not None else None,
}))
