// Update messages: the section and operation rules, record data from text
// for every type (and what is refused), room, and the round trip through
// the message parser and the record printer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <nsw/dnswire/ns_parse.h>
#include <nsw/dnswire/ns_print.h>
#include <nsw/resolver/update/res_update.h>
#include "tests/common/dns_packet.h"
#include "tests/resolver/resolver_test_util.h"
#include "tests/resolver/update/update_test_util.h"

namespace nsw::test {
namespace {

// Builds DNS update messages from record lists and checks the returned length or error code, the
// bytes on the wire and the printed form of the data. A test fills a RecordList, the fixture
// encodes it into message_, and the same buffer is then parsed again to look at single records.
// Each build overwrites message_, so what a test wants from an earlier message has to be copied
// first. The length given to the parsing helpers must be the positive result of the latest build.
// Tables of rows cover the operations, the refused texts and the round trip for the record types.
class MkUpdate : public testing::Test {
 protected:
  // The options are set by hand, RES_INIT among them, so the state counts as initialised without
  // res_ninit and no configuration file plays a part in these tests.
  MkUpdate() { state_.options = RES_DEFAULT | RES_INIT; }

  int build(RecordList& list, int size = 4096) {
    // The buffer is refilled with 0xee on every call, so nothing of an earlier message remains and
    // a test can tell a byte the builder wrote from one it left alone. `size` is both the real
    // size of the buffer and the room the builder is told it has.
    message_.assign(static_cast<std::size_t>(size), 0xee);
    return res_nmkupdate(&state_, list.first(), message_.data(), size);
  }
  // The result of one add record of `type` with the data text.
  int build_one(int type, const std::string& data, int size = 4096) {
    RecordList list;
    list.zone();
    // The owner has three labels, and the signature rows depend on it: a label count of 3 is
    // accepted for this name, while 4 is refused.
    list.add(ns_s_ud, "host.example.test", type, upd_add, data);
    return build(list, size);
  }
  // The record of the update section printed as data alone.
  std::string printed(int length, int index = 0) {
    ns_msg handle;
    // Each stage that can fail returns its own marker text instead of stopping the test, so a
    // failed comparison shows whether parsing the message, finding the record or printing the data
    // went wrong.
    if (ns_initparse(message_.data(), length, &handle) < 0) return "<parse>";
    ns_record rr;
    if (ns_parserr(&handle, ns_s_ud, index, &rr) < 0) return "<record>";
    char text[4096];
    if (ns_sprintrdata(message_.data(), static_cast<std::size_t>(length),
                       rr.name, static_cast<ns_type>(rr.type), rr.rdata,
                       rr.rdlength, nullptr, text, sizeof text) < 0) {
      return "<print>";
    }
    return text;
  }
  ns_record record(int length, ns_sect section, int index) {
    ns_msg handle;
    // Zeroed first, because the checks below only report a failure and go on: ASSERT macros cannot
    // be used in a function that returns a value. The caller then gets an empty record, not an
    // indeterminate one. The rdata pointer of a parsed record leads into message_, so it is good
    // only until the next build.
    ns_record rr{};
    EXPECT_EQ(ns_initparse(message_.data(), length, &handle), 0);
    EXPECT_EQ(ns_parserr(&handle, section, index, &rr), 0);
    return rr;
  }

