// Query construction: byte layouts, room checks, opcodes and identifiers.

#include <cstring>
#include <string>
#include <vector>

#include <nsw/resolver/resolv.h>
#include "tests/common/dns_packet.h"
#include "tests/resolver/resolver_test_util.h"

namespace nsw::test {
namespace {

class MkQuery : public testing::Test {
 protected:
  MkQuery() { state_.options = RES_DEFAULT | RES_INIT; }

  int make(int op, const char* name, unsigned char* buf, int size,
           const unsigned char* data = nullptr, int datalen = 0) {
    return res_nmkquery(&state_, op, name, 1, 1, data, datalen, nullptr, buf,
                        size);
  }

  res_state state_{};
};

TEST_F(MkQuery, QueryLayout) {
  unsigned char buf[512];
  std::memset(buf, 0xee, sizeof buf);
  ASSERT_EQ(make(0, "host.example.org", buf, sizeof buf), 34);
  // The state's id is the identifier just written into the header.
  EXPECT_EQ(buf[0], state_.id >> 8);
  EXPECT_EQ(buf[1], state_.id & 0xff);
  const std::vector<unsigned char> rest(buf + 2, buf + 34);
  std::vector<unsigned char> expected = {0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
  Bytes name = wire_name("host.example.org");
  expected.insert(expected.end(), name.begin(), name.end());
  expected.insert(expected.end(), {0, 1, 0, 1});
  EXPECT_EQ(rest, expected);
  EXPECT_EQ(buf[34], 0xee);  // nothing written past the message
}

TEST_F(MkQuery, RecursionBitFollowsTheOption) {
  unsigned char buf[512];
  state_.options &= ~RES_RECURSE;
  ASSERT_EQ(make(0, "host.example.org", buf, sizeof buf), 34);
  EXPECT_EQ(buf[2], 0x00);
  EXPECT_EQ(buf[3], 0x00);
}

TEST_F(MkQuery, RoomChecks) {
  struct Row {
    const char* name;
    int size;
    int result;
  } rows[] = {
      {"host.example.org", 11, -1},  // below a header
      {"host.example.org", 12, -1},  // no room for type and class
      {"host.example.org", 34, -1},  // packing keeps one byte spare
      {"host.example.org", 35, 34}, {".", 17, -1}, {".", 18, 17}, {"", 18, 17},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " in " + std::to_string(row.size));
    std::vector<unsigned char> buf(static_cast<std::size_t>(row.size));
    EXPECT_EQ(make(0, row.name, buf.data(), row.size), row.result);
  }
  EXPECT_EQ(make(0, "host.example.org", nullptr, 512), -1);
  unsigned char buf[512];
  EXPECT_EQ(make(0, nullptr, buf, sizeof buf), -1);
  // A label of 64 characters cannot be packed.
  EXPECT_EQ(
      make(0, (std::string(64, 'a') + ".example").c_str(), buf, sizeof buf),
      -1);
}

TEST_F(MkQuery, NotifyWithData) {
  unsigned char buf[512];
  const auto* data = reinterpret_cast<const unsigned char*>("example.org");
  ASSERT_EQ(make(4, "host.example.org", buf, sizeof buf, data, 0), 46);
  EXPECT_EQ(buf[2], (4 << 3) | 0x01);
  EXPECT_EQ(buf[5], 1);   // qdcount
  EXPECT_EQ(buf[11], 1);  // arcount
  // The data name is one pointer to "example.org" inside the question.
  const std::vector<unsigned char> record(buf + 34, buf + 46);
  const std::vector<unsigned char> expected = {0xc0, 17, 0, 10, 0, 1,
                                               0,    0,  0, 0,  0, 0};
  EXPECT_EQ(record, expected);
  // Without data it is a plain question.
  EXPECT_EQ(make(4, "host.example.org", buf, sizeof buf), 34);
  EXPECT_EQ(buf[11], 0);
  // No room for the record: the call fails.
  EXPECT_EQ(make(4, "host.example.org", buf, 40, data, 0), -1);
}

TEST_F(MkQuery, InverseQuery) {
  unsigned char buf[512];
  const unsigned char address[] = {192, 0, 2, 1};
  ASSERT_EQ(make(1, "ignored", buf, sizeof buf, address, 4), 27);
  EXPECT_EQ(buf[2], (1 << 3) | 0x01);
  EXPECT_EQ(buf[5], 0);  // no question
  EXPECT_EQ(buf[7], 1);  // one answer
  const std::vector<unsigned char> record(buf + 12, buf + 27);
  const std::vector<unsigned char> expected = {0, 0, 1, 0,   1, 0, 0, 0,
                                               0, 0, 4, 192, 0, 2, 1};
  EXPECT_EQ(record, expected);
  EXPECT_EQ(make(1, "ignored", buf, 26, address, 4), -1);
  EXPECT_EQ(make(1, "ignored", buf, 27, address, 4), 27);
  EXPECT_EQ(make(1, "ignored", buf, sizeof buf, address, -1), -1);
}

TEST_F(MkQuery, OtherOpcodesFail) {
  unsigned char buf[512];
  for (int op : {2, 3, 5, 6, 15}) {
    EXPECT_EQ(make(op, "host.example.org", buf, sizeof buf), -1) << op;
  }
}

TEST_F(MkQuery, FreshIdentifiers) {
  // Identifiers are random, not the previous one plus one; each is the
  // state's id afterwards.
  unsigned char buf[512];
  int consecutive = 0;
  unsigned previous = 0;
  for (int i = 0; i < 16; ++i) {
    ASSERT_EQ(make(0, "a.example", buf, sizeof buf), 27);
    unsigned id = static_cast<unsigned>(buf[0] << 8 | buf[1]);
    EXPECT_EQ(id, state_.id);
    consecutive += i > 0 && id == ((previous + 1) & 0xffff);
    previous = id;
  }
  EXPECT_LT(consecutive, 3);
}

TEST_F(MkQuery, DebugLine) {
  unsigned char buf[512];
  state_.options |= RES_DEBUG;
  CapturedStdout out;
  make(0, "host.example.org", buf, sizeof buf);
  res_nmkquery(&state_, 4, "x.example", 3, 16, nullptr, 0, nullptr, buf, 5);
  res_nmkquery(&state_, 0, "x.example", 999, 999, nullptr, 0, nullptr, buf,
               sizeof buf);
  EXPECT_EQ(out.take(),
            ";; res_nmkquery(QUERY, host.example.org, IN, A)\n"
            ";; res_nmkquery(NOTIFY, x.example, CHAOS, TXT)\n"
            ";; res_nmkquery(QUERY, x.example, 999, 999)\n");
}

}  // namespace
}  // namespace nsw::test
