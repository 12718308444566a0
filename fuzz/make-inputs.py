#!/usr/bin/env python3
"""Writes the fuzz inputs that are made rather than found:

  fuzz/corpus/LwPop3Fuzz/   scripts for the scripted POP3 server (one per path of the client)
  fuzz/corpus/LwTextFuzz/   a charset label line and a text
  fuzz/large/<target>/      large inputs (64 KB to 1 MB) that scripts/fuzz-smoke.sh runs
                            once each with a time limit, so that work growing faster than
                            the input fails at once instead of waiting for the fuzzer.

Run it after changing the script format or the client's commands; the files are committed.
"""
import os
import sqlite3
import tempfile

ROOT = os.path.dirname(os.path.abspath(__file__))
MARK = b"\x01"

# Bits of the first byte of a LwPop3Fuzz input.
APOP, LISTING, NO_PIPELINING, CACHE = 1, 2, 4, 8


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def crlf(text):
    return text.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def script(mode, greeting, sections):
    """A scripted server: the mode byte, the greeting, then (verb, reply) sections."""
    out = bytes([mode]) + crlf(greeting)
    for verb, reply in sections:
        out += MARK + verb + b"\n" + (reply if verb.startswith(b"#") else crlf(reply))
    return out


HEADER_1 = b"""From: =?UTF-8?Q?J=C3=B6rg_M=C3=BCller?= <joerg@example.de>
To: Bob <bob@example.net>, carol@example.net
Subject: =?UTF-8?B?UmVwb3J0IGbDvHIgRGV6ZW1iZXI=?=
Date: Tue, 15 Dec 2026 08:00:00 +0000
Message-Id: <multi-1@example.de>
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="outer"
"""
HEADER_2 = b"Subject: hi\nFrom: amy@example.org\nDate: Fri Sep 7 12:00:00 2001\n"
BODY_1 = b"""This is a multi-part message in MIME format.

--outer
Content-Type: text/plain; charset=utf-8
Content-Transfer-Encoding: quoted-printable

The report f=C3=BCr December is attached.
..A line that began with a dot.

--outer
Content-Type: application/octet-stream; name="bytes.bin"
Content-Transfer-Encoding: base64
Content-Disposition: attachment; filename="bytes.bin"

AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=

--outer--
"""

CAPA_PIPELINING = b"+OK\nTOP\nUIDL\nPIPELINING\nUSER\n.\n"
CAPA_PLAIN = b"+OK\nTOP\nUIDL\nUSER\n.\n"
LIST = b"+OK 2 messages\n1 %d\n2 %d\n.\n" % (len(HEADER_1) + len(BODY_1), len(HEADER_2) + 8)
UIDL = b"+OK\n1 uid-one\n2 uid-two\n.\n"


def login(mode):
    if mode & APOP:
        return [(b"APOP", b"+OK maildrop has 2 messages\n")]
    return [(b"USER", b"+OK\n"), (b"PASS", b"+OK maildrop has 2 messages\n")]


def listing_sections(capa, top_replies):
    return [(b"CAPA", capa), (b"LIST", LIST), (b"UIDL", UIDL)] + [(b"TOP", r) for r in top_replies]


