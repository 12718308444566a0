#!/usr/bin/env python3
"""The reference for the listing benchmarks: a raw POP3 client that logs in
(USER, PASS), reads LIST, then sends every "TOP n 0" at once and reads all the
replies, and quits. No parsing beyond what it takes to find the replies' ends.

  pop3_pipelined.py HOST PORT USER     (the password from LETTERWELL_PASSWORD)

Prints "<n> header blocks"; exits 1 when a reply is not what it should be.
"""
import os
import socket
import sys
import threading


class Connection:
    def __init__(self, host, port):
        self.sock = socket.create_connection((host, int(port)))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.file = self.sock.makefile("rb", buffering=1 << 16)

    def line(self):
        text = self.file.readline()
        if not text:
            sys.exit("pop3_pipelined: the server closed the connection")
        return text

    def status(self):
        text = self.line()
        if not text.startswith(b"+OK"):
            sys.exit(f"pop3_pipelined: {text!r}")
        return text

    def command(self, text):
        self.sock.sendall(text.encode() + b"\r\n")
        return self.status()

    def data(self):
        """The lines of a multi-line reply up to its "." line."""
        lines = []
        while True:
            text = self.line()
            if text == b".\r\n":
                return lines
            lines.append(text)


def main():
    host, port, user = sys.argv[1:4]
    pop = Connection(host, port)
    pop.status()
    pop.command(f"USER {user}")
    pop.command(f"PASS {os.environ['LETTERWELL_PASSWORD']}")
    pop.command("LIST")
    numbers = [line.split()[0].decode() for line in pop.data()]
    # Sent from a thread of its own: with many messages the commands outgrow the socket
    # buffers while the replies fill ours.
    commands = "".join(f"TOP {n} 0\r\n" for n in numbers).encode()
    sender = threading.Thread(target=pop.sock.sendall, args=(commands,))
    sender.start()
    blocks = 0
    for _ in numbers:
        if pop.line().startswith(b"+OK"):
            pop.data()
            blocks += 1
    sender.join()
    pop.command("QUIT")
    print(blocks, "header blocks")
    if blocks != len(numbers):
        sys.exit(1)


if __name__ == "__main__":
    main()
