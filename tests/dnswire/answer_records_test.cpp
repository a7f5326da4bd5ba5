// The answer-section walk shared by the library's parsers of answers: the
// records it yields, and where it stops on a clipped or malformed message.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nsw/dnswire/internal/answer_records.h>
#include <nsw/dnswire/nameser.h>
#include "tests/common/dns_packet.h"

namespace nsw {
namespace {

using test::Bytes;
using test::MessageBuilder;

constexpr char kName[] = "www.example.test";

MessageBuilder reply(unsigned ancount) {
  MessageBuilder m;
  m.header(1, 0x8180, 1, static_cast<std::uint16_t>(ancount), 0, 0)
      .question(kName, ns_t_a, ns_c_in);
  return m;
}

// A reply to kName A with two answers: an A record whose owner points at
// the question's name, then a TXT record with its owner written out.
Bytes two_answers() {
  return reply(2)
      .pointer(NS_HFIXEDSZ)
      .rr_fields(ns_t_a, ns_c_in, 3600, {192, 0, 2, 1})
      .name("txt.example.test")
      .rr_fields(ns_t_txt, ns_c_in, 300, {2, 'h', 'i'})
      .wire();
}

TEST(AnswerRecords, YieldsEachRecordsFieldsAndOwner) {
  const Bytes message = two_answers();
  auto records = detail::answer_records::after_questions(message);
  ASSERT_FALSE(records.failed());

  detail::answer_record rr;
  ASSERT_TRUE(records.next(rr));
  EXPECT_EQ(rr.type, ns_t_a);
  EXPECT_EQ(rr.rr_class, ns_c_in);
  EXPECT_EQ(rr.ttl, 3600u);
  EXPECT_EQ(Bytes(rr.rdata.begin(), rr.rdata.end()), (Bytes{192, 0, 2, 1}));
  char owner[NS_MAXDNAME];
  EXPECT_EQ(records.owner_text(rr, owner, sizeof owner), 2);
  EXPECT_STREQ(owner, kName);

  ASSERT_TRUE(records.next(rr));
  EXPECT_EQ(rr.type, ns_t_txt);
  EXPECT_EQ(rr.ttl, 300u);
  EXPECT_EQ(Bytes(rr.rdata.begin(), rr.rdata.end()), (Bytes{2, 'h', 'i'}));
  EXPECT_GT(records.owner_text(rr, owner, sizeof owner), 2);
  EXPECT_STREQ(owner, "txt.example.test");

  EXPECT_FALSE(records.next(rr));
  EXPECT_TRUE(records.complete());
  EXPECT_FALSE(records.clipped());
  EXPECT_EQ(records.read(), 2u);
}

// Where the walk stops: a message that ends between records is clipped
// (the records before the clip stand), one that ends inside a record or
// holds a malformed name has failed.
TEST(AnswerRecords, StopsCleanlyOnlyAtARecordBoundary) {
  const Bytes whole = two_answers();
  // The second record starts after the question and the first record.
  const std::size_t second = NS_HFIXEDSZ + test::wire_name(kName).size() +
                             NS_QFIXEDSZ + 2 + NS_RRFIXEDSZ + 4;
  auto cut = [&whole](std::size_t size) {
    return Bytes(whole.begin(), whole.begin() + static_cast<long>(size));
  };
  const Bytes reserved_label =
      reply(1).bytes({0x41, 'x', 0}).rr_fields(ns_t_a, ns_c_in, 0, {}).wire();
  const Bytes question_past_end = cut(NS_HFIXEDSZ + 5);
  const struct {
    const char* what;
    Bytes message;
    unsigned read;
    bool clipped;
    bool failed;
  } cases[] = {
      {"whole", whole, 2, false, false},
      {"clipped after the first record", cut(second), 1, true, false},
      {"clipped before any record", cut(second - 16), 0, true, false},
      {"cut inside the second owner", cut(second + 3), 1, false, true},
      {"cut inside the fixed fields", cut(second - 10), 0, false, true},
      {"cut inside the data", cut(whole.size() - 1), 1, false, true},
      {"reserved label type in an owner", reserved_label, 0, false, true},
      {"question past the end", question_past_end, 0, false, true},
      {"header cut short", cut(11), 0, false, true},
  };
  for (const auto& c : cases) {
    auto records = detail::answer_records::after_questions(c.message);
    detail::answer_record rr;
    unsigned got = 0;
    while (records.next(rr)) {
      ++got;
    }
    EXPECT_EQ(got, c.read) << c.what;
    EXPECT_EQ(records.read(), c.read) << c.what;
    EXPECT_EQ(records.clipped(), c.clipped) << c.what;
    EXPECT_EQ(records.failed(), c.failed) << c.what;
    EXPECT_EQ(records.complete(), !c.clipped && !c.failed) << c.what;
    EXPECT_FALSE(records.next(rr)) << c.what << ": the end stays the end";
  }
}

}  // namespace
}  // namespace nsw
