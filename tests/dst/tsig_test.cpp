// TSIG records of single messages: signing, verifying, the record's
// layout, every failure code, the time window, dnspython's signatures, the
// TSIG finder and the date conversion.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_parse.h>
#include <nsw/dst/tsig.h>
#include "tests/common/dns_packet.h"
#include "tests/common/program_run.h"
#include "tests/dst/dst_test_util.h"
#include "tests/dst/tsig_test_util.h"

namespace nsw::test {
namespace {

// Signs fixed messages with ns_sign, damages them or moves the clock, and compares what ns_verify
// returns. A ScopedTsigClock sets the time for both calls, so it has to exist before the first
// message is signed. layout_of() finds the fields of a signed record, and the tests use its
// offsets to change one field at a time. Refusals by ns_verify are negative: -10 for no TSIG
// record in last place, -11 for a MAC buffer too small, -12 for a malformed record, and -16, -17
// and -18 for the negated TSIG errors BADSIG, BADKEY and BADTIME.
constexpr std::time_t kNow = 1700000000;
const std::string kSecret = "0123456789abcdef";

struct alg_case {
  const char* wire_name;
  int alg;
  // Length of the MAC in bytes, the algorithm's full output: 256 bits are 32 bytes for SHA-256.
  int mac;
};

// DnspythonSignaturesVerify pairs the script's output with this table by position, so both its
// order and its size matter there.
constexpr alg_case kAlgorithms[] = {
    {"HMAC-MD5.SIG-ALG.REG.INT", KEY_HMAC_MD5, 16},
    {"hmac-sha1", KEY_HMAC_SHA1, 20},
    {"hmac-sha224", KEY_HMAC_SHA224, 28},
    {"hmac-sha256", KEY_HMAC_SHA256, 32},
    {"hmac-sha384", KEY_HMAC_SHA384, 48},
    {"hmac-sha512", KEY_HMAC_SHA512, 64},
};

Bytes query() { return make_query(0x1234, "www.example.test", 1); }

// A response to query() with one answer, so a request MAC is digested.
Bytes response() {
  return PacketBuilder::reply_to(*parse_query(query()))
      .answer_a("www.example.test", "192.0.2.1")
      .build();
}

// Offsets of the fields of a TSIG record that ns_sign wrote (names
// uncompressed).
struct layout {
  // Offsets from the start of the message: `start` is the owner name, `timers` the 48-bit time
  // signed with the 16-bit fudge behind it, and `end` lies one past the record's last byte.
  std::size_t start = 0, rdlength = 0, timers = 0, mac_size = 0, mac = 0,
              original_id = 0, error = 0, other_length = 0, end = 0;
};

// Walks the labels by their length bytes to the zero that ends the name: tsig.example takes 5 + 8
// + 1 = 14 bytes. The name must be whole and uncompressed, since a compression pointer would be
// taken for a length.
std::size_t skip_name(const std::vector<unsigned char>& m, std::size_t at) {
  while (m[at] != 0) at += m[at] + 1u;
  return at + 1;
}

// Needs a message in which ns_find_tsig finds a record. With a 14-byte owner and the 26-byte
// HMAC-MD5 name, the offsets from `start` are 22 for rdlength, 50 for timers, 60 for the MAC, 76
// for the original id and 82 for the end.
layout layout_of(const std::vector<unsigned char>& m) {
  layout l;
  l.start = static_cast<std::size_t>(
      ns_find_tsig(m.data(), m.data() + m.size()) - m.data());
  l.rdlength = skip_name(m, l.start) + 8;
  l.timers = skip_name(m, l.rdlength + 2);
  l.mac_size = l.timers + 8;
  l.mac = l.mac_size + 2;
  // The MAC's size comes from the record itself, so the offsets also hold for the other algorithms
  // and for error answers, whose MAC is empty.
  l.original_id = l.mac + ns_get16(&m[l.mac_size]);
  l.error = l.original_id + 2;
  l.other_length = l.error + 2;
  l.end = l.other_length + 2 + ns_get16(&m[l.other_length]);
  return l;
}

// ns_verify strips the record in place, so the message is taken by value and a test can check one
// message several times.
int verify(std::vector<unsigned char> m, dst_key_rec* key,
           const unsigned char* querysig = nullptr, int querysiglen = 0) {
  int length = static_cast<int>(m.size());
  return ns_verify(m.data(), &length, key, querysig, querysiglen, nullptr,
                   nullptr, nullptr, 0);
}

// Replaces the MAC of a signed message by `mac`, fixing the data length.
std::vector<unsigned char> with_mac(std::vector<unsigned char> m,
                                    const std::vector<unsigned char>& mac) {
  const layout l = layout_of(m);
  m.erase(m.begin() + static_cast<long>(l.mac),
          m.begin() + static_cast<long>(l.original_id));
  m.insert(m.begin() + static_cast<long>(l.mac), mac.begin(), mac.end());
  ns_put16(static_cast<unsigned>(mac.size()), &m[l.mac_size]);
  // The TSIG record is the last in the message, so its data runs to the end: with a 20-byte MAC in
  // place of 16 bytes, 58 becomes 62.
  ns_put16(static_cast<unsigned>(m.size() - l.rdlength - 2), &m[l.rdlength]);
  return m;
}

// An HMAC-MD5 key and a query it signed, at a fixed time.
class SignedQuery : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(m.sign(key.get()), 0);
  }

