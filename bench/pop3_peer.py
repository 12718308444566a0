#!/usr/bin/env python3
"""The peer that letterwell-cli is measured against: the same POP3 work done
with Python's standard library.

  pop3_peer.py list HOST PORT USER          STAT, LIST, then TOP n 0 and LIST n per message
  pop3_peer.py show HOST PORT USER N DIR    RETR n, parse with email, save the attachments

The password comes from LETTERWELL_PASSWORD.
"""
import email
import email.policy
import os
import poplib
import sys


def log_in(host, port, user):
    pop = poplib.POP3(host, int(port))
    pop.user(user)
    pop.pass_(os.environ["LETTERWELL_PASSWORD"])
    return pop


def list_mailbox(host, port, user):
    pop = log_in(host, port, user)
    count, _ = pop.stat()
    pop.list()
    rows = 0
    for n in range(1, count + 1):
        _, lines, _ = pop.top(n, 0)
        msg = email.message_from_bytes(b"\r\n".join(lines), policy=email.policy.default)
        _ = (msg["From"], msg["Subject"], msg["Date"])
        pop.list(n)
        rows += 1
    pop.quit()
    print(rows, "messages")


def show(host, port, user, number, folder):
    pop = log_in(host, port, user)
    _, lines, _ = pop.retr(int(number))
    msg = email.message_from_bytes(b"\r\n".join(lines), policy=email.policy.default)
    for part in msg.iter_attachments():
        data = part.get_payload(decode=True)
        with open(os.path.join(folder, os.path.basename(part.get_filename() or "attachment")), "wb") as out:
            out.write(data)
        print(part.get_filename(), len(data))
    pop.quit()


if __name__ == "__main__":
    if sys.argv[1] == "list":
        list_mailbox(*sys.argv[2:5])
    elif sys.argv[1] == "show":
        show(*sys.argv[2:7])
    else:
        sys.exit("usage: pop3_peer.py list|show ...")
