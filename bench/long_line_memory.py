#!/usr/bin/env python3
"""Peak memory of the message reader on a message with one 50 MB line.

Generates each message into a scratch folder, then runs `letterwell-cli parse
FILE` (the reader over the file transport) under /usr/bin/time -v and prints
one line per case: exit status, elapsed seconds, peak RSS. The shapes: a base64
attachment written on one line (decoded into a file piece by piece), minified
HTML on one line (a text part, held in memory as text), a body line outside
any part (joined, held in memory), and a header line (kept up to 64 KB).

    bench/long_line_memory.py BUILD_DIR [MEGABYTES]
"""
import base64
import os
import re
import shutil
import subprocess
import sys
import tempfile

HEAD = b"From: a@example.org\r\nSubject: long line\r\nMIME-Version: 1.0\r\n"


def attachment(size):
    raw = bytes((i * 7 + 3) % 256 for i in range(size * 3 // 4))
    return (HEAD + b'Content-Type: multipart/mixed; boundary="b"\r\n\r\n--b\r\n'
            b'Content-Type: application/octet-stream; name="big.bin"\r\nContent-Transfer-Encoding: base64\r\n\r\n'
            + base64.b64encode(raw) + b"\r\n--b--\r\n")


def html(size):
    return (HEAD + b'Content-Type: multipart/alternative; boundary="b"\r\n\r\n--b\r\n'
            b"Content-Type: text/html; charset=utf-8\r\n\r\n" + b"<p>x</p>" * (size // 8) + b"\r\n--b--\r\n")


def plain(size):
    return HEAD + b"Content-Type: text/plain\r\n\r\n" + b"x" * size + b"\r\nafter\r\n"


def header(size):
    return b"From: a@example.org\r\nX-Long: " + b"h" * size + b"\r\nSubject: long header\r\n\r\nbody\r\n"


def measure(cli, path):
    proc = subprocess.run(["/usr/bin/time", "-v", cli, "parse", path], capture_output=True, text=True)
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", proc.stderr).group(1))
    elapsed = re.search(r"Elapsed \(wall clock\) time.*: (\S+)", proc.stderr).group(1)
    return proc.returncode, elapsed, rss


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    cli = os.path.join(sys.argv[1], "tools", "cli", "letterwell-cli")
    megabytes = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    size = megabytes * 1024 * 1024
    scratch = tempfile.mkdtemp(prefix="lw-long-line-")
    try:
        for name, make in (("base64 attachment", attachment), ("minified HTML part", html),
                           ("plain body line", plain), ("header line", header)):
            path = os.path.join(scratch, "message.eml")
            with open(path, "wb") as f:
                f.write(make(size))
            status, elapsed, rss = measure(cli, path)
            print("%-20s one %d MB line: exit %d, %s s, peak RSS %.1f MB" % (name, megabytes, status, elapsed,
                                                                               rss / 1024))
            os.remove(path)
    finally:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    main()