  ScopedTsigClock clock{kNow};
  tsig_key_ptr key = make_tsig_key("tsig.example.", KEY_HMAC_MD5, kSecret);
  signed_message m{query()};
};

TEST(Tsig, SignedMessagesVerifyAndAreStripped) {
  const ScopedTsigClock clock(kNow);
  for (const alg_case& c : kAlgorithms) {
    SCOPED_TRACE(c.wire_name);
    const tsig_key_ptr key = make_tsig_key("tsig.example.", c.alg, kSecret);
    ASSERT_NE(key, nullptr);
    signed_message m(query());
    ASSERT_EQ(m.sign(key.get()), 0);
    EXPECT_EQ(m.mac_length, c.mac);
    EXPECT_EQ(dns_header::arcount(m.data()), 1U);
    EXPECT_EQ(ns_find_tsig(m.data(), m.data() + m.length),
              m.data() + query().size());

    std::vector<unsigned char> kept = m.bytes();
    int length = static_cast<int>(kept.size());
    unsigned char sig[64];
    // Room on the way in, the MAC's length on the way out; 64 bytes fit the longest MAC in the
    // table.
    int siglen = sizeof sig;
    std::time_t when = 0;
    EXPECT_EQ(ns_verify(kept.data(), &length, key.get(), nullptr, 0, sig,
                        &siglen, &when, 1),
              0);
    EXPECT_EQ(kept, m.bytes());  // nostrip
    EXPECT_EQ(when, kNow);
    EXPECT_EQ(std::vector<unsigned char>(sig, sig + siglen),
              std::vector<unsigned char>(m.mac, m.mac + m.mac_length));

    // The call above left the record in place, so the same bytes can be checked again, now
    // stripping it. The vector keeps its size; `length` tells where the message ends.
    EXPECT_EQ(ns_verify(kept.data(), &length, key.get(), nullptr, 0, nullptr,
                        nullptr, nullptr, 0),
              0);
    EXPECT_EQ(std::vector<unsigned char>(kept.begin(), kept.begin() + length),
              query());

    // An answer signed over the query's MAC needs that MAC to verify.
    signed_message answer(response());
    ASSERT_EQ(answer.sign(key.get(), m.mac, m.mac_length), 0);
    EXPECT_EQ(verify(answer.bytes(), key.get(), m.mac, m.mac_length), 0);
    EXPECT_EQ(verify(answer.bytes(), key.get()), -16);
  }
}

