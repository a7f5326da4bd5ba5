#!/usr/bin/env python3
"""Makes the seed corpora of the wire-format fuzz targets from real messages.

Starts knotd on 127.0.0.1 with a small zone, sends it a set of queries and
keeps each query and answer as a seed; the text target gets the names of
the zone in presentation form. The record-text target gets knotd's answer
for each record of the zone of every type that the tests use
(record_types_zone() in tests/common/knot_server.cpp, read from there), the
TTL target a few TTL texts. Run it inside a private network namespace:

    scripts/netns fuzz/dnswire/make_seeds.py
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
TYPES_ORIGIN = "types.test"
ADDRESS = ("127.0.0.1", 5300)

ZONE = """$ORIGIN example.org.
$TTL 3600
@       SOA  ns1 hostmaster 2024010101 3600 900 604800 300
@       NS   ns1
@       NS   ns2
@       MX   10 mail
@       MX   20 mail2.backup.example.net.
ns1     A    198.51.100.1
ns2     A    198.51.100.2
www     A    192.0.2.1
www     A    192.0.2.2
www     A    192.0.2.3
www     A    192.0.2.4
www     AAAA 2001:db8::80
mail    A    192.0.2.25
mail    AAAA 2001:db8::25
alias   CNAME www
chain   CNAME alias
txt     TXT  "hello world" "v=spf1 -all"
_sip._udp SRV 0 5 5060 sip
sip     A    192.0.2.50
Mixed.Case.Host A 192.0.2.60
a\\.dotted A 192.0.2.61
*.wild  A    192.0.2.62
sub     NS   ns.sub
ns.sub  A    192.0.2.53
2.2.0.192.in-addr.arpa.example.org. PTR www
"""

CONFIG = """server:
    rundir: "{dir}"
    listen: {host}@{port}
database:
    storage: "{dir}/db"
template:
  - id: default
    storage: "{dir}"
zone:
  - domain: example.org
    file: "example.org.zone"
  - domain: types.test
    file: "types.test.zone"
log:
  - target: stderr
    any: error
"""

QUERIES = [
    ("www.example.org", 1), ("example.org", 2), ("example.org", 15),
    ("example.org", 6), ("nope.example.org", 1), ("chain.example.org", 1),
    ("txt.example.org", 16), ("_sip._udp.example.org", 33),
    ("mail.example.org", 28), ("x.wild.example.org", 1),
    ("host.sub.example.org", 1), ("MIXED.case.host.example.org", 1),
    ("2.2.0.192.in-addr.arpa.example.org", 12), ("example.org", 255),
]

TEXT_NAMES = [
    "www.example.org", "example.org.", ".", "", "a\\.dotted.example.org",
    "Mixed.Case.Host.example.org", "_sip._udp.example.org", "*.wild",
    "\\065\\255\\032x.y", "a\\\\b.c", "2.2.0.192.in-addr.arpa",
    "host\\;name.\\@.\\$.\\\".example",
]


# The mnemonics the zone of every type uses; it writes the others as
# TYPE<number>.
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


def types_zone():
    source = (TOP / "tests/common/knot_server.cpp").read_text()
    body = source[source.index("KnotZone record_types_zone()"):]
    return re.search(r'R"\((.*?)\)"', body, re.S).group(1)


def types_questions(zone):
    for line in zone.splitlines():
        words = line.split()
        if len(words) < 2 or words[0].startswith("$"):
            continue
        label, mnemonic = words[0], words[1]
        name = TYPES_ORIGIN if label == "@" else f"{label}.{TYPES_ORIGIN}"
        yield label, name, TYPES.get(mnemonic) or int(mnemonic[4:])


def wire_name(name):
    out = b""
    for label in name.strip(".").split("."):
        if label:
            out += bytes([len(label)]) + label.encode()
    return out + b"\0"


def query(ident, name, qtype, edns):
    header = struct.pack("!HHHHHH", ident, 0x0100, 1, 0, 0, 1 if edns else 0)
    body = wire_name(name) + struct.pack("!HH", qtype, 1)
    if edns:  # an OPT record offering 1232 bytes
        body += b"\0" + struct.pack("!HHIH", 41, 1232, 0, 0)
    return header + body


def wait_for_server(sock):
    probe = query(1, "example.org", 6, False)
    for _ in range(100):
        try:
            sock.sendto(probe, ADDRESS)
            sock.recvfrom(65535)
            return
        except socket.timeout:
            time.sleep(0.1)
    raise SystemExit("knotd did not answer")


def write_seed(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def ask(sock, msg):
    sock.sendto(msg, ADDRESS)
    answer, _ = sock.recvfrom(65535)
    return answer


def main():
    types = types_zone()
    with tempfile.TemporaryDirectory() as tmp:
        pathlib.Path(tmp, "example.org.zone").write_text(ZONE)
        pathlib.Path(tmp, "types.test.zone").write_text(
            f"$ORIGIN {TYPES_ORIGIN}.\n" + types)
        conf = pathlib.Path(tmp, "knot.conf")
        conf.write_text(CONFIG.format(dir=tmp, host=ADDRESS[0], port=ADDRESS[1]))
        server = subprocess.Popen(["knotd", "-c", str(conf)])
        try:
            sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            sock.settimeout(0.5)
            wait_for_server(sock)
            for i, (name, qtype) in enumerate(QUERIES):
                msg = query(0x1000 + i, name, qtype, i % 3 == 0)
                answer = ask(sock, msg)
                for target in ("fuzz_name_unpack", "fuzz_parse",
                               "fuzz_name_pack"):
                    write_seed(target, f"answer-{i:02d}", answer)
                write_seed("fuzz_parse", f"query-{i:02d}", msg)
            for i, (label, name, qtype) in enumerate(types_questions(types)):
                answer = ask(sock, query(0x2000 + i, name, qtype, False))
                write_seed("fuzz_sprintrr", f"{label.strip('@') or 'apex'}-"
                           f"{qtype}", answer)
        finally:
            os.kill(server.pid, signal.SIGTERM)
            server.wait()
    for i, text in enumerate(TEXT_NAMES):
        write_seed("fuzz_name_text", f"name-{i:02d}", text.encode())
    for i, text in enumerate(TTL_TEXTS):
        write_seed("fuzz_ttl", f"ttl-{i:02d}", text.encode())


if __name__ == "__main__":
    main()
