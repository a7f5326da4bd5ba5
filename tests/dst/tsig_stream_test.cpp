// TSIG over the messages of one TCP stream: signed at the first, every
// hundredth and the last message, and checked message by message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nsw/dst/tsig.h>
#include "tests/common/dns_packet.h"
#include "tests/dst/dst_test_util.h"
#include "tests/dst/tsig_test_util.h"

namespace nsw::test {
namespace {

constexpr std::time_t kNow = 1700000000;
const std::string kSecret = "stream secret";

// The request of a transfer, signed; its MAC starts the stream.
struct transfer {
  tsig_key_ptr key;
  signed_message request{make_query(0x0101, "example.test", 252)};

  explicit transfer(int alg)
      : key(make_tsig_key("xfr.example.", alg, kSecret)) {
    EXPECT_EQ(request.sign(key.get()), 0);
  }
};

// Message `i` of a transfer: a response with one TXT record.
Bytes stream_message(std::size_t i) {
  return PacketBuilder()
      .id(0x0101)
      .response()
      .question("example.test", 252)
      .answer_txt("r" + std::to_string(i) + ".example.test", "data")
      .build();
}

// `count` messages signed by ns_sign_tcp, the last with `done`.
std::vector<signed_message> signed_stream(transfer& t, std::size_t count) {
  tsig_tcp_state state;
  EXPECT_EQ(ns_sign_tcp_init(t.key.get(), t.request.mac, t.request.mac_length,
                             &state),
            0);
  std::vector<signed_message> out;
  for (std::size_t i = 0; i < count; ++i) {
    out.emplace_back(stream_message(i));
    signed_message& m = out.back();
    EXPECT_EQ(ns_sign_tcp(m.data(), &m.length, static_cast<int>(m.buf.size()),
                          0, &state, i + 1 == count),
              0);
  }
  return out;
}

bool has_tsig(signed_message& m) {
  return ns_find_tsig(m.data(), m.data() + m.length) != nullptr;
}

// Verifies the messages in order; the index and result of the first that
// fails, or (count, 0).
std::pair<std::size_t, int> verify_stream(transfer& t,
                                          std::vector<signed_message> stream,
                                          int required = 0) {
  tsig_tcp_state state;
  EXPECT_EQ(ns_verify_tcp_init(t.key.get(), t.request.mac, t.request.mac_length,
                               &state),
            0);
  for (std::size_t i = 0; i < stream.size(); ++i) {
    const int r =
        ns_verify_tcp(stream[i].data(), &stream[i].length, &state, required);
    if (r != 0) {
      return {i, r};
    }
  }
  return {stream.size(), 0};
}

TEST(TsigStream, SignedAtFirstEveryHundredthAndLast) {
  const ScopedTsigClock clock(kNow);
  for (const int alg : {KEY_HMAC_MD5, KEY_HMAC_SHA256}) {
    SCOPED_TRACE(alg);
    transfer t(alg);
    std::vector<signed_message> stream = signed_stream(t, 250);
    std::vector<std::size_t> carrying;
    for (std::size_t i = 0; i < stream.size(); ++i) {
      if (has_tsig(stream[i])) carrying.push_back(i + 1);
    }
    EXPECT_EQ(carrying, (std::vector<std::size_t>{1, 101, 201, 250}));
    EXPECT_EQ(verify_stream(t, stream), std::make_pair(std::size_t{250}, 0));
    // Each record is removed as it is checked.
    tsig_tcp_state state;
    ASSERT_EQ(ns_verify_tcp_init(t.key.get(), t.request.mac,
                                 t.request.mac_length, &state),
              0);
    for (std::size_t i = 0; i < stream.size(); ++i) {
      ASSERT_EQ(ns_verify_tcp(stream[i].data(), &stream[i].length, &state, 0),
                0);
      EXPECT_EQ(stream[i].bytes(), stream_message(i)) << i;
    }
  }
}

TEST(TsigStream, ChangesAnywhereFailTheNextMac) {
  const ScopedTsigClock clock(kNow);
  transfer t(KEY_HMAC_SHA256);
  const std::vector<signed_message> good = signed_stream(t, 150);
  struct change_case {
    const char* name;
    std::size_t message;
    std::size_t byte;
    std::size_t fails_at;
  };
  const change_case cases[] = {
      {"first message", 0, 3, 0},
      {"an unsigned message", 50, 3, 100},
      {"the last unsigned before a MAC", 99, 3, 100},
      {"a later MAC", 100, 0, 100},  // 0: a byte of the MAC
      {"the last message", 149, 3, 149},
  };
  for (const change_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<signed_message> stream;
    for (const signed_message& m : good) {
      stream.emplace_back(m.bytes());
    }
    signed_message& changed = stream[c.message];
    const std::size_t at =
        c.byte == 0 ? static_cast<std::size_t>(changed.length) - 8 : c.byte;
    changed.buf[at] ^= 0x01;
    EXPECT_EQ(verify_stream(t, std::move(stream)),
              std::make_pair(c.fails_at, -16));
  }
  // Another request MAC.
  transfer other(KEY_HMAC_SHA256);
  other.request.mac[0] ^= 0x01;
  EXPECT_EQ(verify_stream(other, good), std::make_pair(std::size_t{0}, -16));
}

// A first signed message, then `unsigned_count` without a record, then a
// signed last one (as a server that signs too rarely would send them).
std::vector<signed_message> sparse_stream(transfer& t,
                                          std::size_t unsigned_count) {
  std::vector<signed_message> full = signed_stream(t, unsigned_count + 2);
  std::vector<signed_message> out;
  for (std::size_t i = 0; i < full.size(); ++i) {
    // ns_sign_tcp signs message 101 too; drop its record. The MAC of the
    // last message then no longer holds, but the count fails first.
    out.emplace_back(i == 0 || i + 1 == full.size() ? full[i].bytes()
                                                    : stream_message(i));
  }
  return out;
}

TEST(TsigStream, AtMostNinetyNineUnsignedInARow) {
  const ScopedTsigClock clock(kNow);
  transfer t(KEY_HMAC_MD5);
  EXPECT_EQ(verify_stream(t, sparse_stream(t, 99)),
            std::make_pair(std::size_t{101}, 0));
  EXPECT_EQ(verify_stream(t, sparse_stream(t, 100)),
            std::make_pair(std::size_t{100}, -10));
  // With `required`, every message must be signed.
  EXPECT_EQ(verify_stream(t, signed_stream(t, 3), 1),
            std::make_pair(std::size_t{1}, -10));
  // The first message must be signed in any case.
  std::vector<signed_message> unsigned_first;
  unsigned_first.emplace_back(stream_message(0));
  EXPECT_EQ(verify_stream(t, std::move(unsigned_first)),
            std::make_pair(std::size_t{0}, -10));
}

TEST(TsigStream, TimeOfLaterMessages) {
  ScopedTsigClock clock(kNow);
  transfer t(KEY_HMAC_MD5);
  std::vector<signed_message> stream = signed_stream(t, 3);
  tsig_tcp_state state;
  ASSERT_EQ(ns_verify_tcp_init(t.key.get(), t.request.mac, t.request.mac_length,
                               &state),
            0);
  EXPECT_EQ(ns_verify_tcp(stream[0].data(), &stream[0].length, &state, 0), 0);
  EXPECT_EQ(ns_verify_tcp(stream[1].data(), &stream[1].length, &state, 0), 0);
  clock.set(kNow + 301);
  EXPECT_EQ(ns_verify_tcp(stream[2].data(), &stream[2].length, &state, 0), -18);
}

TEST(TsigStream, InitAndArguments) {
  transfer t(KEY_HMAC_MD5);
  tsig_tcp_state state;
  unsigned char mac[NS_TSIG_MAX_MAC + 1] = {};
  for (auto init : {ns_sign_tcp_init, ns_verify_tcp_init}) {
    EXPECT_EQ(init(nullptr, nullptr, 0, &state), -1);
    EXPECT_EQ(init(t.key.get(), nullptr, 0, nullptr), -1);
    EXPECT_EQ(init(t.key.get(), mac, NS_TSIG_MAX_MAC + 1, &state), -1);
    EXPECT_EQ(init(t.key.get(), nullptr, 4, &state), -1);
    EXPECT_EQ(init(shared_rsa_key(), nullptr, 0, &state), -17);
    EXPECT_EQ(init(t.key.get(), mac, NS_TSIG_MAX_MAC, &state), 0);
    EXPECT_EQ(state.counter, -1);
    EXPECT_EQ(state.siglen, static_cast<int>(NS_TSIG_MAX_MAC));
  }
  signed_message m(stream_message(0));
  EXPECT_EQ(ns_sign_tcp(nullptr, &m.length, 100, 0, &state, 0), -1);
  EXPECT_EQ(ns_verify_tcp(m.data(), nullptr, &state, 0), -1);
  EXPECT_EQ(ns_verify_tcp(m.data(), &m.length, nullptr, 0), -1);

  // A stream abandoned halfway, and a state initialised again in the
  // middle of one, release their digests (the sanitizer build checks).
  const ScopedTsigClock clock(kNow);
  tsig_tcp_state abandoned;
  ASSERT_EQ(ns_sign_tcp_init(t.key.get(), nullptr, 0, &abandoned), 0);
  for (int i = 0; i < 3; ++i) {
    signed_message part(stream_message(0));
    ASSERT_EQ(ns_sign_tcp(part.data(), &part.length,
                          static_cast<int>(part.buf.size()), 0, &abandoned, 0),
              0);
  }
  ASSERT_NE(abandoned.ctx, nullptr);
  ASSERT_EQ(ns_sign_tcp_init(t.key.get(), nullptr, 0, &abandoned), 0);
  EXPECT_EQ(abandoned.ctx, nullptr);
}

}  // namespace
}  // namespace nsw::test