TEST(Tsig, RecordLayout) {
  // Past 2106 the high 16 bits of time signed are in use.
  const std::time_t late = (std::time_t{1} << 32) + 5;
  const ScopedTsigClock clock(late);
  const tsig_key_ptr key =
      make_tsig_key("Tsig.Example.", KEY_HMAC_MD5, kSecret);
  signed_message m(query());
  ASSERT_EQ(m.sign(key.get()), 0);
  const std::vector<unsigned char> bytes = m.bytes();
  const layout l = layout_of(bytes);
  // The record keeps the capitals of the key's name, although the digest is taken over lower case.
  const Bytes owner = wire_name("Tsig.Example");
  const Bytes alg = wire_name("HMAC-MD5.SIG-ALG.REG.INT");
  std::vector<unsigned char> expected(
      bytes.begin(), bytes.begin() + static_cast<long>(l.start));
  expected.insert(expected.end(), owner.begin(), owner.end());  // whole
  for (unsigned b : {0, 250, 0, 255, 0, 0, 0, 0}) expected.push_back(b & 0xFF);
  // 26 bytes of algorithm name, 8 of time and fudge, 2 of MAC size, 16 of MAC and 6 for original
  // id, error and other length give 58.
  const unsigned rdlength = static_cast<unsigned>(alg.size() + 8 + 2 + 16 + 6);
  expected.push_back(static_cast<unsigned char>(rdlength >> 8));
  expected.push_back(static_cast<unsigned char>(rdlength));
  expected.insert(expected.end(), alg.begin(), alg.end());
  // The time is six bytes, high byte first: 0 1 0 0 0 5 is 2^32 + 5. Then come the fudge, 1 * 256
  // + 44 = 300, and the MAC size.
  for (unsigned b : {0, 1, 0, 0, 0, 5, 1, 44, 0, 16})
    expected.push_back(b & 0xFF);
  expected.insert(expected.end(), m.mac, m.mac + 16);
  for (unsigned b : {0x12, 0x34, 0, 0, 0, 0}) expected.push_back(b & 0xFF);
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(dns_header::arcount(bytes.data()), 1U);

  std::time_t when = 0;
  std::vector<unsigned char> copy = bytes;
  int length = static_cast<int>(copy.size());
  EXPECT_EQ(ns_verify(copy.data(), &length, key.get(), nullptr, 0, nullptr,
                      nullptr, &when, 0),
            0);
  EXPECT_EQ(when, late);
}

TEST(Tsig, EveryCoveredByteIsChecked) {
  const ScopedTsigClock clock(kNow);
  for (const int alg : {KEY_HMAC_MD5, KEY_HMAC_SHA256}) {
    SCOPED_TRACE(alg);
    const tsig_key_ptr key = make_tsig_key("tsig.example.", alg, kSecret);
    signed_message request(query());
    ASSERT_EQ(request.sign(key.get()), 0);
    signed_message answer(response());
    ASSERT_EQ(answer.sign(key.get(), request.mac, request.mac_length), 0);
    const std::vector<unsigned char> good = answer.bytes();
    const layout l = layout_of(good);
    for (std::size_t i = 0; i < good.size(); ++i) {
      if (i == l.original_id || i == l.original_id + 1) {
        continue;  // not covered: a forwarder may have changed the id
      }
      std::vector<unsigned char> bad = good;
      // One flipped bit per round, starting from the intact answer again, so failures do not add
      // up.
      bad[i] ^= 0x01;
      int length = static_cast<int>(bad.size());
      const std::vector<unsigned char> received = bad;
      const int r = ns_verify(bad.data(), &length, key.get(), request.mac,
                              request.mac_length, nullptr, nullptr, nullptr, 0);
      // Bytes that keep the message well formed (id, flags, the answer's
      // address) and the record's covered fields fail the MAC; the others
      // may break the message's structure first.
      const bool digested = i < 4 || (i >= l.start - 4 && i < l.start) ||
                            (i >= l.rdlength - 6 && i < l.rdlength) ||
                            (i >= l.timers && i < l.mac_size) ||
                            (i >= l.mac && i < l.original_id);
      // Flipping a bit in the high bytes of the time moves it by more than a century, yet the
      // result is -16 and not -18: the MAC is checked before the time window.
      if (digested) {
        EXPECT_EQ(r, -16) << "byte " << i;
      } else {
        // A changed count or type can hide the record (-10), a changed length can break it (-12),
        // and a changed owner or algorithm name no longer matches the key (-17).
        EXPECT_TRUE(r == -16 || r == -10 || r == -12 || r == -17)
            << "byte " << i << ": " << r;
      }
      // A refused message is left as it came.
      EXPECT_EQ(bad, received) << "byte " << i;
      EXPECT_EQ(length, static_cast<int>(good.size()));
    }
    std::vector<unsigned char> other_request(request.mac,
                                             request.mac + request.mac_length);
    other_request[0] ^= 1;
    EXPECT_EQ(verify(good, key.get(), other_request.data(), request.mac_length),
              -16);
  }
}

