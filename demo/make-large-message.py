#!/usr/bin/env python3
"""Writes the demo's message with three attachments, one of them 3 MB, into a folder.

The large attachment is generated (the same bytes every time) so that the
repository stays small. Usage: make-large-message.py FOLDER
"""
import base64
import hashlib
import sys
from pathlib import Path

LARGE_SIZE = 3 * 1024 * 1024


def deterministic_bytes(size: int) -> bytes:
    """SHA-256 in counter mode over a fixed seed: looks random, never changes."""
    blocks = []
    for counter in range((size + 31) // 32):
        blocks.append(hashlib.sha256(b"letterwell-demo-%d" % counter).digest())
    return b"".join(blocks)[:size]


def base64_lines(data: bytes) -> str:
    encoded = base64.b64encode(data).decode("ascii")
    return "\n".join(encoded[i:i + 76] for i in range(0, len(encoded), 76))


def attachment(boundary: str, name: str, content_type: str, data: bytes) -> str:
    return (f"--{boundary}\n"
            f"Content-Type: {content_type}; name=\"{name}\"\n"
            "Content-Transfer-Encoding: base64\n"
            f"Content-Disposition: attachment; filename=\"{name}\"\n\n"
            f"{base64_lines(data)}\n")


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    folder = Path(sys.argv[1])
    boundary = "mix-04-survey"
    csv = "room,width_m,length_m\nhall,4.2,9.8\nkitchen,3.1,4.0\nstudio,5.5,6.2\n".encode()
    svg = ('<svg xmlns="http://www.w3.org/2000/svg" width="200" height="120">'
           '<rect x="5" y="5" width="190" height="110" fill="none" stroke="black"/>'
           '<line x1="100" y1="5" x2="100" y2="115" stroke="black"/></svg>\n').encode()
    text = ("From: Site Office <survey@builders.example>\n"
            "To: Dana Reyes <dana@letterwell.example>\n"
            "Subject: Survey results: three attachments (one is 3 MB)\n"
            "Date: Tue, 03 Nov 2026 15:40:00 +0000\n"
            "Message-ID: <survey-04@demo.letterwell.example>\n"
            "MIME-Version: 1.0\n"
            f"Content-Type: multipart/mixed; boundary=\"{boundary}\"\n\n"
            f"--{boundary}\n"
            "Content-Type: text/plain; charset=us-ascii\n\n"
            "Hello Dana,\n\n"
            "Attached are the room measurements, the floor plan and the raw scanner\n"
            "data (3 MB). A message this large is a good one to delete on the server\n"
            "without downloading it, or to preview and then save with Save All.\n\n"
            "The site office\n\n"
            + attachment(boundary, "measurements.csv", "text/csv", csv)
            + attachment(boundary, "floor-plan.svg", "image/svg+xml", svg)
            + attachment(boundary, "raw-scanner-data.bin", "application/octet-stream",
                         deterministic_bytes(LARGE_SIZE))
            + f"--{boundary}--\n")
    (folder / "04-three-attachments.eml").write_text(text, encoding="ascii", newline="\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
