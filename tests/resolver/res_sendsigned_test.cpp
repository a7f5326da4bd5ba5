// Signed queries against knotd (127.0.0.12, with an HMAC-MD5 and an
// HMAC-SHA256 key): answered and verified, refused for a wrong secret, an
// unknown key or a clock too far off, and sent on a private copy of the
// caller's state.
#include <fcntl.h>

#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <vector>

#include <nsw/dnswire/ns_parse.h>
#include <nsw/dst/tsig.h>
#include <nsw/resolver/res_sendsigned.h>
#include <nsw/resolver/resolv.h>
#include <nsw/support/base64.h>
#include "tests/common/knot_server.h"
#include "tests/dst/tsig_test_util.h"
#include "tests/resolver/resolver_test_util.h"

namespace nsw::test {
namespace {

// Drives two signing paths against one live knotd: res_nsendsigned, which signs, sends and
// verifies in a single call, and ns_sign followed by res_nsend and ns_verify, where the test holds
// the request's MAC itself. The fixture starts the server once for the suite, while init() gives a
// test a fresh resolver state and has to run before a query is built or sent. Answers land in the
// fixture's shared buffer, so a later send overwrites an earlier one. The second path lets a test
// look inside a refusal that res_nsendsigned reports only as -1 and an errno.
constexpr const char* kTsigKnot = "127.0.0.12";
const std::string kMd5Secret = "md5 shared secret";
const std::string kShaSecret = "sha256 shared secret of 32 bytes";

// Encodes a secret as the text handed to the server's key configuration. The 32-byte SHA256 secret
// becomes 44 characters plus a terminator, well within the buffer; a failed conversion gives an
// empty string.
std::string base64(const std::string& secret) {
  char out[128];
  const int n = b64_ntop(reinterpret_cast<const unsigned char*>(secret.data()),
                         secret.size(), out, sizeof out);
  return std::string(out, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// One key in the forms the two signing paths want: the algorithm's wire name for ns_tsig_key, and
// its number for make_tsig_key. The secret is held by pointer, so the string must outlive the
// entry.
struct key_case {
  const char* name;
  const char* alg;  // on the wire
  int number;
  const std::string* secret;
};

// Names and secrets here must match the keys given to KnotServer in SetUpTestSuite, or knotd would
// refuse the queries meant to succeed.
const key_case kKeys[] = {
    {"md5.tsig.test.", NS_TSIG_ALG_HMAC_MD5, KEY_HMAC_MD5, &kMd5Secret},
    {"sha256.tsig.test.", NS_TSIG_ALG_HMAC_SHA256, KEY_HMAC_SHA256,
     &kShaSecret},
};

class TsigKnot : public DescriptorCheckedTest {
 protected:
  // One server serves the whole suite; tests keep apart by using their own resolver states.
  static void SetUpTestSuite() {
    server_ = new KnotServer(
        kTsigKnot, standard_test_zones(kTsigKnot),
        {{"md5.tsig.test.", "hmac-md5", base64(kMd5Secret)},
         {"sha256.tsig.test.", "hmac-sha256", base64(kShaSecret)}});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void release() override { state_.reset(); }

  // Replaces the state, so a pointer returned by an earlier call dangles afterwards. One attempt
  // with a one-second timeout keeps an unanswered query from stalling the suite.
  res_state* init(const std::vector<std::string>& servers = {kTsigKnot},
                  const std::string& extra = "") {
    state_ = std::make_unique<ConfiguredState>(
        resolv2_for(servers, "options timeout:1 attempts:1\n" + extra));
    return state_->get();
  }

  // A query for `name`, built with the state.
  std::vector<unsigned char> query(const char* name, int type = ns_t_a) {
    std::vector<unsigned char> q(512);
    const int n = res_nmkquery(state_->get(), 0, name, 1, type, nullptr, 0,
                               nullptr, q.data(), static_cast<int>(q.size()));
    EXPECT_GT(n, 0);
    // Trims the buffer to the bytes written, since the signature must follow the query directly.
    // On failure the vector is empty.
    q.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return q;
  }

  // Builds the key for res_nsendsigned. Passing a secret overrides the entry's own, which is how a
  // known key name gets a wrong secret.
  static ns_tsig_key key_of(const key_case& k,
                            const std::string* secret = nullptr) {
    ns_tsig_key key{};
    std::snprintf(key.name, sizeof key.name, "%s", k.name);
    std::snprintf(key.alg, sizeof key.alg, "%s", k.alg);
    const std::string& bytes = secret != nullptr ? *secret : *k.secret;
    // The key borrows the secret's bytes without copying, so the string must live as long as the
    // key is used.
    key.data = reinterpret_cast<const unsigned char*>(bytes.data());
    key.len = static_cast<int>(bytes.size());
    return key;
  }

  int send_signed(const std::vector<unsigned char>& q, const ns_tsig_key& key) {
    return res_nsendsigned(state_->get(), q.data(), static_cast<int>(q.size()),
                           &key, answer_, sizeof answer_);
  }

  // Signs the request with ns_sign, keeping its MAC, and sends it with
  // res_nsend; the answer's length.
  int sign_and_send(dst_key_rec* key, signed_message* request) {
    // The MAC kept in the request is needed later by ns_verify, because the MAC of a TSIG answer
    // also covers that of its request.
    EXPECT_EQ(request->sign(key), 0);
    return res_nsend(state_->get(), request->data(), request->length, answer_,
                     sizeof answer_);
  }

  static KnotServer* server_;
  std::unique_ptr<ConfiguredState> state_;
  unsigned char answer_[4096] = {};
};

KnotServer* TsigKnot::server_ = nullptr;

// The error field of the answer's TSIG record.
unsigned tsig_error(const unsigned char* msg, int length) {
  const unsigned char* owner = ns_find_tsig(msg, msg + length);
  EXPECT_NE(owner, nullptr);
  if (owner == nullptr) return 0;
  // error, other length and the other data end the message.
  const unsigned char* end = msg + length;
  // The record ends with error (2 bytes), other length (2) and other data. Without other data the
  // last two bytes are the zero length, and the error sits 4 bytes from the end; with the 6-byte
  // server time of a BADTIME answer it sits 10 from the end.
  const unsigned other = ns_get16(end - 2) == 0 ? 0 : 6;
  return ns_get16(end - 4 - other);
}

TEST_F(TsigKnot, SignedQueriesAreAnsweredAndVerify) {
  for (const key_case& k : kKeys) {
    SCOPED_TRACE(k.name);
    // A fresh state for each key drops the options and print flags set during the previous pass.
    init();
    const ns_tsig_key key = key_of(k);
    const std::vector<unsigned char> q = query("www.example.test");
    CapturedStdout out;
    state_->get()->print_flags = RES_PRF_REPLY;
    const int n = send_signed(q, key);
    EXPECT_EQ(out.take(), ";; TSIG ok\n");
    ASSERT_GT(n, 0);
    ns_msg handle{};
    ASSERT_EQ(ns_initparse(answer_, n, &handle), 0);
    EXPECT_EQ(ns_msg_count(handle, ns_s_an), 1U);
    EXPECT_EQ(ns_msg_count(handle, ns_s_ar), 0U);  // the record is removed
    EXPECT_EQ(ns_find_tsig(answer_, answer_ + n), nullptr);

    state_->get()->print_flags = 0;
    state_->get()->options |= RES_KEEPTSIG;
    const int kept = send_signed(q, key);
    // The same query now returns a longer answer, because the TSIG record's bytes stay in it.
    ASSERT_GT(kept, n);
    EXPECT_NE(ns_find_tsig(answer_, answer_ + kept), nullptr);

    // Too big for a datagram: the signed query is asked again by stream.
    state_->get()->options &= ~RES_KEEPTSIG;
    const int big = send_signed(query("big.example.test", ns_t_txt), key);
    // 512 bytes is the limit of a plain DNS datagram, so a longer answer with TC clear must have
    // come over the stream.
    ASSERT_GT(big, 512);
    EXPECT_FALSE(dns_header::tc(answer_));
  }
}

TEST_F(TsigKnot, KnotAcceptsNsSignAndItsAnswersVerify) {
  init();
  for (const key_case& k : kKeys) {
    SCOPED_TRACE(k.name);
    const tsig_key_ptr key = make_tsig_key(k.name, k.number, *k.secret);
    signed_message request(query("www.example.test"));
    const int n = sign_and_send(key.get(), &request);
    ASSERT_GT(n, 0);
    EXPECT_EQ(dns_header::rcode(answer_), 0U);
    // Verification works on a copy, leaving answer_ intact as the source for the altered messages
    // below.
    std::vector<unsigned char> good(answer_, answer_ + n);
    int length = n;
    EXPECT_EQ(ns_verify(good.data(), &length, key.get(), request.mac,
                        request.mac_length, nullptr, nullptr, nullptr, 0),
              0);

    // Any change to the header or to the answer's data fails the MAC.
    ns_msg handle{};
    ns_record rr{};
    ASSERT_EQ(ns_initparse(answer_, n, &handle), 0);
    ASSERT_EQ(ns_parserr(&handle, ns_s_an, 0, &rr), 0);
    // Bytes 0 and 1 are the message ID, 2 and 3 the flags. The section counts after them are left
    // alone, so the altered message still parses and the failure comes from the MAC.
    std::vector<std::size_t> bytes = {0, 1, 2, 3};
    for (std::size_t i = 0; i < rr.rdlength; ++i) {
      bytes.push_back(static_cast<std::size_t>(rr.rdata - answer_) + i);
    }
    // Six bytes follow the MAC here: original ID, error and a zero other length. Offset n - 7 is
    // thus its last byte, and n - 9 lies two before that.
    bytes.push_back(static_cast<std::size_t>(n) - 9);  // inside the MAC
    for (const std::size_t at : bytes) {
      std::vector<unsigned char> bad(answer_, answer_ + n);
      bad[at] ^= 0x20;
      // The length is passed by pointer and may be changed by ns_verify, so it is set again for
      // each altered copy.
      length = n;
      // A negative result is the local verdict, -16 being BADSIG negated; an error reported by the
      // server comes back positive, as the refusal test shows.
      EXPECT_EQ(ns_verify(bad.data(), &length, key.get(), request.mac,
                          request.mac_length, nullptr, nullptr, nullptr, 0),
                -16)
          << "byte " << at;
    }
  }
}

TEST_F(TsigKnot, WrongSecretsAndUnknownKeysAreRefused) {
  const std::string wrong = "not the secret";
  // A refused key, the secret to sign with, the error expected in the TSIG record and the last
  // line expected in the trace.
  struct refusal {
    const char* why;
    key_case key;
    const std::string* secret;
    int error;
    const char* trace;
  };
  const refusal cases[] = {
      {"wrong MD5 secret", kKeys[0], &wrong, ns_r_badsig,
       ";; TSIG invalid (BADSIG)\n"},
      {"wrong SHA256 secret", kKeys[1], &wrong, ns_r_badsig,
       ";; TSIG invalid (BADSIG)\n"},
      {"unknown key",
       {"nobody.tsig.test.", NS_TSIG_ALG_HMAC_SHA256, KEY_HMAC_SHA256,
        &kShaSecret},
       &kShaSecret,
       ns_r_badkey,
       ";; TSIG invalid (BADKEY)\n"},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.why);
    init();
    const tsig_key_ptr key = make_tsig_key(c.key.name, c.key.number, *c.secret);
    signed_message request(query("www.example.test"));
    const int n = sign_and_send(key.get(), &request);
    ASSERT_GT(n, 0);
    // The header says only NOTAUTH for all these cases; the TSIG error field tells a bad signature
    // from an unknown key.
    EXPECT_EQ(dns_header::rcode(answer_), static_cast<unsigned>(ns_r_notauth));
    EXPECT_EQ(tsig_error(answer_, n), static_cast<unsigned>(c.error));
    // The refusal carries no MAC; ns_verify reports the server's error.
    int length = n;
    EXPECT_EQ(ns_verify(answer_, &length, key.get(), request.mac,
                        request.mac_length, nullptr, nullptr, nullptr, 0),
              c.error);

    // Tracing is switched on only now, so the exchange above prints nothing into the captured
    // text.
    state_->get()->print_flags = RES_PRF_REPLY;
    CapturedStdout out;
    errno = 0;
    EXPECT_EQ(send_signed(query("www.example.test"), key_of(c.key, c.secret)),
              -1);
    EXPECT_EQ(errno, ENOTTY);
    // The answer's dump (its header line under RES_PRF_REPLY) comes first.
    const std::string trace = out.take();
    // The message ID varies from run to run, so only the start and the end of the trace are
    // compared.
    EXPECT_THAT(trace, testing::StartsWith(";; ->>HEADER<<- opcode: QUERY, "
                                           "status: NOTAUTH, id: "));
    EXPECT_THAT(trace, testing::EndsWith(c.trace));
  }
}

TEST_F(TsigKnot, ClockOffByMoreThanTheFudgeIsBadTime) {
  init();
  const tsig_key_ptr key =
      make_tsig_key("md5.tsig.test.", KEY_HMAC_MD5, kMd5Secret);
  const std::time_t now = std::time(nullptr);
  // Signed 301 s behind knotd's clock, and 300 s ahead of it (each chosen
  // so that a second passing on the way cannot change the outcome).
  for (const auto& [offset, rcode] :
       {std::pair{-301, ns_r_notauth}, {300, ns_r_noerror}}) {
    // With a fudge of 300 s, a one-second delay turns 301 behind into 302, still outside, and 300
    // ahead into 299, still inside.
    SCOPED_TRACE(offset);
    signed_message request(query("www.example.test"));
    int n = 0;
    {
      // The shifted clock lasts only for signing and sending; ns_verify below runs after it has
      // gone.
      const ScopedTsigClock clock(now + offset);
      n = sign_and_send(key.get(), &request);
    }
    ASSERT_GT(n, 0);
    EXPECT_EQ(dns_header::rcode(answer_), static_cast<unsigned>(rcode));
    if (rcode == ns_r_notauth) {
      EXPECT_EQ(tsig_error(answer_, n), static_cast<unsigned>(ns_r_badtime));
    } else {
      int length = n;
      EXPECT_EQ(ns_verify(answer_, &length, key.get(), request.mac,
                          request.mac_length, nullptr, nullptr, nullptr, 0),
                0);
    }
  }
  // res_nsendsigned reports the BADTIME answer as a failure.
  const ScopedTsigClock clock(now - 1000);
  errno = 0;
  EXPECT_EQ(send_signed(query("www.example.test"), key_of(kKeys[0])), -1);
  EXPECT_EQ(errno, ENOTTY);
}

TEST_F(TsigKnot, ArgumentsAndKeys) {
  init();
  const std::vector<unsigned char> q = query("www.example.test");
  ns_tsig_key key = key_of(kKeys[0]);
  std::snprintf(key.alg, sizeof key.alg, "hmac-md4");
  errno = 0;
  EXPECT_EQ(send_signed(q, key), -1);
  EXPECT_EQ(errno, EINVAL);
  // Algorithm names compare as DNS names.
  std::snprintf(key.alg, sizeof key.alg, "hmac-md5.sig-alg.reg.int.");
  EXPECT_GT(send_signed(q, key), 0);
  errno = 0;
  // 11 bytes is one short of the fixed 12-byte DNS header.
  EXPECT_EQ(res_nsendsigned(state_->get(), q.data(), 11, &key, answer_,
                            sizeof answer_),
            -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(res_nsendsigned(state_->get(), q.data(), static_cast<int>(q.size()),
                            nullptr, answer_, sizeof answer_),
            -1);
}

// The sockets of a state, as res_nsendsigned must leave them.
struct sockets_of {
  int stream;
  unsigned private_flags;
  std::uint16_t cache_count;
  std::vector<int> cached;

  // Copies all MAXNS slots, not just those within the count, so a change in an unused slot also
  // breaks equality.
  explicit sockets_of(const res_state* s)
      : stream(s->stream_socket),
        private_flags(s->private_flags),
        cache_count(s->server_cache.count),
        cached(s->server_cache.sockets, s->server_cache.sockets + MAXNS) {}
  bool operator==(const sockets_of&) const = default;
};

// F_GETFD fails on a closed descriptor and has no effect on an open one.
bool is_open(int fd) { return fd >= 0 && fcntl(fd, F_GETFD) >= 0; }

TEST_F(TsigKnot, CallersStateAndSocketsAreLeftAlone) {
  // The first pass keeps a datagram socket in the server cache, the second a stream socket.
  for (const unsigned long options : {RES_STAYOPEN, RES_STAYOPEN | RES_USEVC}) {
    SCOPED_TRACE(options);
    res_state* state = init({kTsigKnot, kFakeB, kFakeC});
    state->options |= options;
    const std::vector<unsigned char> q = query("www.example.test");
    // A plain query comes first so that the state already holds an open socket when the snapshot
    // is taken.
    ASSERT_GT(res_nsend(state, q.data(), static_cast<int>(q.size()), answer_,
                        sizeof answer_),
              0);
    const sockets_of before(state);
    const int open_before = open_descriptor_count();
    const int kept = options & RES_USEVC ? state->stream_socket
                                         : state->server_cache.sockets[0];
    ASSERT_TRUE(is_open(kept));

    const ns_tsig_key key = key_of(kKeys[1]);
    // Many rounds make even a small leak plain: one descriptor lost per call would raise the count
    // by 1000.
    for (int i = 0; i < 1000; ++i) {
      ASSERT_GT(send_signed(q, key), 0) << i;
    }
    EXPECT_EQ(sockets_of(state), before);
    EXPECT_EQ(state->nameserver_count, 3);
    EXPECT_TRUE(is_open(kept));
    EXPECT_EQ(open_descriptor_count(), open_before);
    // The caller's next query goes out on its own kept socket.
    ASSERT_GT(res_nsend(state, q.data(), static_cast<int>(q.size()), answer_,
                        sizeof answer_),
              0);
    EXPECT_EQ(sockets_of(state), before);
  }
}

}  // namespace
}  // namespace nsw::test