TEST_F(SignedQuery, NamesCompareAsDnsNames) {
  std::vector<unsigned char> bytes = m.bytes();
  const layout l = layout_of(bytes);
  // The owner in upper case, the algorithm in lower case: the digest takes
  // both in lower case, so the MAC still holds.
  for (std::size_t i = l.start; i < l.timers; ++i) {
    // Below rdlength - 8 lies the owner name and above rdlength + 1 the algorithm name; type,
    // class, TTL and data length between them stay as they are. Label lengths are at most 63 and
    // so are never taken for letters, which start at 65.
    if (i < l.rdlength - 8 && std::islower(bytes[i])) {
      bytes[i] = static_cast<unsigned char>(std::toupper(bytes[i]));
    } else if (i > l.rdlength + 1 && std::isupper(bytes[i])) {
      bytes[i] = static_cast<unsigned char>(std::tolower(bytes[i]));
    }
  }
  const tsig_key_ptr same =
      make_tsig_key("TSIG.example", KEY_HMAC_MD5, kSecret);
  EXPECT_EQ(verify(bytes, same.get()), 0);
  const tsig_key_ptr other_name =
      make_tsig_key("other.example.", KEY_HMAC_MD5, kSecret);
  // A wrong name gives -17 even though the secret is right, so it can be told from a wrong secret,
  // which gives -16.
  EXPECT_EQ(verify(bytes, other_name.get()), -17);
  const tsig_key_ptr other_alg =
      make_tsig_key("tsig.example.", KEY_HMAC_SHA256, kSecret);
  EXPECT_EQ(verify(bytes, other_alg.get()), -17);
  const tsig_key_ptr other_secret =
      make_tsig_key("tsig.example.", KEY_HMAC_MD5, "another secret");
  EXPECT_EQ(verify(bytes, other_secret.get()), -16);
}

TEST_F(SignedQuery, OnlyWholeMacsVerify) {
  const std::vector<unsigned char> mac(m.mac, m.mac + 16);
  std::vector<unsigned char> longer = mac;
  // Both variants agree with the true MAC over their common length, so a comparison of just the
  // shorter length would accept them.
  longer.insert(longer.end(), 4, 0);
  const std::vector<unsigned char> shorter(mac.begin(), mac.begin() + 10);
  // The same MAC put back must verify, which shows that with_mac() itself does not spoil the
  // message.
  EXPECT_EQ(verify(with_mac(m.bytes(), mac), key.get()), 0);
  EXPECT_EQ(verify(with_mac(m.bytes(), {}), key.get()), -16);
  EXPECT_EQ(verify(with_mac(m.bytes(), longer), key.get()), -16);
  EXPECT_EQ(verify(with_mac(m.bytes(), shorter), key.get()), -16);
}

