// Record text: the owner, TTL, class and type columns, the data of every
// type, the raw form of malformed and unknown data, and the bounds of the
// caller's buffer.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_parse.h>
#include <nsw/dnswire/ns_print.h>
#include "tests/common/dns_packet.h"

namespace nsw {
namespace {

using test::Bytes;
using test::bytes_of;
using test::MessageBuilder;

struct Printed {
  int result;
  int error;
  std::string text;
};

// Passes no message, so names in data have nothing but the data itself to refer to. Owner, origin
// and ctx go through unchanged, and a null origin or ctx means there is none.
Printed print_rr(unsigned type, const Bytes& data, const char* owner,
                 const char* origin, const char* ctx = nullptr,
                 unsigned rr_class = ns_c_in, unsigned long ttl = 3600) {
  // One mebibyte holds the longest text made here, the WKS record with all 65536 ports, which
  // needs a little over 400000 characters.
  std::vector<char> buf(1 << 20);
  errno = 0;
  const int n = ns_sprintrrf(nullptr, 0, owner, static_cast<ns_class>(rr_class),
                             static_cast<ns_type>(type), ttl, data.data(),
                             data.size(), ctx, origin, buf.data(), buf.size());
  // Braces evaluate from left to right, so errno is read before the string is built and might
  // disturb it. On failure the buffer is not read at all.
  return {n, errno, n < 0 ? "" : std::string(buf.data())};
}

// The data's text alone: what follows the columns and the tabs or blanks
// after them.
std::string data_text(unsigned type, const Bytes& data,
                      const char* origin = nullptr) {
  // The same record is printed twice, with its data and without. Empty data yields just the
  // columns, so the second text is the prefix to cut from the first. The owner x is short enough
  // to keep tabs between the columns.
  const Printed line = print_rr(type, data, "x", origin);
  const Printed header = print_rr(type, {}, "x", origin);
  EXPECT_GE(line.result, 0);
  EXPECT_EQ(line.text.compare(0, header.text.size(), header.text), 0);
  std::string rest = line.text.substr(header.text.size());
  const std::size_t start = rest.find_first_not_of("\t ");
  // If nothing but tabs and blanks follows the columns, that rest comes back as it is, so a stray
  // separator would still fail a comparison.
  return start == std::string::npos ? rest : rest.substr(start);
}

Bytes name(std::string_view dotted) { return test::wire_name(dotted); }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes u16(unsigned v) { return MessageBuilder().u16(v).wire(); }
Bytes u32(std::uint32_t v) { return MessageBuilder().u32(v).wire(); }
Bytes bytes(std::initializer_list<unsigned char> b) { return Bytes(b); }
// Values go up by one from the given start and wrap after 0xff. For example, counting(16, 0x3c)
// gives 0x3c to 0x4b.
Bytes counting(std::size_t n, unsigned char from = 0) {
  Bytes w;
  for (std::size_t i = 0; i < n; ++i) {
    w.push_back(static_cast<unsigned char>(from + i));
  }
  return w;
}
// A DNS character string: one length byte, then the text. The length has to fit that byte, so s
// may have at most 255 characters.
Bytes str(std::string_view s) {
  return MessageBuilder()
      .u8(static_cast<unsigned>(s.size()))
      .bytes(bytes_of(s))
      .wire();
}

// The encoding of counting(64). 64 bytes make 22 groups of four characters, 88 in all, the last
// group ending in padding.
const char kBase64Of64[] =
    "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEy"
    "MzQ1Njc4OTo7PD0+Pw==";

// The layout of base64 too long for the record's own line: up to 48 characters a line behind two
// tabs, in parentheses. The 88 characters split into 48 and 40.
std::string block_of_64() {
  const std::string b64 = kBase64Of64;
  return " (\n\t\t" + b64.substr(0, 48) + "\n\t\t" + b64.substr(48) + " )";
}

// Signature times are stored as seconds since 1970 and printed as UTC dates. The signature rows
// put this one first, as the expiration, and the earlier one second, as the inception.
constexpr std::uint32_t k2024 = 1704067200;  // 20240101000000
constexpr std::uint32_t kDec2023 = 1701388800;

// Several tests share these rows: the column form, the one-line form, every shortened copy of the
// data and every buffer size. A new row is therefore checked in all of them.
struct GoodRow {
  const char* what;
  unsigned type;
  Bytes data;
  std::string text;
  // False for data that ends in a field of open length, where a shorter value is still valid. DS
  // has four digest bytes and can lose one; CDS has a single one, and without it the digest is
  // missing.
  bool short_is_malformed;  // one byte less is malformed (else still prints)
};

// One record of every type with a printed form.
std::vector<GoodRow> good_rows() {
  // 20 bytes are 160 bits, which the NSEC3 row prints as 32 characters of five bits each.
  const Bytes hash20 = counting(20);
  // Bit maps count from the top bit of each byte. In WKS, 0x40 in byte 3 is port 3 * 8 + 1 = 25
  // and 0x80 in byte 10 is port 80. In NSEC, window 1 adds 256, so its 0x40 is type 257, CAA. The
  // KEY row uses algorithm 1, whose tag comes from the third and second last key bytes: 61 * 256 +
  // 62 = 15678. SVCB escapes ALPN text twice, once for the list and once for the string, so one
  // backslash prints as four.
  return {
      {"A", ns_t_a, bytes({192, 0, 2, 1}), "192.0.2.1", true},
      {"NS", ns_t_ns, name("ns1.example.org"), "ns1.example.org.", true},
      {"CNAME", ns_t_cname, name("www.example.org"), "www.example.org.", true},
      {"MB", ns_t_mb, name("a.b"), "a.b.", true},
      {"MG", ns_t_mg, name("a.b"), "a.b.", true},
      {"MR", ns_t_mr, name("a.b"), "a.b.", true},
      {"PTR", ns_t_ptr, name("www.example.org"), "www.example.org.", true},
      {"DNAME", ns_t_dname, name("example.net"), "example.net.", true},
      {"SOA", ns_t_soa,
       cat({name("ns1.example.org"), name("hostmaster.example.org"),
            u32(2026122001), u32(3600), u32(900), u32(604800), u32(300)}),
       "ns1.example.org. hostmaster.example.org. (\n"
       "\t\t\t\t\t2026122001\t; serial\n"
       "\t\t\t\t\t1H\t\t; refresh\n"
       "\t\t\t\t\t15M\t\t; retry\n"
       "\t\t\t\t\t1W\t\t; expiry\n"
       "\t\t\t\t\t5M )\t\t; minimum\n",
       true},
      {"WKS", ns_t_wks,
       cat({bytes({192, 0, 2, 1, 6}),
            bytes({0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0x80})}),
       "192.0.2.1 6 ( \n\t\t\t\t25 80 )", false},
      {"HINFO", ns_t_hinfo, cat({str("PC"), str("Linux")}), "\"PC\" \"Linux\"",
       true},
      {"MINFO", ns_t_minfo, cat({name("a.b"), name("c.d")}), "a.b. c.d.", true},
      {"RP", ns_t_rp, cat({name("admin.b"), name(".")}), "admin.b. .", true},
      {"MX", ns_t_mx, cat({u16(10), name("mail.example.org")}),
       "10 mail.example.org.", true},
      {"AFSDB", ns_t_afsdb, cat({u16(1), name("afs.b")}), "1 afs.b.", true},
      {"RT", ns_t_rt, cat({u16(2), name("r.b")}), "2 r.b.", true},
      {"TXT", ns_t_txt, cat({str("a\"b"), str("c")}), "\"a\\\"b\" \"c\"", true},
      {"X25", ns_t_x25, str("311061700956"), "\"311061700956\"", true},
      {"ISDN", ns_t_isdn, cat({str("150862028003217"), str("004")}),
       "\"150862028003217\" \"004\"", true},
      {"NSAP", ns_t_nsap, bytes({0x47, 0x00, 0x05, 0x80, 0xab}), "47.0005.80AB",
       false},
      {"SIG", ns_t_sig,
       cat({u16(ns_t_a), bytes({1, 1}), u32(3600), u32(k2024), u32(kDec2023),
            u16(12345), name("example.org"), counting(12)}),
       "A 1 1 3600 20240101000000 20231201000000 12345 example.org. (\n"
       "\t\tAAECAwQFBgcICQoL )",
       false},
      {"KEY", ns_t_key, cat({u16(0x0100), bytes({3, 1}), counting(64)}),
       "0x0100 3 1" + block_of_64() + " ; key_tag= 15678", false},
      {"PX", ns_t_px, cat({u16(10), name("a.b"), name("c.d")}), "10 a.b. c.d.",
       true},
      {"AAAA", ns_t_aaaa,
       bytes({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}),
       "2001:db8::1", true},
      {"LOC", ns_t_loc,
       bytes({0, 0x33, 0x16, 0x13, 0x89, 0x17, 0x2d, 0xd0, 0x70, 0xbe, 0x15,
              0xf0, 0x00, 0x98, 0x8d, 0x20}),
       "42 21 54.000 N 71 06 18.000 W -24.00m 30.00m 10000.00m 10.00m", true},
      {"NXT", ns_t_nxt, cat({name("b.example"), bytes({0x40, 0x01, 0, 0x02})}),
       "b.example. A MX NXT", false},
      {"SRV", ns_t_srv, cat({u16(0), u16(5), u16(5060), name("sip.b")}),
       "0 5 5060 sip.b.", true},
      {"NAPTR", ns_t_naptr,
       cat({u16(100), u16(10), str("U"), str("E2U+sip"), str("!^.*$!sip:a@b!"),
            name(".")}),
       "100 10 \"U\" \"E2U+sip\" \"!^.*$!sip:a@b!\" .", true},
      // The type, tag and algorithm end in a blank before the block's own.
      {"CERT", ns_t_cert, cat({u16(1), u16(0), bytes({0, 1, 2, 3})}),
       "1 0 0  AQID", false},
      {"DS", ns_t_ds, cat({u16(60485), bytes({5, 1}), counting(4, 0xa0)}),
       "60485 5 1 A0A1A2A3", false},
      {"CDS", ns_t_cds, cat({u16(1), bytes({13, 2, 0xff})}), "1 13 2 FF", true},
      {"SSHFP", ns_t_sshfp, bytes({4, 2, 0x12, 0xef}), "4 2 12EF", false},
      {"RRSIG", ns_t_rrsig,
       cat({u16(ns_t_a), bytes({8, 3}), u32(3600), u32(k2024), u32(kDec2023),
            u16(12345), name("example.org"), counting(12)}),
       "A 8 3 3600 20240101000000 20231201000000 12345 example.org. (\n"
       "\t\tAAECAwQFBgcICQoL )",
       false},
      {"RRSIG of an unknown type", ns_t_rrsig,
       cat({u16(1000), bytes({8, 3}), u32(3600), u32(k2024), u32(kDec2023),
            u16(1), name("."), counting(3, 1)}),
       "TYPE1000 8 3 3600 20240101000000 20231201000000 1 . AQID", false},
      {"NSEC", ns_t_nsec,
       cat({name("b.example"), bytes({0, 6, 0x40, 0x01, 0, 0, 0, 0x03}),
            bytes({1, 1, 0x40})}),
       "b.example. A MX RRSIG NSEC CAA", true},
      {"DNSKEY", ns_t_dnskey, cat({u16(256), bytes({3, 8}), counting(32, 1)}),
       "256 3 8 (\n\t\tAQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA= )", false},
      {"CDNSKEY", ns_t_cdnskey, cat({u16(257), bytes({3, 15}), counting(3, 1)}),
       "257 3 15 AQID", false},
      {"NSEC3", ns_t_nsec3,
       cat({bytes({1, 1}), u16(10), bytes({4, 0xaa, 0xbb, 0xcc, 0xdd, 20}),
            hash20, bytes({0, 1, 0x40})}),
       "1 1 10 AABBCCDD 000g40o40k30e209185go38e1s8124gj A", true},
      {"NSEC3 without salt or types", ns_t_nsec3,
       cat({bytes({1, 0}), u16(0), bytes({0, 1, 0xff})}), "1 0 0 - vs", true},
      {"NSEC3PARAM", ns_t_nsec3param, cat({bytes({1, 0}), u16(0), bytes({0})}),
       "1 0 0 -", true},
      {"TLSA", ns_t_tlsa, bytes({3, 1, 1, 0xde, 0xad}), "3 1 1 DEAD", false},
      {"SMIMEA", ns_t_smimea, bytes({0, 0, 0, 0x01}), "0 0 0 01", true},
      {"OPENPGPKEY", ns_t_openpgpkey, counting(3, 1), "AQID", false},
      {"CSYNC", ns_t_csync, cat({u32(66), u16(3), bytes({0, 1, 0x22})}),
       "66 3 NS SOA", true},
      {"ZONEMD", ns_t_zonemd, cat({u32(2018031900), bytes({1, 1, 0x0f})}),
       "2018031900 1 1 0F", true},
      {"SVCB alias", ns_t_svcb, cat({u16(0), name("foo.example.com")}),
       "0 foo.example.com.", true},
      {"HTTPS", ns_t_https,
       cat({u16(1), name("."),
            bytes({0, 0, 0, 4,  0,    1,    0,    4,  // mandatory=alpn,ipv4hint
                   0, 1, 0, 6,  2,    'h',  '2',  2,    'h', '3',  // alpn
                   0, 2, 0, 0,               // no-default-alpn
                   0, 3, 0, 2,  0x01, 0xbb,  // port=443
                   0, 4, 0, 8,  192,  0,    2,    1,    192, 0,
                   2, 2, 0, 5,  0,    3,    1,    2,
                   3,  // ech
                   0, 6, 0, 16, 0x20, 0x01, 0x0d, 0xb8, 0,   0,
                   0, 0, 0, 0,  0,    0,    0,    0,    0,   1})}),
       "1 . mandatory=alpn,ipv4hint alpn=\"h2,h3\" no-default-alpn port=443 "
       "ipv4hint=192.0.2.1,192.0.2.2 ech=AQID ipv6hint=2001:db8::1",
       true},
      {"SVCB keys of their own", ns_t_svcb,
       cat({u16(16), name("svc.b"),
            bytes({0, 1, 0, 8, 3,    'a',  ',', 'b', 3,   'c', '\\', '"',
                   0, 7, 0, 0, 0xff, 0xfe, 0,   3,   'x', ' ', 0})}),
       "16 svc.b. alpn=\"a\\\\,b,c\\\\\\\\\\\"\" key7 key65534=\"x \\000\"",
       true},
      {"CAA", ns_t_caa,
       cat({bytes({0, 5}), bytes_of("issue"), bytes_of("ca.example.net")}),
       "0 issue \"ca.example.net\"", false},
      {"URI", ns_t_uri, cat({u16(10), u16(1), bytes_of("ftp://ftp1.example/")}),
       "10 1 \"ftp://ftp1.example/\"", false},
      {"TKEY", ns_t_tkey,
       cat({name("hmac-md5.sig-alg.reg.int"), u32(0), u32(86400), u16(3),
            u16(0), u16(4), counting(4), u16(0)}),
       "hmac-md5.sig-alg.reg.int. 19700101000000 19700102000000 3 0 4 ", true},
      {"TSIG", ns_t_tsig,
       cat({name("hmac-md5.sig-alg.reg.int"), u16(0), u32(k2024), u16(300),
            u16(16), counting(16), u16(0x1234), u16(16), u16(0)}),
       "hmac-md5.sig-alg.reg.int. 16", true},
  };
}

TEST(RecordText, EveryTypeWithAPrintedForm) {
  for (const GoodRow& row : good_rows()) {
    SCOPED_TRACE(row.what);
    // The rows have an owner of one label. RRSIG prints with a label count of 3 all the same,
    // whereas SIG has to stay within the owner's count and uses 1.
    EXPECT_EQ(data_text(row.type, row.data), row.text);
  }
}

TEST(RecordText, Columns) {
  const Bytes a = bytes({192, 0, 2, 1});
  struct Row {
    const char* owner;
    // Cut from the end of the owner when it matches whole labels, and printed as @ when it is the
    // entire owner. With a null or empty origin the name is written in full with its final dot.
    const char* origin;
    // The owner of the record before. If it is the same name, whatever its case or final dot, the
    // owner column stays blank.
    const char* ctx;
    // The owner is padded with tabs to column 24: host.example.org. has 17 characters and needs
    // one tab, while x. needs three. Class and type are padded in the same way to 16 columns.
    const char* line;
  } rows[] = {
      {"host.example.org", "example.org", nullptr,
       "host\t\t\t1H IN A\t\t192.0.2.1"},
      {"host.example.org", "example.org", "HOST.example.org.",
       "\t\t\t1H IN A\t\t192.0.2.1"},
      {"example.org", "example.org.", nullptr, "@\t\t\t1H IN A\t\t192.0.2.1"},
      {"host.example.org", nullptr, nullptr,
       "host.example.org.\t1H IN A\t\t192.0.2.1"},
      {"host.example.org.", "", nullptr,
       "host.example.org.\t1H IN A\t\t192.0.2.1"},
      {".", "example.org", nullptr, ".\t\t\t1H IN A\t\t192.0.2.1"},
      // A name outside the origin keeps its dot, unless the origin is one
      // character long.
      {"host.example.net", "example.org", nullptr,
       "host.example.net.\t1H IN A\t\t192.0.2.1"},
      {"host.example.net", "x", nullptr,
       "host.example.net\t1H IN A\t\t192.0.2.1"},
      // An escaped dot does not end a name, nor separate labels.
      {"a\\.", nullptr, nullptr, "a\\..\t\t\t1H IN A\t\t192.0.2.1"},
      {"a\\\\.", nullptr, nullptr, "a\\\\.\t\t\t1H IN A\t\t192.0.2.1"},
      {"a\\.example.org", "example.org", nullptr,
       "a\\.example.org.\t\t1H IN A\t\t192.0.2.1"},
      {"b.a\\.example.org", "a\\.example.org", nullptr,
       "b\t\t\t1H IN A\t\t192.0.2.1"},
      {"a\\", "org", nullptr, "a\\.\t\t\t1H IN A\t\t192.0.2.1"},
      // A long owner turns spacing mode on for the rest of the line.
      {"a-rather-long-name.example.org", nullptr, nullptr,
       "a-rather-long-name.example.org.  1H IN A  192.0.2.1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.owner);
    EXPECT_EQ(print_rr(ns_t_a, a, row.owner, row.origin, row.ctx).text,
              row.line);
  }
  // Numbers without names: the class is copied before the type is named.
  EXPECT_EQ(print_rr(5000, {}, "x", nullptr, nullptr, 4000, 86400).text,
            "x.\t\t\t1D 4000 5000");
  // Empty data gives the columns and nothing after them, not the raw form. data_text relies on
  // this to find where the data begins. A TTL of zero still prints a unit.
  EXPECT_EQ(print_rr(ns_t_txt, {}, "x", nullptr, nullptr, ns_c_chaos, 0).text,
            "x.\t\t\t0S CHAOS TXT");
}

TEST(RecordText, NamesInTheDataAgainstTheOrigin) {
  struct Row {
    const char* data_name;
    // Compared without regard to case or a final dot. A name below it loses the suffix, the origin
    // itself becomes @, and the root stays a single dot. Names outside it end in a dot, except
    // when the origin is the root.
    const char* origin;
    const char* text;
  } rows[] = {
      {"www.example.org", "example.org", "www"},
      {"www.Example.ORG", "example.org.", "www"},
      {"example.org", "example.org", "@"},
      {".", "example.org", "."},
      {"other.net", "example.org", "other.net."},
      {"other.net", ".", "other.net"},
      {"other.net", nullptr, "other.net."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.data_name);
    EXPECT_EQ(data_text(ns_t_cname, name(row.data_name), row.origin), row.text);
  }
  // A label holding a dot keeps it escaped, and the final dot is added.
  EXPECT_EQ(data_text(ns_t_ptr, bytes({2, 'a', '.', 0})), "a\\..");
}

TEST(RecordText, NamesPointingIntoTheMessage) {
  MessageBuilder m;
  m.header(1, 0x8400, 0, 1, 0, 0);
  const std::size_t owner = m.size();
  m.name("example.org");
  m.u16(ns_t_mx).u16(ns_c_in).u32(300).u16(5);
  const std::size_t rdata = m.size();
  // The exchange name ends in a pointer to the owner at offset 12, so it can be expanded only with
  // the message at hand. The data takes 2 + 3 + 2 = 7 bytes, the length passed to the call below.
  m.u16(10).labels("mx").pointer(static_cast<unsigned>(owner));
  const Bytes& msg = m.wire();
  char buf[256];
  ASSERT_GT(
      ns_sprintrrf(msg.data(), msg.size(), "example.org", ns_c_in, ns_t_mx, 300,
                   msg.data() + rdata, 7, nullptr, nullptr, buf, sizeof buf),
      0);
  EXPECT_STREQ(buf, "example.org.\t\t5M IN MX\t10 mx.example.org.");
  // Through the parse handle, the root owner prints as ".".
  MessageBuilder r;
  r.header(1, 0x8400, 0, 1, 0, 0).u8(0).u16(ns_t_a).u16(ns_c_in).u32(60).u16(4);
  r.bytes({10, 0, 0, 1});
  ns_msg handle;
  ns_record rr;
  ASSERT_EQ(ns_initparse(r.wire().data(), r.length(), &handle), 0);
  ASSERT_EQ(ns_parserr(&handle, ns_s_an, 0, &rr), 0);
  // The result counts the characters without the terminator: 1 for the dot, 3 tabs, 7 for TTL,
  // class and type, 2 tabs and 8 for the address make 21.
  ASSERT_EQ(ns_sprintrr(&handle, &rr, nullptr, nullptr, buf, sizeof buf), 21);
  EXPECT_STREQ(buf, ".\t\t\t1M IN A\t\t10.0.0.1");
}

TEST(RecordText, RawForm) {
  // Each line holds up to 16 bytes in hex and then the same bytes as characters. Tabs fill a short
  // line so that its semicolon stands at column 56, where a full line has it: 8 + 16 * 3. Here 8 +
  // 4 columns are used, and six tabs reach 56.
  EXPECT_EQ(data_text(ns_t_mx, bytes({'A'})),
            "\\#(\t\t; RR format error\n\t41 )\t\t\t\t\t\t; A");
  // A length that is a multiple of 16 ends without ")".
  EXPECT_EQ(
      data_text(1000, counting(16, 0x3c)),
      "\\#(\t\t; unknown RR type\n"
      "\t3c 3d 3e 3f 40 41 42 43 44 45 46 47 48 49 4a 4b ; <=>?@ABCDEFGHIJK");
  // The 17th byte opens a second line, which closes the parenthesis. Bytes outside printable ASCII
  // show as dots, here from 0x7f on. OPT has no printed form, so it is treated like an unknown
  // type.
  EXPECT_EQ(
      data_text(ns_t_opt, cat({counting(16, 0x7a), bytes({0})})),
      "\\#(\t\t; unknown RR type\n"
      "\t7a 7b 7c 7d 7e 7f 80 81 82 83 84 85 86 87 88 89 ; z{|}~...........\n"
      "\t00 )\t\t\t\t\t\t; .");
  // Spacing mode from the owner carries into the byte lines.
  EXPECT_EQ(
      print_rr(ns_t_a, bytes({1}), "a-rather-long-name.example.org", nullptr)
          .text,
      "a-rather-long-name.example.org.  1H IN A  \\#(\t\t; RR format "
      "error\n\t01 )  ; .");
}

// Uses the call that prints data without columns. The string is built from the returned length, so
// a wrong count shows up as wrong text. A failure gives a word that no expected text contains.
std::string one_line(unsigned type, const Bytes& data,
                     const char* owner = "x") {
  char buf[8192];
  const int n =
      ns_sprintrdata(nullptr, 0, owner, static_cast<ns_type>(type), data.data(),
                     data.size(), nullptr, buf, sizeof buf);
  return n < 0 ? "ERROR" : std::string(buf, static_cast<std::size_t>(n));
}

TEST(RecordText, DataOnOneLine) {
  for (const GoodRow& row : good_rows()) {
    SCOPED_TRACE(row.what);
    const std::string text = one_line(row.type, row.data);
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    // Rows that fit on one line must read the same in both forms. Text laid out over several lines
    // differs here, so SOA, KEY and WKS get expectations of their own below.
    if (row.text.find('\n') == std::string::npos && row.type != ns_t_key) {
      EXPECT_EQ(text, row.text);
    }
  }
  const GoodRow* soa = nullptr;
  const GoodRow* key = nullptr;
  const GoodRow* wks = nullptr;
  // The pointers above refer to elements of this vector, so it needs a name and must live to the
  // end of the test. Pointers into the temporary of the first loop would dangle.
  std::vector<GoodRow> rows = good_rows();
  for (const GoodRow& row : rows) {
    if (row.type == ns_t_soa) soa = &row;
    if (row.type == ns_t_key) key = &row;
    if (row.type == ns_t_wks) wks = &row;
  }
  // The timers are plain seconds here, 3600 instead of 1H, and the parentheses and remarks are
  // gone.
  EXPECT_EQ(one_line(ns_t_soa, soa->data),
            "ns1.example.org. hostmaster.example.org. 2026122001 3600 900 "
            "604800 300");
  // The base64 is one unbroken run, and the key tag remark is left out, since a remark would hide
  // whatever follows it on the line.
  EXPECT_EQ(one_line(ns_t_key, key->data),
            std::string("0x0100 3 1 ") + kBase64Of64);
  EXPECT_EQ(one_line(ns_t_wks, wks->data), "192.0.2.1 6 ( 25 80 )");
  // Unknown and malformed data in the generic form.
  EXPECT_EQ(one_line(1000, bytes({0xde, 0xad, 0x01})), "\\# 3 dead01");
  // Malformed data of a known type gets the same form as an unknown type: the length in decimal,
  // then the bytes in hex without blanks.
  EXPECT_EQ(one_line(ns_t_a, bytes({1, 2, 3})), "\\# 3 010203");
  // Unlike the column form, which prints nothing for empty data, this one states the length of
  // zero.
  EXPECT_EQ(one_line(ns_t_a, {}), "\\# 0");
  EXPECT_EQ(one_line(ns_t_cname, name("www.example.org")), "www.example.org.");
  // The newline becomes its decimal code 010. The column form keeps it as a backslash and a real
  // newline, which would break the line here.
  EXPECT_EQ(one_line(ns_t_txt, bytes({3, 'a', '\n', 'b'})), "\"a\\010b\"");
  char small[5];
  errno = 0;
  // The address text has 7 characters and needs 8 places with its terminator, so 5 are too few.
  // The temporary holding the data lives until the call has returned.
  EXPECT_EQ(ns_sprintrdata(nullptr, 0, "x", ns_t_a, bytes({1, 2, 3, 4}).data(),
                           4, nullptr, small, sizeof small),
            -1);
  EXPECT_EQ(errno, ENOSPC);
}

// The data must not be empty, as the end iterator is moved back by one.
Bytes short_by_one(const Bytes& data) {
  return Bytes(data.begin(), data.end() - 1);
}

// True when the record printed and its data took the raw form marked as malformed. The raw form of
// an unknown type carries another remark and does not count, nor does a failed call.
bool prints_raw_error(unsigned type, const Bytes& data,
                      const char* owner = "x") {
  const Printed p = print_rr(type, data, owner, nullptr);
  return p.result > 0 &&
         p.text.find("\\#(\t\t; RR format error") != std::string::npos;
}

TEST(HostileRecords, OneByteShort) {
  for (const GoodRow& row : good_rows()) {
    SCOPED_TRACE(row.what);
    // A row's flag describes this one cut. Shorter cuts of the same data may turn out differently:
    // DS still prints with three digest bytes but has no digest left at four bytes of data.
    EXPECT_EQ(prints_raw_error(row.type, short_by_one(row.data)),
              row.short_is_malformed);
    // Every shorter cut prints, one way or the other, and nothing fails.
    for (std::size_t n = 1; n < row.data.size(); ++n) {
      // Broken data is a matter of form and not an error for the caller, so the result has to stay
      // positive. The cuts start at one byte because empty data is the case without any text.
      EXPECT_GT(print_rr(row.type,
                         Bytes(row.data.begin(),
                               row.data.begin() + static_cast<long>(n)),
                         "x", nullptr)
                    .result,
                0);
    }
  }
}

// Each row breaks a rule of its type. SOA wants exactly 20 bytes after its two names, so both 19
// and 21 fail. An NSEC window holds 1 to 32 bytes, and window numbers must rise, as must SVCB
// keys. Inner lengths, such as the 40 of the TSIG MAC with 16 bytes present, may not reach past
// the data.
TEST(HostileRecords, MalformedData) {
  struct Row {
    const char* what;
    unsigned type;
    Bytes data;
  } rows[] = {
      {"A of 5 bytes", ns_t_a, bytes({1, 2, 3, 4, 5})},
      {"AAAA of 15", ns_t_aaaa, counting(15)},
      {"SOA of 21 fixed bytes", ns_t_soa,
       cat({name("a"), name("b"), counting(21)})},
      {"SOA of 19", ns_t_soa, cat({name("a"), name("b"), counting(19)})},
      {"name past the data", ns_t_ns, bytes({3, 'a', 'b'})},
      {"name without its root", ns_t_cname, bytes({1, 'a'})},
      {"pointer out of the data alone", ns_t_ptr, bytes({0xc0, 0})},
      {"reserved label type", ns_t_ns, bytes({0x40, 0})},
      {"string past the data", ns_t_txt, bytes({5, 'a', 'b'})},
      {"second string past", ns_t_txt, bytes({1, 'a', 2, 'b'})},
      {"HINFO with one string", ns_t_hinfo, str("PC")},
      {"X25 string past", ns_t_x25, bytes({9})},
      {"NAPTR string past", ns_t_naptr, cat({u16(1), u16(2), bytes({4, 'U'})})},
      {"LOC of 1", ns_t_loc, bytes({0})},
      {"LOC of 15", ns_t_loc, counting(15)},
      {"SIG of 21", ns_t_sig, counting(21)},
      {"SIG labels above the owner's", ns_t_sig,
       cat({u16(1), bytes({1, 2}), u32(0), u32(0), u32(0), u16(0), name("x"),
            counting(4)})},
      {"WKS of 4", ns_t_wks, bytes({10, 0, 0, 1})},
      {"TKEY key past the data", ns_t_tkey,
       cat({name("a"), u32(0), u32(0), u16(3), u16(0), u16(9), counting(4)})},
      {"TSIG without its error", ns_t_tsig,
       cat({name("a"), u16(0), u32(0), u16(300), u16(0), u16(7)})},
      {"TSIG MAC past the data", ns_t_tsig,
       cat({name("a"), u16(0), u32(0), u16(300), u16(40), counting(16)})},
      {"DS without a digest", ns_t_ds, cat({u16(1), bytes({8, 2})})},
      {"NSEC window of 33", ns_t_nsec,
       cat({name("a"), bytes({0, 33}), Bytes(33, 0xff)})},
      {"NSEC window of 0", ns_t_nsec, cat({name("a"), bytes({0, 0})})},
      {"NSEC windows out of order", ns_t_nsec,
       cat({name("a"), bytes({1, 1, 0x40, 0, 1, 0x40})})},
      {"NSEC3 without a hash", ns_t_nsec3,
       cat({bytes({1, 0}), u16(0), bytes({0, 0})})},
      {"SVCB port of 3 bytes", ns_t_svcb,
       cat({u16(1), name("."), bytes({0, 3, 0, 3, 1, 2, 3})})},
      {"SVCB keys out of order", ns_t_svcb,
       cat({u16(1), name("."),
            bytes({0, 3, 0, 2, 0, 80, 0, 1, 0, 3, 2, 'h', '2'})})},
      {"SVCB empty ALPN item", ns_t_https,
       cat({u16(1), name("."), bytes({0, 1, 0, 1, 0})})},
      {"SVCB value past the data", ns_t_https,
       cat({u16(1), name("."), bytes({0, 9, 0, 5, 1})})},
      {"CAA without a tag", ns_t_caa, bytes({0, 0, 'x'})},
      {"CAA tag that is not a word", ns_t_caa, bytes({0, 2, 'a', ' '})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // No row may make the call fail: bad data still has to come out as text, with its remark.
    EXPECT_TRUE(prints_raw_error(row.type, row.data));
  }
  // The owner's labels bound a signature's: three fit a.b.c.
  const Bytes sig = cat({u16(1), bytes({1, 3}), u32(0), u32(0), u32(0), u16(0),
                         name("x"), counting(4)});
  // The count in the signature is 3 and a.b.c has three labels, so it is just allowed.
  EXPECT_FALSE(prints_raw_error(ns_t_sig, sig, "a.b.c"));
  // A leading wildcard label is not counted, which leaves two labels for a count of 3.
  EXPECT_TRUE(prints_raw_error(ns_t_sig, sig, "*.b.c"));
}

TEST(HostileRecords, NameRunningPastTheDataInAMessage) {
  // The MX data says 5 bytes, but its name goes on into the next record.
  MessageBuilder m;
  m.header(1, 0x8400, 0, 2, 0, 0).name("a");
  m.u16(ns_t_mx).u16(ns_c_in).u32(0).u16(5);
  const std::size_t rdata = m.size();
  // Together these make a complete name inside the message, so expanding it succeeds. What gives
  // it away is that it uses more bytes than the data length allows: 2 + 6 against 5.
  m.u16(10).labels("mail").u8(0);
  const std::size_t far_pointer = m.size();
  // The target 0x3ff is 1023, far beyond this message of 35 bytes, while the pointer's own two
  // bytes lie inside it.
  m.pointer(0x3ff);
  const Bytes& msg = m.wire();
  char buf[256];
  ASSERT_GT(
      ns_sprintrrf(msg.data(), msg.size(), "a", ns_c_in, ns_t_mx, 0,
                   msg.data() + rdata, 5, nullptr, nullptr, buf, sizeof buf),
      0);
  // The dump stops after the five bytes of the stated length, although the name goes on in the
  // message.
  EXPECT_STREQ(buf,
               "a.\t\t\t0S IN MX\t\\#(\t\t; RR format error\n"
               "\t00 0a 04 6d 61 )\t\t\t\t; ...ma");
  // A pointer beyond the message, from data inside it.
  ASSERT_GT(ns_sprintrrf(msg.data(), msg.size(), "a", ns_c_in, ns_t_cname, 0,
                         msg.data() + far_pointer, 2, nullptr, nullptr, buf,
                         sizeof buf),
            0);
  EXPECT_NE(std::strstr(buf, "RR format error"), nullptr);
}

TEST(HostileRecords, ControlBytesInStrings) {
  // Escapes are three decimal digits, not octal or hex: 0x1b is 27 and prints as 027.
  EXPECT_EQ(data_text(ns_t_txt, bytes({3, 'a', 0, 0x1b})), "\"a\\000\\027\"");
  // A newline, a quote and a backslash each get a backslash in front and stay as they are. 0x7f
  // and 0x1f become 127 and 031, while 0xff passes through unchanged.
  EXPECT_EQ(data_text(ns_t_txt, bytes({6, '\n', '"', '\\', 0x7f, 0xff, 0x1f})),
            "\"\\\n\\\"\\\\\\127\xff\\031\"");
  // Two zero bytes are two empty strings, and both must show up as a pair of quotes.
  EXPECT_EQ(data_text(ns_t_txt, bytes({0, 0})), "\"\" \"\"");
}

TEST(HostileRecords, CertificateAtTheTextLimit) {
  // Base64 of 4605 bytes needs 6140 characters plus 4: the most printed.
  const Bytes fits = cat({u16(1), u16(2), bytes({3}), Bytes(4605, 0xab)});
  const std::string text = data_text(ns_t_cert, fits);
  // The first six bits of 0xab are 42, which is q in base64, so the encoded text starts right
  // after the two tabs.
  EXPECT_EQ(text.compare(0, 12, "1 2 3  (\n\t\tq"), 0);
  // The opening up to the parenthesis has 8 characters. 6140 characters at 48 a line make 128
  // lines, each led by a newline and two tabs, and the closing blank and parenthesis add 2.
  EXPECT_EQ(text.size(), 8 + 6140 + 128 * 3 + 2);
  const Bytes too_long = cat({u16(1), u16(2), bytes({3}), Bytes(4606, 0xab)});
  // One byte more starts a new group of four, so 6144 + 4 exceeds the limit. The numbers still
  // print, with a remark in place of the certificate, and the call does not fail.
  EXPECT_EQ(data_text(ns_t_cert, too_long), "1 2 3 record too long to print");
}

TEST(HostileRecords, WksWithEveryPort) {
  // 8192 bytes of set bits stand for 8192 * 8 = 65536 ports, the whole range.
  const Bytes data = cat({bytes({10, 0, 0, 1, 17}), Bytes(8192, 0xff)});
  const std::string text = data_text(ns_t_wks, data);
  const std::string start = "10.0.0.1 17 ( \n\t\t\t\t0 1 2 3 4 5 6 7 8 9 \n";
  EXPECT_EQ(text.compare(0, start.size(), start), 0);
  std::size_t lines = 0;
  // A newline stands in front of each line of ports, the first included, so counting newlines
  // counts the lines: 6553 full ones and a last one with six ports.
  for (std::size_t at = text.find('\n'); at != std::string::npos;
       at = text.find('\n', at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 6554u);  // 65536 ports, ten a line
  const std::string end = "\t65530 65531 65532 65533 65534 65535 )";
  EXPECT_EQ(text.compare(text.size() - end.size(), end.size(), end), 0);
}

TEST(HostileRecords, EveryBufferSize) {
  for (const GoodRow& row : good_rows()) {
    SCOPED_TRACE(row.what);
    // The complete text, printed with ample room, is the reference for all sizes below. Owner and
    // origin share a suffix, so the shortening of names runs under tight sizes too.
    const std::string full =
        print_rr(row.type, row.data, "host.example.org", "example.org").text;
    // Sizes run from nothing at all to the first that fits. The terminator needs a place of its
    // own, so a size equal to the text's length still fails and one more succeeds.
    for (std::size_t size = 0; size <= full.size() + 1; ++size) {
      // Eight extra bytes behind the stated size catch writes past the end while staying inside
      // the vector.
      std::vector<char> buf(size + 8, '\x5a');
      errno = 0;
      const int n = ns_sprintrrf(nullptr, 0, "host.example.org", ns_c_in,
                                 static_cast<ns_type>(row.type), 3600,
                                 row.data.data(), row.data.size(), nullptr,
                                 "example.org", buf.data(), size);
      if (size <= full.size()) {
        ASSERT_EQ(n, -1) << size;
        ASSERT_EQ(errno, ENOSPC);
      } else {
        ASSERT_EQ(n, static_cast<int>(full.size()));
        ASSERT_EQ(std::string(buf.data()), full);
      }
      // Checked after failures as well as success. At size 0 not even a terminator may be written.
      for (std::size_t i = size; i < buf.size(); ++i) {
        ASSERT_EQ(buf[i], '\x5a') << "written past " << size;
      }
    }
  }
}

}  // namespace
}  // namespace nsw
