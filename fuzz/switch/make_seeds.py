#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_host_answer: answers of the shapes a
name server sends for host lookups (addresses, CNAME chains, reverse
pointers, many records, compression), each behind the option byte the
target reads first (bits 0-1 query type, 2 no-check-names, 3 inet6, 4 a
sort list, 5 the name asked is www.example.test rather than the question).

    fuzz/switch/make_seeds.py
"""

import pathlib
import struct

CORPUS = pathlib.Path(__file__).resolve().parent.parent / "corpus" / "fuzz_host_answer"
A, CNAME, PTR, AAAA = 1, 5, 12, 28


def name(text):
    out = b""
    for label in text.rstrip(".").split("."):
        if label:
            out += bytes([len(label)]) + label.encode()
    return out + b"\0"


def rr(owner, rtype, rdata, rclass=1):
    return owner + struct.pack("!HHIH", rtype, rclass, 300, len(rdata)) + rdata


def message(qname, qtype, records, flags=0x8180):
    header = struct.pack("!HHHHHH", 0x1234, flags, 1, len(records), 0, 0)
    return header + name(qname) + struct.pack("!HH", qtype, 1) + b"".join(records)


WWW = "www.example.test"
PTR_NAME = "1.2.0.192.in-addr.arpa"
POINTER = b"\xc0\x0c"  # the question name

seeds = {
    "a-two": (0, message(WWW, A, [rr(POINTER, A, bytes([192, 0, 2, 1])),
                                  rr(POINTER, A, bytes([10, 0, 0, 1]))])),
    "a-sorted-inet6": (0x18, message(WWW, A, [rr(POINTER, A, bytes([192, 0, 2, 1])),
                                              rr(POINTER, A, bytes([10, 0, 0, 1]))])),
    "cname-chain": (0, message("alias.example.test", A, [
        rr(POINTER, CNAME, name("mid.example.test")),
        rr(name("mid.example.test"), CNAME, name(WWW)),
        rr(name(WWW), A, bytes([192, 0, 2, 7]))])),
    "aaaa": (1, message(WWW, AAAA, [rr(POINTER, AAAA, bytes(15) + b"\x01"),
                                    rr(POINTER, A, bytes([192, 0, 2, 1]))])),
    "ptr": (2, message(PTR_NAME, PTR, [rr(POINTER, PTR, name(WWW)),
                                       rr(POINTER, PTR, name("web.example.test"))])),
    "ptr-cname": (2, message(PTR_NAME, PTR, [
        rr(POINTER, CNAME, name("1.0-25.2.0.192.in-addr.arpa")),
        rr(name("1.0-25.2.0.192.in-addr.arpa"), PTR, name(WWW))])),
    "many-a": (0, message(WWW, A, [rr(POINTER, A, bytes([10, 0, i // 256, i % 256]))
                                   for i in range(40)])),
    "duplicates": (0, message(WWW, A, [rr(POINTER, A, bytes([10, 0, 0, i % 3]))
                                       for i in range(9)])),
    "bad-names": (4, message(WWW, A, [rr(POINTER, CNAME, b"\x03a.b\x04test\x00"),
                                      rr(b"\x03a.b\x04test\x00", A, bytes(4))])),
    "wrong-length": (0, message(WWW, A, [rr(POINTER, A, bytes(5)),
                                         rr(POINTER, A, bytes(4))])),
    "truncated": (0, message(WWW, A, [rr(POINTER, A, bytes(4))])[:-2]),
    "other-question": (0x20, message("evil.example.test", A, [
        rr(POINTER, A, bytes([10, 0, 0, 99]))])),
    "cname-loop": (0, message("a.example.test", A, [
        rr(name("a.example.test"), CNAME, name("b.example.test")),
        rr(name("b.example.test"), CNAME, name("a.example.test"))] * 20)),
}

CORPUS.mkdir(parents=True, exist_ok=True)
for label, (options, answer) in seeds.items():
    (CORPUS / label).write_bytes(bytes([options]) + answer)