TEST(Tsig, SigningFailures) {
  const ScopedTsigClock clock(kNow);
  const tsig_key_ptr key =
      make_tsig_key("tsig.example.", KEY_HMAC_MD5, kSecret);
  unsigned char buf[512];
  unsigned char sig[64];
  int siglen = sizeof sig;
  const Bytes q = query();
  std::memcpy(buf, q.data(), q.size());
  int length = static_cast<int>(q.size());
  EXPECT_EQ(
      ns_sign(nullptr, &length, 512, 0, key.get(), nullptr, 0, sig, &siglen, 0),
      -1);
  EXPECT_EQ(
      ns_sign(buf, nullptr, 512, 0, key.get(), nullptr, 0, sig, &siglen, 0),
      -1);
  EXPECT_EQ(
      ns_sign(buf, &length, 512, 0, key.get(), nullptr, 0, nullptr, &siglen, 0),
      -1);
  EXPECT_EQ(
      ns_sign(buf, &length, 512, 0, key.get(), nullptr, 0, sig, nullptr, 0),
      -1);
  // A key that is not an HMAC key.
  EXPECT_EQ(ns_sign(buf, &length, 512, 0, shared_rsa_key(), nullptr, 0, sig,
                    &siglen, 0),
            -17);
  EXPECT_EQ(length, static_cast<int>(q.size()));
  // A MAC buffer too small for the MAC.
  int small = 8;
  EXPECT_EQ(
      ns_sign(buf, &length, 512, 0, key.get(), nullptr, 0, sig, &small, 0),
      -17);
  // No room for the record, by one byte: length and header stay.
  signed_message whole(q);
  ASSERT_EQ(whole.sign(key.get()), 0);
  // `whole` gives the exact size of the signed message, so `room` is one byte short of it and room
  // + 1 below just suffices.
  const int room = whole.length - 1;
  errno = 0;
  EXPECT_EQ(
      ns_sign(buf, &length, room, 0, key.get(), nullptr, 0, sig, &siglen, 0),
      -11);
  EXPECT_EQ(errno, EMSGSIZE);
  EXPECT_EQ(length, static_cast<int>(q.size()));
  EXPECT_EQ(std::vector<unsigned char>(buf, buf + NS_HFIXEDSZ),
            std::vector<unsigned char>(q.begin(), q.begin() + NS_HFIXEDSZ));
  EXPECT_EQ(ns_sign(buf, &length, room + 1, 0, key.get(), nullptr, 0, sig,
                    &siglen, 0),
            0);
}