def cache_file(entries, damage=None):
    """A header cache as the program writes it, optionally damaged."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "cache.sqlite")
        db = sqlite3.connect(path)
        db.execute("CREATE TABLE headers (uid TEXT PRIMARY KEY NOT NULL, block BLOB NOT NULL)")
        db.execute("PRAGMA user_version = 1")
        db.executemany("INSERT INTO headers VALUES (?, ?)", entries)
        db.commit()
        db.close()
        data = open(path, "rb").read()
    return damage(data) if damage else data


def pop3_seeds():
    greeting = b"+OK ready <1.2@localhost>\n"
    tops = [b"+OK\n" + HEADER_1 + b"\n.\n", b"+OK\n" + HEADER_2 + b"\n.\n"]
    seeds = {}
    for mode, name in ((0, "session-user-pass"), (APOP, "session-apop")):
        seeds[name] = script(mode, greeting, login(mode) + [
            (b"CAPA", CAPA_PIPELINING),
            (b"STAT", b"+OK 2 %d\n" % (len(HEADER_1) + len(BODY_1) + len(HEADER_2) + 8)),
            (b"LIST", LIST), (b"LIST", LIST), (b"UIDL", UIDL), (b"UIDL", b"+OK 1 uid-one\n"),
            (b"TOP", tops[0]), (b"TOP", tops[1]), (b"TOP", tops[0]),
            (b"LIST", b"+OK 1 %d\n" % (len(HEADER_1) + len(BODY_1))),
            (b"RETR", b"+OK\n" + HEADER_1 + b"\n" + BODY_1 + b".\n"),
            (b"NOOP", b"+OK\n"), (b"DELE", b"+OK marked\n"), (b"QUIT", b"+OK bye\n")])
    seeds["listing-pipelined"] = script(LISTING, greeting, login(0) + listing_sections(CAPA_PIPELINING, tops))
    seeds["listing-one-at-a-time"] = script(LISTING, greeting, login(0) + listing_sections(CAPA_PLAIN, tops))
    seeds["listing-window-of-one"] = script(LISTING | NO_PIPELINING, greeting,
                                            login(0) + listing_sections(CAPA_PIPELINING, tops))
    seeds["listing-without-capa"] = script(LISTING, greeting, login(0) + [
        (b"CAPA", b"-ERR unknown command\n"), (b"LIST", LIST), (b"UIDL", UIDL)] + [(b"TOP", t) for t in tops])
    seeds["listing-every-top-refused"] = script(LISTING, greeting, login(0) + listing_sections(
        CAPA_PLAIN, [b"-ERR no\n", b"-ERR no\n"]))
    cached = [("uid-one", HEADER_1)]
    seeds["listing-cache"] = script(LISTING | CACHE, greeting, login(0) + listing_sections(
        CAPA_PIPELINING, tops[1:]) + [(b"#CACHE", cache_file(cached))])
    seeds["listing-damaged-cache"] = script(LISTING | CACHE, greeting, login(0) + listing_sections(
        CAPA_PIPELINING, tops) + [(b"#CACHE", cache_file(cached, lambda d: d[:100] + b"\xff" * 64 + d[164:]))])
    seeds["listing-cache-of-another-program"] = script(LISTING | CACHE, greeting, login(0) + listing_sections(
        CAPA_PIPELINING, tops) + [(b"#CACHE", b"not a database\n" * 20)])
    seeds["refused-login"] = script(0, greeting, [(b"USER", b"+OK\n"), (b"PASS", b"-ERR [AUTH] invalid\n")])
    seeds["odd-status"] = script(0, b"*OK hello\n", [])
    return seeds


def text_seeds():
    return {
        "html-utf8": b"utf-8\n<html><head><style>p{}</style></head><body><p>Caf&eacute; &amp; <b>bar</b>"
                     b"<br>line<ul><li>one</li></ul><a href='x'>link</a>&#x1F600;&#0;</body></html>",
        "flowed": b"iso-8859-1\nThis is a long line that was \nwrapped by a mailer \n> quoted \n>> deeper\n-- \nsig\n",
        "ucs4-above-range": b"UCS-4\n\x7f\xff\xff\xff\x00\x00\x00A",
        "shift-jis": b"Shift_JIS\n\x82\xa0\x82\xa2\n",
        "unknown-label": b"x-no-such-charset//TRANSLIT\n\xe9t\xe9\n",
    }


def large_inputs():
    """Large inputs per target: long Date, long folded fields, many tokens, long lines."""
    mb = 1024 * 1024
    date_tokens = b"Tue, 3 Jun 2003 14:05:09 " + b"a " * (mb // 2)
    folded_date = b"Date: Tue, 3 Jun 2003 14:05:09 +0200\r\n" + b" (c)\r\n" * (256 * 1024 // 6)
    references = b"References: <a@b>\r\n" + b" <m@example.org>\r\n" * (512 * 1024 // 18)
    words = b"Subject: " + b"=?UTF-8?Q?a?= " * (256 * 1024 // 14) + b"\r\n"
    to = b"To: " + b"Amy <a@b>, " * (256 * 1024 // 11) + b"\r\n"

    def message(header, body=b"body\r\n"):
        return b"From: a@b\r\n" + header + b"\r\n" + body + b".\r\n"

    greeting = b"+OK ready\n"
    top = lambda header: b"+OK\r\n" + header + b"\r\n.\r\n"
    listing = lambda header: script(LISTING, greeting, login(0) + [
        (b"CAPA", CAPA_PIPELINING), (b"LIST", b"+OK\n1 100\n.\n"), (b"UIDL", b"+OK\n1 u\n.\n"),
        (b"TOP", top(header))])
    return {
        "LwHeaderFuzz": {
            "date-of-tokens-1mb": date_tokens,
            "time-first-date-of-tokens-256kb": b"Fri Sep 7 12:00:00 " + b"x " * (128 * 1024) + b"2001",
            "encoded-words-256kb": words[9:],
            "address-list-256kb": to[4:],
            "long-line-1mb": b"x" * mb,
            "repeated-date-piece": b"\xffa ",
        },
        "LwMessageReaderFuzz": {
            "date-of-tokens-1mb": message(b"Date: " + date_tokens + b"\r\n"),
            "folded-date-256kb": message(folded_date),
            "references-512kb": message(references),
            "long-body-line-1mb": message(b"Subject: x\r\n", b"y" * mb + b"\r\n"),
            "many-parts-256kb": message(b"Content-Type: multipart/mixed; boundary=b\r\n",
                                        b"--b\r\nContent-Type: text/plain\r\n\r\nx\r\n" * (256 * 1024 // 38)
                                        + b"--b--\r\n"),
        },
        "LwPop3Fuzz": {
            "listing-date-of-tokens-1mb": listing(b"Date: " + date_tokens + b"\r\n"),
            "listing-folded-references-512kb": listing(references),
            "listing-many-messages-256kb": script(LISTING, greeting, login(0) + [
                (b"CAPA", CAPA_PIPELINING),
                (b"LIST", b"+OK\n" + b"".join(b"%d 10\n" % n for n in range(1, 20000)) + b".\n")]),
        },
        "LwTextFuzz": {
            "html-many-tags-1mb": b"utf-8\n" + b"<p><b>x</b>&amp;" * (mb // 16),
            "html-open-comment-256kb": b"utf-8\n<!--" + b"-" * (256 * 1024),
            "flowed-long-paragraph-1mb": b"utf-8\n" + b"word \n" * (mb // 6),
            "ucs4-1mb": b"UCS-4\n" + b"\x7f\xff\xff\xff" * (mb // 4),
            "long-line-1mb": b"windows-1252\n" + b"\xe9" * mb,
        },
        "LwCoderFuzz": {
            "one-line-1mb": b"QUJD" * (mb // 4),
            "many-lines-256kb": b"=41=42\r\n" * (256 * 1024 // 8),
        },
        "LwIniFuzz": {
            "many-keys-256kb": b"[s]\n" + b"".join(b"k%d=v\n" % i for i in range(30000)),
            "long-line-256kb": b"[s]\nk=" + b"v" * (256 * 1024) + b"\n",
        },
        "ZelVersionInfoFuzz": {
            "blob-64kb": bytes(range(256)) * 256,
        },
    }


def main():
    for name, data in pop3_seeds().items():
        write(os.path.join(ROOT, "corpus", "LwPop3Fuzz", name), data)
    for name, data in text_seeds().items():
        write(os.path.join(ROOT, "corpus", "LwTextFuzz", name), data)
    for target, inputs in large_inputs().items():
        for name, data in inputs.items():
            write(os.path.join(ROOT, "large", target, name), data)


if __name__ == "__main__":
    main()
