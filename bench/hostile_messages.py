#!/usr/bin/env python3
"""Peak memory and time of letterwell-cli on hostile messages.

Each message is generated into a scratch folder (nothing big is committed), then
`letterwell-cli parse FILE` (the reader over the file transport) runs under
/usr/bin/time -v; the 200 MB message and the attachment names also go through
`letterwell-cli show N --save-attachments DIR` against the demo server (the
network path). Prints one line per case: exit status, elapsed seconds, peak RSS.

    bench/hostile_messages.py BUILD_DIR      (a Release build with letterwell-cli
                                              and letterwell-demo-server)
"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile


def nested(depth=10000):
    out = [b"From: a@example.org\r\nSubject: nested\r\nMIME-Version: 1.0\r\n"]
    for i in range(depth):
        out.append(b'Content-Type: multipart/mixed; boundary="b%d"\r\n\r\n--b%d\r\n' % (i, i))
    out.append(b"Content-Type: text/plain\r\n\r\ninnermost\r\n")
    for i in reversed(range(depth)):
        out.append(b"--b%d--\r\n" % i)
    return b"".join(out)


def endless_part_header(lines=2_000_000):
    head = (b"From: a@example.org\r\nSubject: endless\r\nMIME-Version: 1.0\r\n"
            b'Content-Type: multipart/mixed; boundary="b"\r\n\r\n--b\r\nContent-Type: text/plain\r\n')
    return head + b"".join(b"X-Filler-%d: more header\r\n" % i for i in range(lines))


def garbage_base64(lines=200_000):
    rnd = random.Random(1)
    head = (b"From: a@example.org\r\nSubject: garbage\r\nMIME-Version: 1.0\r\n"
            b'Content-Type: multipart/mixed; boundary="b"\r\n\r\n--b\r\n'
            b'Content-Type: application/octet-stream; name="g.bin"\r\nContent-Transfer-Encoding: base64\r\n\r\n')
    body = bytearray()
    for _ in range(lines):
        line = bytes(rnd.randrange(256) for _ in range(76)).replace(b"\r", b"!").replace(b"\n", b"!")
        body += line + b"\r\n"
    return head + bytes(body) + b"--b--\r\n"


def many_addresses(count=100_000):
    addrs = ",\r\n\t".join("user%d@example.org" % i for i in range(count)).encode()
    return b"From: " + addrs + b"\r\nSubject: many\r\n\r\nbody\r\n"


def big_message(megabytes=200):
    # A text part and a base64 attachment of `megabytes` MB in 76-character lines.
    line = b"QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAxMjM0\r\n"
    count = megabytes * 1024 * 1024 // len(line)
    return (b"From: a@example.org\r\nSubject: big\r\nMIME-Version: 1.0\r\n"
            b'Content-Type: multipart/mixed; boundary="b"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nhi\r\n'
            b'--b\r\nContent-Type: application/octet-stream; name="big.bin"\r\n'
            b"Content-Transfer-Encoding: base64\r\n\r\n" + line * count + b"--b--\r\n")


def hostile_names():
    names = ["../../.bashrc", "/etc/passwd", "con", "", "n" * 4000]
    parts = [b"From: a@example.org\r\nSubject: names\r\nMIME-Version: 1.0\r\n"
             b'Content-Type: multipart/mixed; boundary="o"\r\n\r\n--o\r\nContent-Type: text/plain\r\n\r\nx\r\n']
    for i, n in enumerate(names):
        parts.append(b'--o\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; '
                     b'filename="%s"\r\n\r\ncontent %d\r\n' % (n.encode(), i))
    parts.append(b"--o--\r\n")
    return b"".join(parts)


def timed(cmd, env=None):
    proc = subprocess.run(["/usr/bin/time", "-v"] + cmd, capture_output=True, env=env)
    err = proc.stderr.decode(errors="replace")
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", err).group(1))
    wall = re.search(r"Elapsed \(wall clock\) time .*: (\S+)", err).group(1)
    parts = [float(p) for p in wall.split(":")]
    seconds = parts[-1] + (parts[-2] * 60 if len(parts) > 1 else 0) + (parts[-3] * 3600 if len(parts) > 2 else 0)
    return proc.returncode, seconds, rss / 1024, err


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build-bench"
    cli = os.path.join(build, "tools/cli/letterwell-cli")
    demo = os.path.join(build, "tools/demo-server/letterwell-demo-server")
    scratch = tempfile.mkdtemp(prefix="lw-hostile-")
    try:
        cases = [("nested boundaries 10,000 deep", nested), ("part header that never ends (2M lines)",
                 endless_part_header), ("base64 full of garbage (15 MB)", garbage_base64),
                 ("From of 100,000 addresses", many_addresses), ("200 MB message", big_message),
                 ("hostile attachment names", hostile_names)]
        mailbox = os.path.join(scratch, "mailbox")
        os.mkdir(mailbox)
        print("%-42s %-8s %6s %10s %9s" % ("case", "path", "status", "seconds", "peak MB"))
        for i, (name, make) in enumerate(cases):
            path = os.path.join(mailbox, "%02d.eml" % i)
            with open(path, "wb") as f:
                f.write(make())
            env = dict(os.environ, TMPDIR=scratch)
            status, secs, mb, _ = timed([cli, "parse", path], env)
            print("%-42s %-8s %6d %10.2f %9.1f" % (name, "parse", status, secs, mb), flush=True)
        # The network path for the big message and the names: show with --save-attachments.
        env = dict(os.environ, LETTERWELL_DEMO_PASSWORD="bench")
        server = subprocess.Popen([demo, "--folder", mailbox, "--user", "demo", "--port", "0"],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        port = server.stdout.readline().decode().split()[1]
        try:
            for number, name in ((5, "200 MB message"), (6, "hostile attachment names")):
                out = os.path.join(scratch, "saved-%d" % number)
                os.mkdir(out)
                env = dict(os.environ, LETTERWELL_PASSWORD="bench", TMPDIR=scratch)
                status, secs, mb, _ = timed([cli, "show", str(number), "--save-attachments", out, "--host",
                                             "127.0.0.1", "--port", port, "--user", "demo"], env)
                print("%-42s %-8s %6d %10.2f %9.1f" % (name, "show", status, secs, mb), flush=True)
        finally:
            server.stdin.close()
            server.wait(timeout=30)
    finally:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    main()