TEST_F(SignedQuery, VerifyingFailures) {
  const std::vector<unsigned char> good = m.bytes();
  const layout l = layout_of(good);

  auto edited = [&](auto edit) {
    std::vector<unsigned char> bad = good;
    edit(bad);
    return bad;
  };
  auto set16 = [](std::vector<unsigned char>& b, std::size_t at, unsigned v) {
    ns_put16(v, &b[at]);
  };
  const std::vector<unsigned char> unknown_alg = [&] {
    std::vector<unsigned char> bad = good;
    const Bytes name = wire_name("hmac-md5.sig-alg.reg.in");  // one shorter
    bad.erase(bad.begin() + static_cast<long>(l.rdlength + 2),
              bad.begin() + static_cast<long>(l.timers));
    bad.insert(bad.begin() + static_cast<long>(l.rdlength + 2), name.begin(),
               name.end());
    // Without this the name would be one byte shorter than the data length says, and the case
    // would test a malformed record instead.
    ns_put16(ns_get16(&bad[l.rdlength]) - 1, &bad[l.rdlength]);
    return bad;
  }();
  struct failure_case {
    const char* name;
    std::vector<unsigned char> message;
    int expected;
  };
  const failure_case cases[] = {
      {"no TSIG record", query(), -10},
      {"header only",
       std::vector<unsigned char>(good.begin(), good.begin() + NS_HFIXEDSZ),
       -10},
      {"TSIG not the last record", edited([&](auto& b) {
         const Bytes a = PacketBuilder().answer_a("x", "192.0.2.9").build();
         b.insert(b.end(), a.begin() + NS_HFIXEDSZ, a.end());
         // Bytes 10 and 11 hold the count of additional records. With 2 the A record becomes the
         // last one, and a TSIG record counts just in last place.
         set16(b, 10, 2);
       }),
       -10},
      {"data length short", edited([&](auto& b) {
         // The record now ends a byte before its fields do; the next case lets it end a byte past
         // the message.
         set16(b, l.rdlength, ns_get16(&b[l.rdlength]) - 1);
       }),
       -12},
      {"data length long", edited([&](auto& b) {
         set16(b, l.rdlength, ns_get16(&b[l.rdlength]) + 1);
       }),
       -12},
      {"a byte after the record", edited([](auto& b) { b.push_back(0); }), -12},
      {"other data past the end",
       edited([&](auto& b) { set16(b, l.other_length, 1); }), -12},
      {"MAC past the end", edited([&](auto& b) { set16(b, l.mac_size, 900); }),
       -12},
      {"unknown algorithm", unknown_alg, -17},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(verify(c.message, key.get()), c.expected);
  }
  std::vector<unsigned char> copy = good;
  int length = static_cast<int>(copy.size());
  EXPECT_EQ(ns_verify(nullptr, &length, key.get(), nullptr, 0, nullptr, nullptr,
                      nullptr, 0),
            -1);
  int negative = -1;
  EXPECT_EQ(ns_verify(copy.data(), &negative, key.get(), nullptr, 0, nullptr,
                      nullptr, nullptr, 0),
            -1);
  // 8 bytes cannot take the 16-byte MAC. ns_verify answers -11 here, unlike ns_sign with its -17,
  // and must leave the message unstripped.
  unsigned char sig[8];
  int siglen = sizeof sig;
  EXPECT_EQ(ns_verify(copy.data(), &length, key.get(), nullptr, 0, sig, &siglen,
                      nullptr, 0),
            -11);
  EXPECT_EQ(copy, good);
}

TEST_F(SignedQuery, TimeWindow) {
  // The fudge of 300 seconds counts in both directions and includes its ends.
  for (const auto& [offset, expected] :
       {std::pair{300, 0}, {301, -18}, {-300, 0}, {-301, -18}}) {
    SCOPED_TRACE(offset);
    clock.set(kNow + offset);
    EXPECT_EQ(verify(m.bytes(), key.get()), expected);
  }
}

// Queries signed by dnspython, one per line.
std::vector<std::vector<unsigned char>> dnspython_queries(
    const std::vector<std::string>& pairs) {
  // The script gets the key name, the secret in hex and then one algorithm:fudge pair per query.
  std::vector<std::string> args = {
      NSW_TSIG_SIGN_SCRIPT, "tsig.example.",
      to_hex(reinterpret_cast<const unsigned char*>(kSecret.data()),
             kSecret.size())};
  args.insert(args.end(), pairs.begin(), pairs.end());
  const ProgramRun run = run_program(NSW_PYTHON3, args);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  std::vector<std::vector<unsigned char>> out;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    out.push_back(from_hex(line));
  }
  return out;
}

