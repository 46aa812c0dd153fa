"""Reads one message from standard input with Python's email package, a MIME reader that owes
nothing to the program's, and prints as JSON every part that has a file name (from its
Content-Disposition or its Content-Type): the name, the type, the transfer encoding and the
data as that reader decodes it, in base64.

The message is read as a stored mail file is read on a system whose line ends are LF: its line
breaks come in local form. RFC 2045 lets a receiver treat the line breaks of 7bit data and the
hard line breaks of quoted-printable so; only what the transfer encoding itself carries is the
sender's bytes.
"""

import base64
import email
import email.policy
import json
import sys

message = email.message_from_binary_file(sys.stdin.buffer, policy=email.policy.default)
parts = []
for part in message.walk():
    if part.is_multipart():
        continue
    name = part.get_filename()
    if name is None:
        continue
    data = part.get_payload(decode=True) or b""
    parts.append({
        "name": name,
        "type": part.get_content_type(),
        "encoding": str(part.get("Content-Transfer-Encoding", "")),
        "data": base64.b64encode(data).decode("ascii"),
    })
json.dump(parts, sys.stdout)
