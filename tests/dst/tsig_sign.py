#!/usr/bin/env python3
"""Prints, one per line in hex, queries signed by dnspython's TSIG.

Arguments: the key name, the secret in hex, then ALGORITHM:FUDGE pairs, one
query for each ("www.example.test" A, time signed now).
"""
import sys

import dns.message
import dns.tsig

key_name, secret = sys.argv[1], bytes.fromhex(sys.argv[2])
for pair in sys.argv[3:]:
    algorithm, fudge = pair.rsplit(":", 1)
    query = dns.message.make_query("www.example.test", "A")
    query.use_tsig(dns.tsig.Key(key_name, secret, algorithm), fudge=int(fudge))
    print(query.to_wire().hex())