TEST(Tsig, DnspythonSignaturesVerify) {
  std::vector<std::string> pairs;
  for (const alg_case& c : kAlgorithms) {
    pairs.push_back(std::string(c.wire_name) + ":300");
  }
  // A signer's wider fudge does not widen the window; a narrower one
  // narrows it.
  pairs.push_back("hmac-sha256:600");
  pairs.push_back("hmac-sha256:10");
  const auto queries = dnspython_queries(pairs);
  // The checks below index `queries`, so a missing line has to stop the test here.
  ASSERT_EQ(queries.size(), pairs.size());
  ScopedTsigClock clock(0);
  auto check = [&](const std::vector<unsigned char>& q, int alg, int offset) {
    std::vector<unsigned char> copy = q;
    int length = static_cast<int>(copy.size());
    std::time_t when = 0;
    const tsig_key_ptr key = make_tsig_key("tsig.example.", alg, kSecret);
    // dnspython signs at a time the test does not know. This call has no key and its result is
    // ignored; it serves to read the time signed into `when`, which the clock is then set from.
    ns_verify(copy.data(), &length, nullptr, nullptr, 0, nullptr, nullptr,
              &when, 1);
    clock.set(when + offset);
    return verify(q, key.get());
  };
  for (std::size_t i = 0; i < std::size(kAlgorithms); ++i) {
    SCOPED_TRACE(kAlgorithms[i].wire_name);
    EXPECT_EQ(check(queries[i], kAlgorithms[i].alg, 0), 0);
  }
  const auto& wide = queries[std::size(kAlgorithms)];
  const auto& narrow = queries[std::size(kAlgorithms) + 1];
  EXPECT_EQ(check(wide, KEY_HMAC_SHA256, 300), 0);
  // The window is the smaller of the record's fudge and 300: min(600, 300) refuses 301 here, and
  // min(10, 300) refuses -11 below.
  EXPECT_EQ(check(wide, KEY_HMAC_SHA256, 301), -18);
  EXPECT_EQ(check(narrow, KEY_HMAC_SHA256, 10), 0);
  EXPECT_EQ(check(narrow, KEY_HMAC_SHA256, -11), -18);
}

TEST(Tsig, BadTimeAnswersCarryTheSignersTime) {
  ScopedTsigClock clock(kNow);
  const tsig_key_ptr key =
      make_tsig_key("tsig.example.", KEY_HMAC_SHA256, kSecret);
  signed_message request(query());
  ASSERT_EQ(request.sign(key.get()), 0);
  signed_message answer(response());
  const std::time_t asked = kNow - 1000;
  ASSERT_EQ(answer.sign(key.get(), request.mac, request.mac_length,
                        ns_r_badtime, asked),
            0);
  const std::vector<unsigned char> bytes = answer.bytes();
  const layout l = layout_of(bytes);
  EXPECT_EQ(ns_get16(&bytes[l.error]), 18U);
  ASSERT_EQ(ns_get16(&bytes[l.other_length]), 6U);
  // The 48-bit time starts 2 bytes after the start of the length field; 2 more skip its high 16
  // bits, leaving the low 32.
  EXPECT_EQ(ns_get32(&bytes[l.other_length + 4]),
            static_cast<std::uint32_t>(kNow));
  EXPECT_EQ(ns_get32(&bytes[l.timers + 2]), static_cast<std::uint32_t>(asked));
  // The requester, whose clock is off, sees the signed BADTIME error.
  clock.set(asked);
  // Positive: the MAC and the time both hold, and 18 is the error taken from the record. With the
  // clock still at kNow the time signed, 1000 seconds off, would be out of the window.
  EXPECT_EQ(verify(bytes, key.get(), request.mac, request.mac_length), 18);
}

TEST(Tsig, ErrorAnswersCarryNoMac) {
  const ScopedTsigClock clock(kNow);
  const tsig_key_ptr key =
      make_tsig_key("tsig.example.", KEY_HMAC_MD5, kSecret);
  for (const int error : {ns_r_badsig, ns_r_badkey}) {
    SCOPED_TRACE(error);
    signed_message answer(response());
    // The key is passed in but not used for a MAC: these errors mean the request could not be
    // authenticated.
    ASSERT_EQ(answer.sign(key.get(), nullptr, 0, error), 0);
    EXPECT_EQ(answer.mac_length, 0);
    const std::vector<unsigned char> bytes = answer.bytes();
    const layout l = layout_of(bytes);
    EXPECT_EQ(bytes[l.start], 0);         // the root as owner
    EXPECT_EQ(bytes[l.rdlength + 2], 0);  // and as algorithm
    EXPECT_EQ(ns_get16(&bytes[l.mac_size]), 0U);
    EXPECT_EQ(ns_get16(&bytes[l.error]), static_cast<unsigned>(error));
  }
  // Without a key: no MAC, and a MAC where none may be is malformed.
  signed_message plain(query());
  ASSERT_EQ(plain.sign(nullptr), 0);
  EXPECT_EQ(plain.mac_length, 0);
  signed_message keyed(query());
  ASSERT_EQ(keyed.sign(key.get()), 0);
  EXPECT_EQ(verify(keyed.bytes(), nullptr), -12);
}

