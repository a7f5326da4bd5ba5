// The message writer: fields that do not fit, the failure that stays set,
// and taking back a record with its names and counts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nsw/dnswire/internal/wire_writer.h>
#include <nsw/dnswire/nameser.h>

namespace nsw {
namespace {

using Bytes = std::vector<unsigned char>;

TEST(Writer, FieldsThatDoNotFitWriteNothing) {
  struct Row {
    const char* label;
    std::size_t size;
    void (*write)(detail::wire_writer&);
    std::size_t length;  // written before the failure (or in all)
    bool ok;
  } rows[] = {
      {"u16 in 1", 1, [](detail::wire_writer& w) { w.u16(0x1234); }, 0, false},
      {"u32 in 3", 3, [](detail::wire_writer& w) { w.u32(1); }, 0, false},
      {"u32 exactly", 4, [](detail::wire_writer& w) { w.u32(1); }, 4, true},
      {"bytes past the end", 5,
       [](detail::wire_writer& w) {
         const Bytes data(6, 0);
         w.bytes(data.data(), data.size());
       },
       0, false},
      {"later fields after a failure", 6,
       [](detail::wire_writer& w) {
         w.u32(1);
         w.u32(2);  // does not fit
         w.u8(3);   // would fit, but the failure stays set
       },
       4, false},
      // A name keeps one byte spare, and `reserve` more for what follows.
      {"name exactly with its spare byte", 5,
       [](detail::wire_writer& w) { w.name("ab"); }, 4, true},
      {"name without its spare byte", 4,
       [](detail::wire_writer& w) { w.name("ab"); }, 0, false},
      {"name with room reserved", 9,
       [](detail::wire_writer& w) { w.name("ab", 4); }, 4, true},
      {"name with too much reserved", 8,
       [](detail::wire_writer& w) { w.name("ab", 4); }, 0, false},
      {"malformed name", 64, [](detail::wire_writer& w) { w.name("a..b"); }, 0,
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Bytes buf(row.size, 0xee);
    detail::wire_writer w(buf.data(), buf.size());
    row.write(w);
    EXPECT_EQ(w.ok(), row.ok);
    EXPECT_EQ(w.length(), row.length);
    // A name that failed may leave bytes past the end of the message.
    if (std::string(row.label).find("name") == std::string::npos) {
      for (std::size_t i = row.length; i < buf.size(); ++i) {
        EXPECT_EQ(buf[i], 0xee) << "byte " << i;
      }
    }
  }
}

TEST(Writer, RollbackTakesBackARecord) {
  Bytes buf(NS_HFIXEDSZ + 60, 0);
  const unsigned char* dnptrs[8] = {buf.data(), nullptr};
  detail::wire_writer w(buf.data(), buf.size(), dnptrs, dnptrs + 8);
  w.skip(NS_HFIXEDSZ);
  w.name("example.org", NS_QFIXEDSZ);
  w.u16(1);
  w.u16(1);
  w.add_count(ns_s_qd);
  ASSERT_TRUE(w.ok());
  const std::size_t question_end = w.length();

  // A record whose data does not fit: its owner was remembered for
  // compression, and is forgotten again with the record.
  detail::wire_writer::record_mark mark = w.mark();
  w.name("www.other.test", NS_RRFIXEDSZ);
  ASSERT_NE(dnptrs[2], nullptr);
  w.u16(1);
  w.u16(1);
  w.u32(300);
  const Bytes data(64, 0);
  w.u16(static_cast<unsigned>(data.size()));
  w.bytes(data.data(), data.size());
  EXPECT_FALSE(w.ok());
  w.rollback(mark);
  EXPECT_EQ(w.length(), question_end);
  EXPECT_EQ(dnptrs[2], nullptr);
  EXPECT_EQ(dns_header::qdcount(buf.data()), 1u);
  EXPECT_EQ(dns_header::ancount(buf.data()), 0u);
  EXPECT_FALSE(w.ok());  // the caller still learns that it did not fit
}

TEST(Writer, RollbackTakesBackTheCountsAdded) {
  // A record counted in full, then a second that does not fit: taking both
  // back leaves the header as it was before the first.
  Bytes buf(NS_HFIXEDSZ + 30, 0);
  detail::wire_writer w(buf.data(), buf.size());
  w.skip(NS_HFIXEDSZ);
  w.add_count(ns_s_qd);
  detail::wire_writer::record_mark mark = w.mark();
  w.u8(0);
  w.u16(1);
  w.u16(1);
  w.u32(0);
  w.u16(0);
  w.add_count(ns_s_an);
  ASSERT_TRUE(w.ok());
  EXPECT_EQ(dns_header::ancount(buf.data()), 1u);
  w.name("does-not-fit.example", NS_RRFIXEDSZ);
  EXPECT_FALSE(w.ok());
  w.rollback(mark);
  EXPECT_EQ(w.length(), NS_HFIXEDSZ);
  EXPECT_EQ(dns_header::qdcount(buf.data()), 1u);
  EXPECT_EQ(dns_header::ancount(buf.data()), 0u);
}

TEST(Writer, CountsStopAtTheirLimit) {
  Bytes buf(NS_HFIXEDSZ, 0);
  buf[6] = 0xff;
  buf[7] = 0xfe;
  detail::wire_writer w(buf.data(), buf.size());
  w.add_count(ns_s_an);  // the header is not written yet
  EXPECT_FALSE(w.ok());
  detail::wire_writer v(buf.data(), buf.size());
  v.skip(NS_HFIXEDSZ);
  v.add_count(ns_s_an);
  EXPECT_TRUE(v.ok());
  EXPECT_EQ(dns_header::ancount(buf.data()), 0xffffu);
  v.add_count(ns_s_an);
  EXPECT_FALSE(v.ok());
  EXPECT_EQ(dns_header::ancount(buf.data()), 0xffffu);
}

}  // namespace
}  // namespace nsw
