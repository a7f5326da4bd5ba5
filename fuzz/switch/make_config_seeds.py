#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_config: the sample configuration of
sample/etc, and trees holding the awkward files the tests read (CR LF
endings, NUL bytes, over-long lines and words, junk numbers, netgroup
loops and deep nesting, odd resolver options), each as the parts the
target reads: a line "%%name" before each file, variable or key list.

    fuzz/switch/make_config_seeds.py
"""

import pathlib

TOP = pathlib.Path(__file__).resolve().parent.parent.parent
CORPUS = TOP / "fuzz" / "corpus" / "fuzz_config"
SAMPLE = TOP / "sample" / "etc"


def tree(**parts):
    """One input; keyword names use _ for the dot of a file name."""
    out = b""
    for name, text in parts.items():
        name = name.replace("_conf", ".conf")
        data = text if isinstance(text, bytes) else text.encode()
        out += b"%%" + name.encode() + b"\n" + data
    return out


def keys(*names):
    return "".join(name + "\n" for name in names)


def sample():
    parts = {p.name.replace(".conf", "_conf"): p.read_bytes()
             for p in sorted(SAMPLE.iterdir())}
    parts["keys"] = keys("localhost", "gateway", "192.0.2.10",
                         "2001:db8:10::30", "office", "tcp", "smtp", "trusted")
    parts["RES_OPTIONS"] = "ndots:2\n"
    return tree(**parts)


LOCAL = "hosts local\nnetworks local\nprotocols local\nservices local\n" \
        "netgroup local\n"
FORTY = "".join(f" a{i}" for i in range(40))
LONG = "x" * 1500

seeds = {
    "sample": sample(),
    "hosts-hostile": tree(
        irs_conf=LOCAL,
        hosts=b"# the office\n"
              b"10.0.0.1\tgw gateway  router # the way out\n"
              b"127.1 short\n0x7f.0.0.2 hexadecimal\n10.0.0.3\n10.0.0.4 \t\n"
              b" 10.0.0.5 leading-blank\n10.0.0.256 too-big\n"
              b"host.example nameless-address\n2001:db8::1 v6host v6alias\n"
              b"10.0.0.6 crlf alias6\r\n10.0.0.7 nul\0hidden\n"
              b"10.0.0.8 forty" + FORTY.encode() + b"\n"
              b"10.0.0.9 long " + LONG.encode() + b" tail\n"
              b"::ffff:10.0.0.10 mapped\n10.0.0.11 trailing.dot.\nlast",
        keys=keys("gw", "10.0.0.1", "crlf", "v6host", "2001:db8::1",
                  "mapped", "trailing.dot", "nul")),
    "hosts-inet6": tree(
        irs_conf="hosts local\n",
        hosts="10.0.0.1 gw\n::1 six\n::ffff:192.0.2.1 mapped\n",
        RES_OPTIONS="inet6\n",
        keys=keys("gw", "six", "mapped", "::1", "::ffff:192.0.2.1")),
    "networks-hostile": tree(
        irs_conf=LOCAL,
        networks="# comment line\nloopback 127 lo # a comment\n"
                 "office\t192.168.1\r\nwide 192.168.16/20 w\n"
                 "junk\nnumberless name\nbig 4294967296\nhex 0x0a\n"
                 "deep 1.2.3.4.5\nlong 10" + FORTY + "\n",
        keys=keys("lo", "office", "wide", "10", "192.168.16", "LOOPBACK.")),
    "protocols-services": tree(
        irs_conf=LOCAL,
        protocol="# name number aliases\ntcp 6 TCP\njunk xyz\n"
                 "neg -1\nhuge 99999999999\nudp 17 UDP\r\nempty\n",
        services="domain 53/udp nameserver\ndomain 53/tcp nameserver\n"
                 "noport /tcp\nnoproto 1/\nbig 99999/tcp\nneg -1/tcp\n"
                 "many 9/tcp" + FORTY + "\nlong 10/tcp " + LONG + "\n"
                 "crlf 11/udp\r\nslash 12//tcp\nlast 13/tcp",
        keys=keys("tcp", "6", "domain", "53", "many", "crlf", "nameserver")),
    "netgroup-hostile": tree(
        irs_conf=LOCAL,
        netgroup="# netgroups\ntrusted (h1,u1,d1) (h2,,)\n"
                 "spaced\t( h3 , u 3 ,\td3 ),(h4,u4,d4)\n"
                 "loop1 loop2\nloop2 loop1\nself self (s,,)\n"
                 "broken (h1,u1)\nopen (a,b,c\n"
                 "joined (y,,) \\\n(z,,)\\\r\n(w,,)\n"
                 "top trusted spaced joined missing\n",
        keys=keys("trusted", "spaced", "loop1", "self", "broken", "joined",
                  "top", "h1")),
    "netgroup-deep": tree(
        irs_conf="netgroup local\n",
        netgroup="".join(f"g{i} g{i + 1}\n" for i in range(1, 120))
                 + "g120 (deep,,)\n",
        keys=keys("g1", "g60")),
    "irs-conf-odd": tree(
        irs_conf="# odd rules\nhosts\nHosts local\nhosts files\n"
                 "abcdefghijklmnopqrstuvwxy local\n"
                 "hosts local continue,merge,,other\nhosts dns\n"
                 "hosts irp continue\nnetworks nis\npasswd local\n"
                 "services local ,,merge,\nprotocols local Continue\n"
                 "netgroup local " + "o" * 120 + "\n" + "#" * 1100 + "\n"
                 "netgroup local\r\n",
        hosts="10.0.0.1 gw\n", netgroup="trusted (h1,,)\n",
        services="telnet 23/tcp\n", protocol="tcp 6\n",
        keys=keys("gw", "10.0.0.1", "trusted", "telnet", "tcp")),
    "irs-conf-empty": tree(irs_conf="", hosts="10.0.0.1 gw\n",
                           keys=keys("gw")),
    "resolv2-odd": tree(
        resolv2="; comment\n# comment\ndomain  a.b.c\n"
                "search one.example two.example three.example four.example"
                " five.example six.example seven.example\n"
                "nameserver 127.0.0.2\nnameserver 127.1\n"
                "nameserver 192.0.2.53\nnameserver\n"
                "sortlist 10.0.0.0 192.0.2.0/255.255.255.0 bad/mask "
                "198.51.100.0&255.255.255.0\n"
                "options ndots:20 timeout:100 attempts:9\n"
                "options timeout:0 attempts:-2 frobnicate ndots:0\n"
                "options inet6 rotate no-check-names\r\n"
                "domain " + "d" * 300 + "\n",
        RES_OPTIONS="ndots:4 attempts:4 rotate\n",
        LOCALDOMAIN="  env.example other.example\n",
        hosts="10.0.0.1 gw.a.b.c gw\n",
        keys=keys("gw", "x.y", "10.0.0.1")),
    "resolv2-search": tree(
        resolv2="domain office.example\nsearch office.example\n",
        LOCALDOMAIN="env.example\nsecond.example\n",
        RES_OPTIONS="ndots:0 usevc\n",
        keys=keys("host", "host.", "a.b.c.d.e")),
    "hesiod": tree(
        irs_conf="services dns\nprotocols dns\nhosts local\n",
        hesiod_conf="# sides\r\n\r\n  lhs = = ns\r\nrhs\t=example.test\r\n"
                    "other=x\r\nlhs=.ns trailing words\n"
                    "#" + "x" * 2000 + "rhs=.evil\n",
        HES_DOMAIN=".example2\n",
        keys=keys("tcp", "domain", "53")),
    "hesiod-none": tree(irs_conf="services dns continue\nservices local\n",
                        hesiod_conf="lhs=.ns\n", services="ssh 22/tcp\n",
                        keys=keys("ssh", "22")),
    "aliases": tree(
        irs_conf="hosts local\n",
        hosts="10.0.0.1 mailhost.example.org mailhost\n",
        aliases="# aliases\nmail  mailhost.example.org extra\n"
                "long " + LONG + "\nshort\nnonl mailhost",
        keys=keys("mail", "long", "short", "nonl", "mail.")),
    # Lines longer than the readers' buffers of 1024 and 5120 bytes.
    "long-lines": tree(
        irs_conf="hosts local " + "c" * 1100 + "\nhosts local\n",
        hosts="10.0.0.1 gw " + "a" * 5200 + " tail\n10.0.0.2 after\n",
        resolv2="options " + "ndots:3 " * 650 + "rotate\n",
        aliases="gw " + "t" * 5200 + " gw2 after\n",
        netgroup="long (x,,)" + " " * 5200 + "\\\n(y,,)\n",
        keys=keys("gw", "gw2", "after", "long")),
    "addrinfo": tree(
        irs_conf="hosts local\nservices local\n",
        hosts="10.0.0.1 both\n2001:db8::1 both\n",
        services="http 80/tcp www\nntp 123/udp\n",
        NET_ORDER="inet6:INET:bogus:\n",
        keys=keys("both", "http", "ntp", "www", "80", "99999")),
}

CORPUS.mkdir(parents=True, exist_ok=True)
for old in CORPUS.iterdir():
    old.unlink()
for label, data in seeds.items():
    (CORPUS / label).write_bytes(data)
print(f"wrote {len(seeds)} seeds to {CORPUS}")
