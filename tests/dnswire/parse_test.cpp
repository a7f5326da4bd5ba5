// The message parser, the header flags and the integer helpers.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_parse.h>
#include "tests/common/dns_packet.h"

namespace nsw {
namespace {

using test::Bytes;
using test::MessageBuilder;
using test::realistic_response;

// Builds DNS messages in memory and runs them through ns_initparse, which checks the layout and
// records where each section starts, and ns_parserr, which then fetches single records through the
// same handle. The handle points into the message bytes and keeps a current section and position,
// so a message must outlive its handle and the order of fetches matters. Failures are told apart
// by errno: EMSGSIZE for malformed data, ENODEV for a record that does not exist. The remaining
// tests cover ns_skiprr, the flag and opcode tables and the big-endian helpers.
int init(const Bytes& msg, ns_msg& handle) {
  return ns_initparse(msg.data(), static_cast<int>(msg.size()), &handle);
}

// The counts go into the header as given and are not tied to the records appended later, which
// lets a test claim more records than it writes.
MessageBuilder header_with(unsigned qd, unsigned an, unsigned ns, unsigned ar) {
  MessageBuilder m;
  m.header(7, 0, static_cast<std::uint16_t>(qd), static_cast<std::uint16_t>(an),
           static_cast<std::uint16_t>(ns), static_cast<std::uint16_t>(ar));
  return m;
}

TEST(InitParse, ReadsHeaderAndFindsSections) {
  const Bytes msg = realistic_response();
  ns_msg handle;
  ASSERT_EQ(init(msg, handle), 0);
  EXPECT_EQ(ns_msg_id(handle), 0x1234u);
  EXPECT_EQ(handle.flags, 0x8180);
  EXPECT_EQ(ns_msg_base(handle), msg.data());
  EXPECT_EQ(ns_msg_end(handle), msg.data() + msg.size());
  EXPECT_EQ(ns_msg_size(handle), static_cast<long>(msg.size()));
  const unsigned counts[] = {1, 4, 2, 2};
  for (int s = 0; s < ns_s_max; ++s) {
    EXPECT_EQ(ns_msg_count(handle, s), counts[s]);
  }
  EXPECT_EQ(handle.sections[0], msg.data() + 12);
  EXPECT_EQ(handle.sections[1], msg.data() + 12 + 17 + 4);
  // A fresh handle has no current section: ns_s_max is one past the last real section, and the
  // position stays unset until the first fetch.
  EXPECT_EQ(handle.sect, ns_s_max);
  EXPECT_EQ(handle.rrnum, -1);
  EXPECT_EQ(handle.ptr, nullptr);
}

TEST(InitParse, HeaderOnlyMessageHasNoRecords) {
  const Bytes msg = header_with(0, 0, 0, 0).wire();
  ns_msg handle;
  ASSERT_EQ(init(msg, handle), 0);
  for (int s = 0; s < ns_s_max; ++s) {
    // An empty section has a null start pointer, so a fetch has to be refused before that pointer
    // is used, both for the next record (-1) and for index 0.
    EXPECT_EQ(handle.sections[s], nullptr);
    ns_record rr;
    errno = 0;
    EXPECT_EQ(ns_parserr(&handle, static_cast<ns_sect>(s), -1, &rr), -1);
    EXPECT_EQ(errno, ENODEV);
    EXPECT_EQ(ns_parserr(&handle, static_cast<ns_sect>(s), 0, &rr), -1);
  }
}

struct BadMessage {
  const char* what;
  Bytes msg;
};

TEST(InitParse, RejectsMalformedMessages) {
  Bytes good = realistic_response();
  Bytes trailing = good;
  // One extra byte after the last counted record is enough to fail, because the counted sections
  // must fill the message exactly.
  trailing.push_back(0);
  Bytes truncated(good.begin(), good.end() - 1);
  // The order of these rows matters: the resize below picks the row "data length past the end" by
  // its index 7, so new rows belong after it.
  std::vector<BadMessage> cases = {
      {"empty", {}},
      {"header cut short", Bytes(good.begin(), good.begin() + 11)},
      {"trailing byte", trailing},
      {"last record cut short", truncated},
      {"more records counted than present",
       header_with(1, 1, 0, 0).question("a", 1, 1).wire()},
      {"question without type and class",
       header_with(1, 0, 0, 0).name("a").wire()},
      {"record without ttl and length",
       header_with(0, 1, 0, 0).name("a").u16(1).u16(1).u16(0).wire()},
      {"data length past the end",
       header_with(0, 1, 0, 0).name("a").rr_fields(1, 1, 0, {1, 2}).wire()},
      {"name label past the end", header_with(1, 0, 0, 0).u8(9).wire()},
      {"reserved label type",
       header_with(1, 0, 0, 0).u8(0x40).u8(0).u16(1).u16(1).wire()},
      {"counts far beyond the message", header_with(65535, 0, 0, 0).wire()},
  };
  // The data length of the last case claims two bytes more than it has.
  cases[7].msg.resize(cases[7].msg.size() - 2);
  // Lengths 0 to 11 are all shorter than the fixed header.
  for (int cut = 0; cut < 12; ++cut) {
    cases.push_back({"short header", Bytes(good.begin(), good.begin() + cut)});
  }
  for (const BadMessage& c : cases) {
    SCOPED_TRACE(c.what);
    ns_msg handle;
    errno = 0;
    EXPECT_EQ(init(c.msg, handle), -1);
    EXPECT_EQ(errno, EMSGSIZE);
  }
  ns_msg handle;
  // The length is a signed int, so a negative value has to be refused too, even though the data
  // itself is well formed.
  EXPECT_EQ(ns_initparse(good.data(), -1, &handle), -1);
}

// Fetches record `index` of `section` and returns its name, or the errno.
std::string fetch(ns_msg& handle, ns_sect section, int index,
                  ns_record* out = nullptr) {
  // The record is local, so the name is returned as a string copy. An empty result is a valid
  // answer, the root name, and must not be read as a failure.
  ns_record rr;
  errno = 0;
  if (ns_parserr(&handle, section, index, &rr) != 0) {
    return errno == ENODEV ? "ENODEV" : errno == EMSGSIZE ? "EMSGSIZE" : "?";
  }
  // The caller's record is written only on success; after a failed fetch it still holds the
  // previous one.
  if (out != nullptr) *out = rr;
  return rr.name;
}

TEST(ParseRecord, FieldsOfEachKind) {
  const Bytes msg = realistic_response();
  ns_msg handle;
  ASSERT_EQ(init(msg, handle), 0);
  ns_record rr;
  ASSERT_EQ(fetch(handle, ns_s_qd, 0, &rr), "www.example.org");
  EXPECT_EQ(rr.type, ns_t_a);
  EXPECT_EQ(rr.rr_class, ns_c_in);
  // A question carries only name, type and class, so the other fields are reported as zero and the
  // data pointer as null.
  EXPECT_EQ(rr.ttl, 0u);
  EXPECT_EQ(rr.rdlength, 0u);
  EXPECT_EQ(rr.rdata, nullptr);

  ASSERT_EQ(fetch(handle, ns_s_an, 3, &rr), "www.example.org");
  EXPECT_EQ(rr.ttl, 3600u);
  ASSERT_EQ(rr.rdlength, 4u);
  EXPECT_EQ(Bytes(rr.rdata, rr.rdata + 4), (Bytes{192, 0, 2, 4}));
  // The record data is a pointer into the message rather than a copy, so it is valid only as long
  // as the message bytes are.
  EXPECT_GE(rr.rdata, msg.data());
  EXPECT_LE(rr.rdata + rr.rdlength, msg.data() + msg.size());

  ASSERT_EQ(fetch(handle, ns_s_ns, 1, &rr), "example.org");
  EXPECT_EQ(rr.type, ns_t_ns);
  EXPECT_EQ(rr.ttl, 86400u);
  ASSERT_EQ(fetch(handle, ns_s_ar, 1, &rr), "ns2.example.org");
  EXPECT_EQ(Bytes(rr.rdata, rr.rdata + 4), (Bytes{198, 51, 100, 2}));
}

TEST(ParseRecord, SequentialRandomAndRewind) {
  const Bytes msg = realistic_response();
  ns_msg handle;
  ASSERT_EQ(init(msg, handle), 0);
  ns_record rr;
  // Index -1 walks the section, then reports its end, again and again.
  for (unsigned char host = 1; host <= 4; ++host) {
    ASSERT_EQ(fetch(handle, ns_s_an, -1, &rr), "www.example.org");
    EXPECT_EQ(rr.rdata[3], host);
  }
  EXPECT_EQ(fetch(handle, ns_s_an, -1), "ENODEV");
  EXPECT_EQ(fetch(handle, ns_s_an, -1), "ENODEV");
  // Random access and rewinding.
  ASSERT_EQ(fetch(handle, ns_s_an, 2, &rr), "www.example.org");
  EXPECT_EQ(rr.rdata[3], 3);
  ASSERT_EQ(fetch(handle, ns_s_an, 0, &rr), "www.example.org");
  EXPECT_EQ(rr.rdata[3], 1);
  // A fetch by index also moves the walk: after record 0, index -1 yields record 1, whose address
  // ends in 2.
  ASSERT_EQ(fetch(handle, ns_s_an, -1, &rr), "www.example.org");
  EXPECT_EQ(rr.rdata[3], 2);
  // Another section starts at its record 0; coming back starts over too.
  EXPECT_EQ(fetch(handle, ns_s_ar, -1), "ns1.example.org");
  ASSERT_EQ(fetch(handle, ns_s_an, -1, &rr), "www.example.org");
  EXPECT_EQ(rr.rdata[3], 1);
  // Indexes and sections that do not exist.
  EXPECT_EQ(fetch(handle, ns_s_an, 4), "ENODEV");
  // Only -1 means the next record; other negative indexes are treated like ones past the end.
  EXPECT_EQ(fetch(handle, ns_s_an, -2), "ENODEV");
  EXPECT_EQ(fetch(handle, ns_s_max, 0), "ENODEV");
  EXPECT_EQ(fetch(handle, static_cast<ns_sect>(-1), 0), "ENODEV");
  EXPECT_EQ(fetch(handle, static_cast<ns_sect>(99), 0), "ENODEV");
}

TEST(ParseRecord, RootOwnerIsEmpty) {
  const Bytes msg = header_with(1, 1, 0, 0)
                        .question(".", ns_t_ns, ns_c_in)
                        .name(".")
                        .rr_fields(ns_t_ns, ns_c_in, 5, {0})
                        .wire();
  ns_msg handle;
  ASSERT_EQ(init(msg, handle), 0);
  // The root owner comes back as an empty string, not as a dot.
  EXPECT_EQ(fetch(handle, ns_s_qd, 0), "");
  EXPECT_EQ(fetch(handle, ns_s_an, 0), "");
}

// Skipping a name does not follow pointers, so a looping owner passes
// ns_initparse; fetching it fails, and the handle stays usable.
TEST(ParseRecord, BadOwnerFailsAndHandleStaysUsable) {
  // The first owner name sits at offset 12 and is a pointer to offset 12, so expanding it would
  // never end.
  MessageBuilder m = header_with(0, 2, 0, 0);
  m.pointer(12).rr_fields(ns_t_a, ns_c_in, 1, {1, 2, 3, 4});  // loops
  m.name("ok").rr_fields(ns_t_a, ns_c_in, 2, {5, 6, 7, 8});
  const Bytes msg = m.wire();
  ns_msg handle;
  ASSERT_EQ(init(msg, handle), 0);
  EXPECT_EQ(fetch(handle, ns_s_an, -1), "EMSGSIZE");
  // A failed fetch does not advance the position. The next call with -1 therefore tries the same
  // record and fails again, and the caller has to name index 1 to get past it.
  EXPECT_EQ(handle.rrnum, 0);
  EXPECT_EQ(handle.ptr, msg.data() + 12);
  EXPECT_EQ(fetch(handle, ns_s_an, -1), "EMSGSIZE");
  ns_record rr;
  ASSERT_EQ(fetch(handle, ns_s_an, 1, &rr), "ok");
  EXPECT_EQ(rr.ttl, 2u);
}

// The section decides the layout to skip, since questions have no TTL or data. Two questions take
// (3 + 4) + (2 + 4) = 13 bytes, the second name being a 2-byte pointer; one record takes 3 + 10 +
// 2 = 15. The result is that distance, or -1.
struct SkipCase {
  const char* what;
  Bytes bytes;
  ns_sect section;
  int count;
  int result;
};

TEST(SkipRecords, DistanceOrError) {
  const SkipCase cases[] = {
      {"questions",
       MessageBuilder().question("a", 1, 1).pointer(12).u32(0).wire(), ns_s_qd,
       2, 13},
      {"records", MessageBuilder().name("a").rr_fields(1, 1, 9, {1, 2}).wire(),
       ns_s_an, 1, 15},
      {"no records", Bytes{}, ns_s_ar, 0, 0},
      {"negative count", Bytes{}, ns_s_ar, -3, 0},
      {"ttl and length missing",
       MessageBuilder().name("a").u16(1).u16(1).u32(0).wire(), ns_s_an, 1, -1},
      {"data past the end",
       MessageBuilder().name("a").u16(1).u16(1).u32(0).u16(3).u8(0).wire(),
       ns_s_an, 1, -1},
      {"question fields past the end", MessageBuilder().name("a").u16(1).wire(),
       ns_s_qd, 1, -1},
      {"bad name", Bytes{0x80, 0, 0, 0, 0}, ns_s_qd, 1, -1},
  };
  for (const SkipCase& c : cases) {
    SCOPED_TRACE(c.what);
    errno = 0;
    EXPECT_EQ(ns_skiprr(c.bytes.data(), c.bytes.data() + c.bytes.size(),
                        c.section, c.count),
              c.result);
    if (c.result < 0) {
      EXPECT_EQ(errno, EMSGSIZE);
    }
  }
  // A position already past the end, even with no records to skip.
  const Bytes question = MessageBuilder().question(".", 1, 1).wire();
  errno = 0;
  EXPECT_EQ(ns_skiprr(question.data() + 1, question.data(), ns_s_qd, 0), -1);
  EXPECT_EQ(errno, EMSGSIZE);
}

TEST(HeaderFlags, GetFlagUsesTheTable) {
  ns_msg handle{};
  // The opcode is the four bits below the top one: 0x2800 shifted right by 11 is 5, the update
  // opcode.
  handle.flags = 0x2800;
  EXPECT_EQ(ns_msg_getflag(handle, ns_f_opcode), ns_o_update);
  handle.flags = 0xffff;
  // Opcode and rcode are four bits wide and give 15 when all are set; the other flags are single
  // bits.
  const int all_set[] = {1, 15, 1, 1, 1, 1, 1, 1, 1, 15};
  for (int flag = 0; flag < ns_f_max; ++flag) {
    EXPECT_EQ(ns_msg_getflag(handle, flag), all_set[flag]) << flag;
  }
  // The flags are still all ones here, so a result of 0 shows that the number was refused, not
  // that a bit was clear.
  for (int flag : {10, 11, 15, -1, 16, 1000}) {
    EXPECT_EQ(ns_msg_getflag(handle, flag), 0) << flag;
  }
  handle.flags = 0x8583;  // qr aa rd | ra, rcode 3
  EXPECT_EQ(ns_msg_getflag(handle, ns_f_qr), 1);
  EXPECT_EQ(ns_msg_getflag(handle, ns_f_aa), 1);
  EXPECT_EQ(ns_msg_getflag(handle, ns_f_tc), 0);
  EXPECT_EQ(ns_msg_getflag(handle, ns_f_rd), 1);
  EXPECT_EQ(ns_msg_getflag(handle, ns_f_ra), 1);
  EXPECT_EQ(ns_msg_getflag(handle, ns_f_rcode), ns_r_nxdomain);
}

TEST(HeaderFlags, OpcodeNames) {
  const char* expected[16] = {"QUERY",  "IQUERY", "CQUERYM",  "CQUERYU",
                              "NOTIFY", "UPDATE", "6",        "7",
                              "8",      "9",      "10",       "11",
                              "12",     "13",     "ZONEINIT", "ZONEREF"};
  // The table is indexed directly by the four-bit opcode, so it needs all 16 entries; opcodes
  // without a name hold their number as text.
  for (int i = 0; i < 16; ++i) EXPECT_STREQ(_res_opcodes[i], expected[i]);
}

TEST(Integers, BigEndianReadersAndWriters) {
  const unsigned char in16[] = {0x12, 0x34};
  const unsigned char in32[] = {0xff, 0xff, 0xff, 0xfe};
  EXPECT_EQ(ns_get16(in16), 0x1234u);
  // The 16-bit reader takes only the first two of the four bytes.
  EXPECT_EQ(_getshort(in32), 0xffffu);
  // The top bit is set, so a result that went through a signed 32-bit type would not compare
  // equal.
  EXPECT_EQ(ns_get32(in32), 4294967294u);
  EXPECT_EQ(_getlong(in32), 4294967294u);

  unsigned char out[6] = {};
  ns_put16(0x12345, out);  // low 16 bits only
  ns_put32(0xdeadbeef, out + 2);
  EXPECT_EQ(Bytes(out, out + 6), (Bytes{0x23, 0x45, 0xde, 0xad, 0xbe, 0xef}));
  putshort(0xabcd, out);
  putlong(0x01020304, out + 2);
  EXPECT_EQ(Bytes(out, out + 6), (Bytes{0xab, 0xcd, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace nsw