  res_state state_{};
  std::vector<unsigned char> message_;
};

TEST_F(MkUpdate, HeaderCountsAndZone) {
  RecordList list;
  list.zone();
  list.add(ns_s_pr, "host.example.test", ns_t_any, upd_nxdomain);
  list.add(ns_s_ud, "host.example.test", ns_t_a, upd_add, "192.0.2.1");
  list.add(ns_s_ud, "www.example.test", ns_t_a, upd_add, "192.0.2.2");
  const int n = build(list);
  ASSERT_GT(n, 0);
  // The builder leaves the id it chose in the state, which lets a caller match the reply to this
  // message.
  EXPECT_EQ(dns_header::id(message_.data()), state_.id);
  // The opcode sits above the three low bits of the third header byte: update is 5, so the byte is
  // 5 << 3 = 0x28. Comparing the whole byte also shows that the response, authoritative,
  // truncation and recursion bits are clear.
  EXPECT_EQ(message_[2], ns_o_update << 3);
  EXPECT_EQ(message_[3], 0);
  // An update reuses the four counts of the DNS header for its zone, prerequisite, update and
  // additional sections, so each count must follow the section its records were added to.
  EXPECT_EQ(dns_header::count(message_.data(), ns_s_zn), 1u);
  EXPECT_EQ(dns_header::count(message_.data(), ns_s_pr), 1u);
  EXPECT_EQ(dns_header::count(message_.data(), ns_s_ud), 2u);
  EXPECT_EQ(dns_header::count(message_.data(), ns_s_ar), 0u);
  const ns_record zone = record(n, ns_s_zn, 0);
  EXPECT_STREQ(zone.name, "example.test");
  EXPECT_EQ(zone.type, ns_t_soa);
  // The index n is the first byte after the message. The filler is still there, so the builder
  // wrote nothing at that place beyond the length it reported.
  EXPECT_EQ(message_[static_cast<std::size_t>(n)], 0xee);
}

TEST_F(MkUpdate, IdsComeFromTheRandomSource) {
  TempDir dir;
  // DeviceOnly needs a file of 32 bytes. With a fixed key the ids are the same on every run, so
  // the comparison below cannot fail by chance.
  const std::string key(32, '\x5a');
  DeviceOnly device(dir.write("key", key).string());
  RecordList list;
  list.zone();
  std::vector<unsigned> ids;
  // Three ids give two steps, and the test fails only if both are plus one. The mask lets a
  // counter wrap, so 65535 followed by 0 would count as such a step.
  for (int i = 0; i < 3; ++i) {
    ASSERT_GT(build(list), 0);
    ids.push_back(dns_header::id(message_.data()));
  }
  // Not the last id plus one, as a counter would give.
  EXPECT_FALSE(ids[1] == ((ids[0] + 1) & 0xffff) &&
               ids[2] == ((ids[1] + 1) & 0xffff));
}

// The class, type, TTL and data each section and operation write.
TEST_F(MkUpdate, OperationsRewriteClassTypeTtl) {
  struct Row {
    int section, type, operation;
    const char* data;
    unsigned rr_class, wire_type;
    std::uint32_t ttl;
    unsigned rdlength;
  };
  // The data text decides the class as much as the operation does. A yxrrset prerequisite without
  // data asks for any set and gets class ANY, while one with data keeps class IN and its 4 address
  // bytes. The yxdomain and nxrrset rows pass an address that must not reach the wire, hence
  // length 0. In the additional section the operation is not looked at, so 99 is accepted and the
  // record goes out unchanged with its TTL of 300.
  const Row rows[] = {
      {ns_s_pr, ns_t_a, upd_yxdomain, "192.0.2.1", ns_c_any, ns_t_any, 0, 0},
      {ns_s_pr, ns_t_a, upd_nxdomain, "", ns_c_none, ns_t_any, 0, 0},
      {ns_s_pr, ns_t_a, upd_nxrrset, "192.0.2.1", ns_c_none, ns_t_a, 0, 0},
      {ns_s_pr, ns_t_a, upd_yxrrset, "", ns_c_any, ns_t_a, 0, 0},
      {ns_s_pr, ns_t_a, upd_yxrrset, "192.0.2.1", ns_c_in, ns_t_a, 0, 4},
      {ns_s_ud, ns_t_a, upd_delete, "", ns_c_any, ns_t_a, 0, 0},
      {ns_s_ud, ns_t_any, upd_delete, "", ns_c_any, ns_t_any, 0, 0},
      // A delete of one record carries TTL 0 (knotd refuses one with a TTL).
      {ns_s_ud, ns_t_a, upd_delete, "192.0.2.1", ns_c_none, ns_t_a, 0, 4},
      {ns_s_ud, ns_t_a, upd_add, "192.0.2.1", ns_c_in, ns_t_a, 300, 4},
      {ns_s_ar, ns_t_a, 99, "192.0.2.1", ns_c_in, ns_t_a, 300, 4},
  };
  for (const Row& row : rows) {
    // The rows share the same check lines, so the section, operation and data are attached to a
    // failure to tell which row caused it.
    SCOPED_TRACE(std::to_string(row.section) + "/" +
                 std::to_string(row.operation) + " '" + row.data + "'");
    RecordList list;
    list.zone();
    list.add(row.section, "host.example.test", row.type, row.operation,
             row.data);
    const int n = build(list);
    ASSERT_GT(n, 0);
    // Index 0 is enough, since the zone record is in a section of its own and the row's record is
    // the only one in its section.
    const ns_record rr = record(n, static_cast<ns_sect>(row.section), 0);
    EXPECT_EQ(rr.rr_class, row.rr_class);
    EXPECT_EQ(rr.type, row.wire_type);
    EXPECT_EQ(rr.ttl, row.ttl);
    EXPECT_EQ(rr.rdlength, row.rdlength);
  }
}

TEST_F(MkUpdate, SectionStructure) {
  unsigned char buf[512];
  // An empty list has its own code, -5. The next two calls pass an empty list as well but expect
  // -1, so a missing or too small buffer is found before the list is looked at.
  EXPECT_EQ(res_nmkupdate(&state_, nullptr, buf, sizeof buf), -5);
  EXPECT_EQ(res_nmkupdate(&state_, nullptr, nullptr, 512), -1);
  // One byte less than the 12 bytes of a DNS header. This gives -1, not the -2 for a message that
  // runs out of room later.
  EXPECT_EQ(res_nmkupdate(&state_, nullptr, buf, 11), -1);
  {
    // The next four cases give -3, the code for records that are valid one by one but break the
    // layout: exactly one SOA record for the zone, at the front, then the sections in ascending
    // order.
    RecordList list;  // a prerequisite first
    list.add(ns_s_pr, "host.example.test", ns_t_a, upd_yxrrset);
    EXPECT_EQ(build(list), -3);
  }
  {
    RecordList list;  // a zone record that is not SOA
    list.add(ns_s_zn, "example.test", ns_t_a, 0);
    EXPECT_EQ(build(list), -3);
  }
  {
    RecordList list;  // two zone records
    list.zone();
    list.zone();
    EXPECT_EQ(build(list), -3);
  }
  {
    RecordList list;  // an update before a prerequisite
    list.zone();
    list.add(ns_s_ud, "host.example.test", ns_t_a, upd_add, "192.0.2.1");
    list.add(ns_s_pr, "host.example.test", ns_t_a, upd_yxrrset);
    EXPECT_EQ(build(list), -3);
  }
  {
    // Sections run from 0 to 3. A number outside them is a bad record and gives -1, not the -3 of
    // a wrong order.
    RecordList list;  // a section number out of range
    list.zone();
    list.add(4, "host.example.test", ns_t_a, upd_add, "192.0.2.1");
    EXPECT_EQ(build(list), -1);
  }
  {
    // Only adding needs data here: a delete with an empty text is valid and removes a whole set,
    // as the operation table shows.
    RecordList list;  // an add without data
    list.zone();
    list.add(ns_s_ud, "host.example.test", ns_t_a, upd_add);
    EXPECT_EQ(build(list), -1);
  }
  {
    RecordList list;  // an owner that is no name
    list.zone();
    list.add(ns_s_ud, "a..b", ns_t_a, upd_add, "192.0.2.1");
    EXPECT_EQ(build(list), -1);
  }
}

TEST_F(MkUpdate, UnknownOperationIsReported) {
  for (int section : {ns_s_pr, ns_s_ud}) {
    RecordList list;
    list.zone();
    // The address is valid, so the operation number 4 alone causes the refusal. Both sections have
    // to reject it.
    list.add(section, "host.example.test", ns_t_a, 4, "192.0.2.1");
    // The capture starts anew for each section and is taken before the loop goes round, because
    // the test library allows only one capture of a stream at a time.
    CapturedStderr err;
    EXPECT_EQ(build(list), -1);
    EXPECT_EQ(err.take(), "res_mkupdate: incorrect opcode: 4\n");
  }
}

TEST_F(MkUpdate, MxBytesAndCompression) {
  RecordList list;
  list.zone("example.org");
  list.add(ns_s_ud, "mail.example.org", ns_t_mx, upd_add,
           "10 mail.example.org");
  const int n = build(list);
  ASSERT_GT(n, 0);
  const ns_record rr = record(n, ns_s_ud, 0);
  // The preference, then a pointer to the owner written just before.
  ASSERT_EQ(rr.rdlength, 4);
  // Preference 10 is 0x000a, high byte first. The two top bits of the next byte mark a compression
  // pointer, so the name takes 2 bytes where mail.example.org written out would take 18. The
  // length check above keeps these indexes inside the data.
  EXPECT_EQ(rr.rdata[0], 0x00);
  EXPECT_EQ(rr.rdata[1], 0x0a);
  EXPECT_EQ(rr.rdata[2] & 0xc0, 0xc0);
  // The text had no final dot and the printed name has one: the name is taken as complete, and the
  // zone is not appended.
  EXPECT_EQ(printed(n), "10 mail.example.org.");
}

TEST_F(MkUpdate, WksBitmap) {
  const int n = build_one(ns_t_wks, "10.0.0.1 6 25");
  ASSERT_GT(n, 0);
  const ns_record rr = record(n, ns_s_ud, 0);
  // Four address bytes, one protocol byte, then a bitmap only as long as the highest port needs.
  // Port 25 is in bitmap byte 25 / 8 = 3, so there are 4 of them and the last is rdata[5 + 3]. Bit
  // 25 % 8 = 1, counted from the top, is 0x80 >> 1 = 0x40.
  ASSERT_EQ(rr.rdlength, 4 + 1 + 4);
  EXPECT_EQ(rr.rdata[4], 6);
  EXPECT_EQ(rr.rdata[8], 0x40);
}

TEST_F(MkUpdate, KeyFlagsInHexOrDecimal) {
  ASSERT_GT(build_one(ns_t_key, "0x0100 3 5 AQIDBA=="), 0);
  // A copy, because the second build overwrites message_. Both messages must agree from byte 2 on,
  // as 0x0100 and 256 are the same flags. The first two bytes hold the id, which is drawn anew for
  // each message.
  const std::vector<unsigned char> hex = message_;
  const int n = build_one(ns_t_key, "256 3 5 AQIDBA==");
  ASSERT_GT(n, 0);
  EXPECT_TRUE(std::equal(hex.begin() + 2, hex.begin() + n,
                         message_.begin() + 2));  // all but the id
}

// Text that the build must refuse, for each rule: -1 for text that cannot
// be read, -2 for data that does not fit.
TEST_F(MkUpdate, RefusedData) {
  // This word has no dot, so as a name it would be one label, far over the 63 bytes a label may
  // have. The string after it has 256 characters, one more than its single length byte can count.
  const std::string long_word(1025, 'a');
  const std::string long_string = "\"" + std::string(256, 's') + "\"";
  // Four base64 characters give three bytes, so 1872 letters decode to 1404. That would fit in the
  // 4096 bytes of the buffer, so the -2 expected for it comes from a tighter limit on the
  // signature data.
  const std::string big_signature(1404 / 3 * 4, 'A');  // 1404 bytes
  struct Row {
    int type;
    std::string data;
    int result;
  };
  // Many rows sit at or past the edge of a field: 65536 for 16 bits, 300 for 8 bits, 4294967296
  // for 32 bits, \256 for one character. Others leave a field out, add one too many, leave a
  // parenthesis unpaired or give an odd number of hex digits. In the \# form the stated length
  // must equal the bytes that follow, so both 3 and 1 are refused for the two bytes 0102.
  const Row rows[] = {
      {ns_t_mx, "70000 mail.example.test.", -1},
      {ns_t_mx, "25x mail.example.test.", -1},
      {ns_t_mx, "mail.example.test.", -1},
      {ns_t_mx, "10", -1},
      {ns_t_srv, "0 0 65536 sip.example.test.", -1},
      {ns_t_key, "256 300 5 AQIDBA==", -1},
      {ns_t_key, "256 3", -1},
      {ns_t_key, "256 3 5 @@@@", -1},
      {ns_t_soa, "ns. host. 4294967296 1 2 3 4", -1},
      {ns_t_soa, "ns. host. 1 2 3 4", -1},
      {ns_t_soa, "ns. host. ( 1 2 3 4 5", -1},
      {ns_t_soa, "ns. host. 1 2 3 4 5 )", -1},
      {ns_t_a, "192.0.2.1 192.0.2.2", -1},
      {ns_t_a, "bogus", -1},
      {ns_t_aaaa, "2001:db8::g", -1},
      {ns_t_ns, long_word, -1},
      {ns_t_ns, "a..b.", -1},
      {ns_t_txt, " ", -1},
      {ns_t_txt, "\"\\256\"", -1},
      {ns_t_txt, "\"\\25\"", -1},
      {ns_t_txt, "\"a\\", -1},
      {ns_t_txt, long_string, -1},
      {ns_t_hinfo, "\"PC\"", -1},
      {ns_t_isdn, "\"\" \"004\"", -1},
      {ns_t_wks, "10.0.0.1 6 smtp 1024", -1},
      {ns_t_wks, "10.0.0.1 300 25", -1},
      {ns_t_wks, "10.0.0.1 6 25x", -1},
      {ns_t_sig,
       "BOGUS 1 3 20240101000000 20231201000000 1 example.test. AQ==", -1},
      {ns_t_sig,
       "ANY 1 3 20240101000000 20231201000000 1 example.test. AQ==", -1},
      {ns_t_sig,
       "A 1 0 20240101000000 20231201000000 1 example.test. AQ==", -1},
      {ns_t_sig,
       "A 1 3 19800101000000 20231201000000 1 example.test. AQ==", -1},
      // What the printer takes for malformed: more labels than the owner
      // has, data shorter than 22 bytes.
      {ns_t_sig, "A 1 4 20240101000000 20231201000000 1 example.test. AQID",
       -1},
      {ns_t_sig, "A 1 3 20240101000000 20231201000000 1 . AQ==", -1},
      {ns_t_sig,
       "A 1 3 20240101000000 20231201000000 1 example.test. " + big_signature,
       -2},
      {ns_t_nxt, "next.example.test. A TSIG", -1},
      {ns_t_nxt, "next.example.test. A OPT", -1},
      {ns_t_nxt, "next.example.test. A BOGUS", -1},
      {ns_t_loc, "42 21 54 N 71 06 18 N 0m", -1},
      {ns_t_nsap, "47.0005", -1},
      {ns_t_nsap, "0x47.000", -1},
      {ns_t_ds, "60485 5 1", -1},
      {ns_t_ds, "60485 5 1 ABC", -1},
      {ns_t_nsec3param, "1 0 12 XYZ", -1},
      {ns_t_caa, "0 is-sue \"ca.example.net\"", -1},
      {ns_t_https, "1 . alpn=h2 alpn=h3", -1},
      {ns_t_https, "1 . port=70000", -1},
      {ns_t_https, "1 . bogus=1", -1},
      {ns_t_https, "1 . no-default-alpn=x", -1},
      {ns_t_tsig, "hmac-md5. 0 300 0 1 0 0", -1},
      {99, "0102", -1},
      {99, "\\# 3 0102", -1},
      {99, "\\# 1 0102", -1},
      {99, "\\# x 01", -1},
  };
  for (const Row& row : rows) {
    // The text is cut to 60 characters, since the longest rows hold more than a thousand.
    SCOPED_TRACE(std::to_string(row.type) + " '" + row.data.substr(0, 60) +
                 "'");
    EXPECT_EQ(build_one(row.type, row.data), row.result);
  }
}

// Every size that cannot hold the whole message gives -2, wherever the
// room runs out: in a compressed name, a number, a string or a block.
TEST_F(MkUpdate, EveryShortBufferIsNoRoom) {
  RecordList list;
  list.zone();
  list.add(ns_s_pr, "host.example.test", ns_t_a, upd_yxrrset, "192.0.2.1");
  list.add(ns_s_ud, "host.example.test", ns_t_mx, upd_add,
           "10 mail.example.test.");
  list.add(ns_s_ud, "host.example.test", ns_t_txt, upd_add, "\"a b\" c");
  list.add(ns_s_ud, "host.example.test", ns_t_key, upd_add,
           "256 3 5 AQIDBAUGBwgJCgsMDQ4PEA==");
  list.add(ns_s_ud, "host.example.test", ns_t_loc, upd_add,
           "42 21 54 N 71 06 18 W -24m 30m");
  // The first build has ample room and gives the exact length, which then sets the end of the
  // loop. The same list is built again for each size.
  const int full = build(list);
  ASSERT_GT(full, 0);
  // Starts at 12 because anything below the header size is refused with -1, not -2.
  for (int size = 12; size < full; ++size) {
    SCOPED_TRACE(size);
    EXPECT_EQ(build(list, size), -2);
  }
  // The exact length must succeed, which catches a room check that asks for one byte too many.
  EXPECT_EQ(build(list, full), full);
}

// A message is at most 65535 bytes, however large the buffer.
TEST_F(MkUpdate, LongestMessage) {
  RecordList list;
  list.zone();
  // 255 characters is the longest string, 256 bytes with its length byte. 300 of them make 76800
  // bytes before any record header, over the 65535 limit but well inside the buffer of 100000, so
  // the refusal cannot come from the buffer.
  const std::string text = "\"" + std::string(255, 't') + "\"";
  for (int i = 0; i < 300; ++i) {  // some 78000 bytes of data
    list.add(ns_s_ud, "host.example.test", ns_t_txt, upd_add, text);
  }
  EXPECT_EQ(build(list, 100000), -2);
}

// Data is read up to its size, whatever follows it in memory.
TEST_F(MkUpdate, DataEndsAtItsSize) {
  // Each text goes on past the size given in its row: the 4 characters of "junk", the 2 of "ff",
  // the 6 of " extra". The "ff" is the sharpest case, being valid hex digits, so reading too far
  // would raise no error but add a byte to the address.
  const std::string loc = "42 21 54 N 71 06 18 W -24m 30mjunk";
  const std::string nsap = "0x47.0005.80ff";
  const std::string mx = "10 mail.example.test. extra";
  struct Row {
    int type;
    // A reference, so the rows use the strings declared above. Those have to outlive the loop,
    // because the record is given a bare pointer to their characters.
    const std::string& text;
    std::size_t size;
    const char* printed;
  } const rows[] = {
      {ns_t_loc, loc, loc.size() - 4,
       "42 21 54.000 N 71 06 18.000 W -24.00m 30.00m 10000.00m 10.00m"},
      {ns_t_nsap, nsap, nsap.size() - 2, "47.0005.80"},
      {ns_t_mx, mx, mx.size() - 6, "10 mail.example.test."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    RecordList list;
    list.zone();
    // Added without data, then pointed at the text by hand, so that the characters after data_size
    // really follow in memory.
    upd_record* r = list.add(ns_s_ud, "host.example.test", row.type, upd_add);
    r->data = reinterpret_cast<const unsigned char*>(row.text.data());
    r->data_size = static_cast<unsigned>(row.size);
    const int n = build(list);
    ASSERT_GT(n, 0);
    EXPECT_EQ(printed(n), row.printed);
  }
}

// Records built from text, parsed back and printed, give the text that
// went in (or the printer's form of it).
TEST_F(MkUpdate, RoundTripEveryType) {
  struct Row {
    int type;
    const char* text;
    const char* printed;  // null: the text itself
  };
  // A second text is given where the printer normalises its input. Numeric signature times come
  // out as dates, 1704067200 as 20240101000000, and key flags 256 as 0x0100. Service parameters
  // are sorted by key number whatever their order in the text, so mandatory comes first and port
  // moves behind alpn, also inside the mandatory list.
  const Row rows[] = {
      {ns_t_a, "192.0.2.1", nullptr},
      {ns_t_a, "\\# 4 c0000201", "192.0.2.1"},
      {ns_t_ns, "ns1.example.test.", nullptr},
      {ns_t_cname, "www.example.test.", nullptr},
      {ns_t_soa,
       "ns1.example.test. hostmaster.example.test. 2024010101 3600 "
       "600 86400 300",
       nullptr},
      {ns_t_soa,
       "ns1.example.test. hostmaster.example.test. ( 1 ; serial\n"
       " 2 3 4 5 ) ",
       "ns1.example.test. hostmaster.example.test. 1 2 3 4 5"},
      {ns_t_mb, "mbox.example.test.", nullptr},
      {ns_t_mg, "mgrp.example.test.", nullptr},
      {ns_t_mr, "mren.example.test.", nullptr},
      {ns_t_wks, "192.0.2.1 6 25 80", "192.0.2.1 6 ( 25 80 )"},
      {ns_t_ptr, "a.example.test.", nullptr},
      {ns_t_hinfo, "\"PC\" \"Linux\"", nullptr},
      {ns_t_hinfo, "PC \" Linux\"", "\"PC\" \" Linux\""},
      {ns_t_minfo, "admin.example.test. errors.example.test.", nullptr},
      {ns_t_mx, "10 mail.example.test.", nullptr},
      {ns_t_txt, "\"a b\" c", "\"a b\" \"c\""},
      {ns_t_txt, "\"a\\\"b\" \"tab\\009\" \"\"", nullptr},
      {ns_t_rp, "admin.example.test. txt.example.test.", nullptr},
      {ns_t_afsdb, "1 afs.example.test.", nullptr},
      {ns_t_x25, "\"311061700956\"", nullptr},
      {ns_t_isdn, "\"150862028003217\" \"004\"", nullptr},
      // A subaddress left out is written as an empty one.
      {ns_t_isdn, "150862028003217", "\"150862028003217\" \"\""},
      {ns_t_rt, "2 r.example.test.", nullptr},
      {ns_t_nsap, "0x47.0005.80.005a00.0000.0001.e133.ffffff000162.00",
       "47.0005.8000.5A00.0000.0001.E133.FFFF.FF00.0162.00"},
      {ns_t_sig,
       "A 1 3 3600 20240101000000 20231201000000 12345 "
       "example.test. AAECAwQFBgcICQoLDA0ODw==",
       nullptr},
      // Without a signed TTL, the record's (300) stands for it.
      {ns_t_sig,
       "A 1 3 20240101000000 20231201000000 12345 example.test. "
       "AAECAwQF BgcICQoLDA0ODw==",
       "A 1 3 300 20240101000000 20231201000000 12345 example.test. "
       "AAECAwQFBgcICQoLDA0ODw=="},
      {ns_t_key, "256 3 5 AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA=",
       "0x0100 3 5 AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA="},
      {ns_t_px, "10 map822.example.test. mapx400.example.test.", nullptr},
      {ns_t_aaaa, "2001:db8::1", nullptr},
      {ns_t_loc, "42 21 54 N 71 06 18 W -24m 30m",
       "42 21 54.000 N 71 06 18.000 W -24.00m 30.00m 10000.00m 10.00m"},
      {ns_t_nxt, "next.example.test. A MX NXT", nullptr},
      {ns_t_srv, "0 5 5060 sip.example.test.", nullptr},
      {ns_t_naptr, "100 10 \"U\" \"E2U+sip\" \"!^.*$!sip:a@b!\" .", nullptr},
      // The printer writes a blank after the numbers and one before a block.
      {ns_t_cert,
       "1 0 0 AQIDBAUGBwgJCgsMDQ4PEA==", "1 0 0  AQIDBAUGBwgJCgsMDQ4PEA=="},
      {ns_t_dname, "example.net.", nullptr},
      {ns_t_ds, "60485 5 1 2BB183AF5F22588179A53B0A98631FAD1A292118", nullptr},
      {ns_t_ds, "60485 5 1 2bb183af 5f225881", "60485 5 1 2BB183AF5F225881"},
      {ns_t_sshfp, "4 2 123456789ABCDEF67890", nullptr},
      {ns_t_rrsig,
       "A 8 3 3600 20240101000000 20231201000000 12345 "
       "example.test. AAECAwQFBgcICQoLDA0ODw==",
       nullptr},
      {ns_t_rrsig,
       "TYPE1000 8 3 3600 1704067200 1701388800 1 example.test. "
       "AAEC",
       "TYPE1000 8 3 3600 20240101000000 20231201000000 1 example.test. AAEC"},
      {ns_t_nsec, "next.example.test. A MX RRSIG NSEC CAA TYPE1000", nullptr},
      {ns_t_dnskey,
       "257 3 15 l02Woi0iS8Aa25FQkUd9RMzZHJpBoRQwAQEX1SxZJA4=", nullptr},
      {ns_t_nsec3, "1 0 12 AABBCCDD 2vptu5timamqttgl4luu9kg21e0aor3s A RRSIG",
       nullptr},
      {ns_t_nsec3param, "1 0 12 AABBCCDD", nullptr},
      {ns_t_nsec3param, "1 0 0 -", nullptr},
      {ns_t_tlsa, "3 1 1 0D6FCE3B4C16E0B2", nullptr},
      {ns_t_smimea, "3 0 1 ABCDEF", nullptr},
      {ns_t_cds, "60485 5 1 2BB183AF5F22588179A53B0A98631FAD1A292118", nullptr},
      {ns_t_cdnskey,
       "257 3 15 l02Woi0iS8Aa25FQkUd9RMzZHJpBoRQwAQEX1SxZJA4=", nullptr},
      {ns_t_openpgpkey, "AQIDBAUGBwgJCgsMDQ4PEA==", nullptr},
      {ns_t_csync, "66 3 A NS AAAA", nullptr},
      {ns_t_zonemd, "2018031900 1 1 FEBE3D4CE2EC2FFA4BA99D46CD69D6D2", nullptr},
      {ns_t_svcb, "0 foo.example.com.", nullptr},
      {ns_t_https,
       "1 . port=443 alpn=h2,h3 ipv6hint=2001:db8::1 ipv4hint=192.0.2.1,"
       "192.0.2.2 mandatory=port,alpn",
       "1 . mandatory=alpn,port alpn=\"h2,h3\" port=443 "
       "ipv4hint=192.0.2.1,192.0.2.2 ipv6hint=2001:db8::1"},
      {ns_t_https,
       "2 svc.example.test. alpn=\"a\\\\,b\" no-default-alpn "
       "ech=AQID key9=\"x y\"",
       "2 svc.example.test. alpn=\"a\\\\,b\" no-default-alpn ech=AQID "
       "key9=\"x y\""},
      {ns_t_uri, "10 1 \"ftp://ftp1.example.com/public\"", nullptr},
      {ns_t_caa, "0 issue \"ca.example.net\"", nullptr},
      {99, "\\# 3 010203", nullptr},
      {99, "\\# 0", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.type) + " '" + row.text + "'");
    const int n = build_one(row.type, row.text);
    // A failed ASSERT leaves the whole test, so rows after the first one that does not build are
    // not tried. It also keeps a negative length away from the parser.
    ASSERT_GT(n, 0);
    EXPECT_EQ(printed(n), row.printed != nullptr ? row.printed : row.text);
  }
}

}  // namespace
}  // namespace nsw::test
