#!/usr/bin/env python3
"""Prints dnspython's key tag of each public key file given, one per line.

A file holds one line "<owner> IN KEY <flags> <protocol> <algorithm> <key>";
KEY data has the DNSKEY layout, which dnspython knows.
"""
import base64
import sys

import dns.dnssec
import dns.rdataclass
import dns.rdatatype
from dns.rdtypes.ANY.DNSKEY import DNSKEY


def tag_of(path):
    with open(path, encoding="ascii") as f:
        fields = f.read().split()
    flags, protocol, algorithm = (int(field) for field in fields[3:6])
    key = base64.b64decode("".join(fields[6:]), validate=True)
    rdata = DNSKEY(dns.rdataclass.IN, dns.rdatatype.DNSKEY, flags, protocol,
                   algorithm, key)
    return dns.dnssec.key_id(rdata)


for path in sys.argv[1:]:
    print(tag_of(path))
