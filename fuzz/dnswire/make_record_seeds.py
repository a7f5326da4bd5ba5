#!/usr/bin/env python3
"""Makes the seed corpora of the record-text fuzz targets.

fuzz_sprintrr: knotd serves the zone of every record type that the tests
use (record_types_zone() in tests/common/knot_server.cpp, read from there),
and each answer is kept as a seed. fuzz_ttl: a few TTL texts. Run it inside
a private network namespace:

    scripts/netns fuzz/dnswire/make_record_seeds.py
"""

import os
import pathlib
import re
import signal
import socket
import struct
import subprocess
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
TOP = HERE.parent.parent
CORPUS = HERE.parent / "corpus"
ADDRESS = ("127.0.0.1", 5301)
ORIGIN = "types.test"

# The mnemonics the zone uses; the others are written TYPE<number>.
TYPES = {
    "A": 1, "NS": 2, "CNAME": 5, "SOA": 6, "PTR": 12, "HINFO": 13,
    "MINFO": 14, "MX": 15, "TXT": 16, "RP": 17, "AFSDB": 18, "RT": 21,
    "AAAA": 28, "LOC": 29, "SRV": 33, "NAPTR": 35, "CERT": 37, "DNAME": 39,
    "DS": 43, "SSHFP": 44, "RRSIG": 46, "NSEC": 47, "DNSKEY": 48,
    "NSEC3PARAM": 51, "TLSA": 52, "SMIMEA": 53, "CDS": 59, "CDNSKEY": 60,
    "OPENPGPKEY": 61, "CSYNC": 62, "ZONEMD": 63, "SVCB": 64, "HTTPS": 65,
    "URI": 256, "CAA": 257,
}

TTL_TEXTS = ["300", "1W2D", "1h30m", "0S", "4294967295", "1h30", "7102W",
             "1d1h1m1s", "", "2w3D4h5M6s"]

CONFIG = """server:
    rundir: "{dir}"
    listen: {host}@{port}
database:
    storage: "{dir}/db"
template:
  - id: default
    storage: "{dir}"
zone:
  - domain: {origin}
    file: "zone"
log:
  - target: stderr
    any: error
"""


def zone_text():
    source = (TOP / "tests/common/knot_server.cpp").read_text()
    body = source[source.index("KnotZone record_types_zone()"):]
    return re.search(r'R"\((.*?)\)"', body, re.S).group(1)


def questions(zone):
    for line in zone.splitlines():
        words = line.split()
        if len(words) < 2 or words[0].startswith("$"):
            continue
        label, mnemonic = words[0], words[1]
        name = ORIGIN if label == "@" else f"{label}.{ORIGIN}"
        qtype = TYPES.get(mnemonic) or int(mnemonic[4:])
        yield name, qtype


def wire_name(name):
    out = b""
    for label in name.strip(".").split("."):
        out += bytes([len(label)]) + label.encode()
    return out + b"\0"


def query(ident, name, qtype):
    header = struct.pack("!HHHHHH", ident, 0x0100, 1, 0, 0, 0)
    return header + wire_name(name) + struct.pack("!HH", qtype, 1)


def ask(sock, ident, name, qtype):
    for _ in range(100):
        try:
            sock.sendto(query(ident, name, qtype), ADDRESS)
            return sock.recvfrom(65535)[0]
        except socket.timeout:
            time.sleep(0.1)
    raise SystemExit("knotd did not answer")


def write_seed(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def main():
    zone = zone_text()
    with tempfile.TemporaryDirectory() as tmp:
        pathlib.Path(tmp, "zone").write_text(f"$ORIGIN {ORIGIN}.\n" + zone)
        conf = pathlib.Path(tmp, "knot.conf")
        conf.write_text(CONFIG.format(dir=tmp, host=ADDRESS[0],
                                      port=ADDRESS[1], origin=ORIGIN))
        server = subprocess.Popen(["knotd", "-c", str(conf)])
        try:
            sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            sock.settimeout(0.5)
            for i, (name, qtype) in enumerate(questions(zone)):
                answer = ask(sock, 0x2000 + i, name, qtype)
                label = name.split(".")[0] if name != ORIGIN else "apex"
                write_seed("fuzz_sprintrr", f"{label}-{qtype}", answer)
        finally:
            os.kill(server.pid, signal.SIGTERM)
            server.wait()
    for i, text in enumerate(TTL_TEXTS):
        write_seed("fuzz_ttl", f"ttl-{i:02d}", text.encode())


if __name__ == "__main__":
    main()