TEST(Tsig, FindTsig) {
  const ScopedTsigClock clock(kNow);
  const tsig_key_ptr key =
      make_tsig_key("tsig.example.", KEY_HMAC_MD5, kSecret);
  signed_message m(response());
  ASSERT_EQ(m.sign(key.get()), 0);
  const std::vector<unsigned char> good = m.bytes();
  const std::size_t start = response().size();
  EXPECT_EQ(ns_find_tsig(good.data(), good.data() + good.size()),
            good.data() + start);
  std::vector<unsigned char> other_type = good;
  // The byte after the owner name is the type's high byte, the next the low one: 250 becomes 1,
  // the type of an A record.
  other_type[start + wire_name("tsig.example").size() + 1] = 1;
  std::vector<unsigned char> no_additional = good;
  no_additional[11] = 0;
  std::vector<unsigned char> counts_too_high = good;
  // Bytes 6 and 7 count the answers. The message holds one, so the finder would have to skip more
  // records than there are.
  counts_too_high[7] = 5;
  struct find_case {
    const char* name;
    std::vector<unsigned char> message;
    std::size_t length;
  };
  const find_case cases[] = {
      {"type is not TSIG", other_type, other_type.size()},
      {"no additional records", no_additional, no_additional.size()},
      {"more answers than the message holds", counts_too_high, good.size()},
      {"cut before the type", good,
       start + wire_name("tsig.example").size() + 1},
      {"header only", good, NS_HFIXEDSZ},
  };
  for (const find_case& c : cases) {
    SCOPED_TRACE(c.name);
    // In the cases that shorten `good`, the end pointer alone makes the cut: the bytes behind it
    // still hold a whole record, so reading past the end would show as a found one.
    EXPECT_EQ(ns_find_tsig(c.message.data(), c.message.data() + c.length),
              nullptr);
  }
}

TEST(Tsig, DateToSecs) {
  struct date_case {
    const char* text;
    std::time_t seconds;
    int err;
  };
  // A refused text gives 0 seconds and err 1. 30 February 2024 is carried over to 1 March,
  // 1709251200.
  const date_case cases[] = {
      {"20000229120000", 951825600, 0},  {"19900101000000", 631152000, 0},
      {"21060207062816", 4294967296, 0},  // past 32 bits
      {"20240230000000", 1709251200, 0},  // day not checked against month
      {"19700101000000", 0, 1},           // before 1990
      {"2000022912000", 0, 1},            // 13 characters
      {"200002291200000", 0, 1},          // 15
      {"2000+229120000", 0, 1},           // every character a digit
      {"2000 229120000", 0, 1},          {"20001301000000", 0, 1},  // month 13
      {"20000100000000", 0, 1},                                     // day 0
      {"20000132000000", 0, 1},          {"20000101240000", 0, 1},
      {"20000101006000", 0, 1},          {"20000101000060", 0, 1},
  };
  for (const date_case& c : cases) {
    SCOPED_TRACE(c.text);
    int err = 0;
    EXPECT_EQ(ns_datetosecs(c.text, &err), c.seconds);
    EXPECT_EQ(err, c.err);
  }
}

}  // namespace
}  // namespace nsw::test
