#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_ctl_session: command exchanges of the
control server's tests, each behind the byte that steers the client
(bits 0-5: 1 + bytes per write; bit 6: the client never reads; bit 7: the
client closes its side at the end).

    fuzz/ctl/make_seeds.py
"""

import pathlib

CORPUS = pathlib.Path(__file__).resolve().parent.parent / "corpus" / "fuzz_ctl_session"

WHOLE = 0x3F  # 64 bytes per write: most exchanges in one read
BYTEWISE = 0x00  # one byte per write: CR and LF in separate reads
SILENT = 0x40
CLOSES = 0x80

SEEDS = {
    "help-quit": (WHOLE, b"help\r\nquit\r\n"),
    "case-and-blanks": (BYTEWISE, b"HeLp\r\n  EcHo   a b\r\necho\tx\r\n"),
    "pipelined": (WHOLE, b"echo a\r\necho b\r\nfrob x  y\r\nhelp\r\necho c\r\n"),
    "data-lines": (CLOSES | 0x05, b"data\r\none\r\n\r\ntwo\r\n.\r\necho after\r\n"),
    "bodies": (WHOLE, b"body\r\npages\r\nquit\r\n"),
    "later": (CLOSES | WHOLE, b"later\r\necho next\r\n"),
    "big-unread": (SILENT | WHOLE, b"big\r\necho x\r\n"),
    "long-lines": (WHOLE, b"say 200 983\r\nsay 1000 983\r\n" + b"a" * 990),
    "lone-lf": (0x1F, b"echo a\nb\r\n" + b"\n" * 40 + b"\r\n"),
    "control-bytes": (WHOLE, b"echo a\x1b[2J\r\x00b\xff\r\nquit\r\n"),
    "stop": (WHOLE, b"echo a\r\nstop\r\n"),
    "timeout": (WHOLE, b""),
}


def main():
    CORPUS.mkdir(parents=True, exist_ok=True)
    for name, (steer, sent) in SEEDS.items():
        (CORPUS / name).write_bytes(bytes([steer]) + sent)


if __name__ == "__main__":
    main()
