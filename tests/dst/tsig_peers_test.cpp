// TSIG against other implementations: zone transfers from knotd checked
// message by message, scripted servers that sign too rarely, and kdig's
// signatures checked by ns_verify while kdig checks ours.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nsw/dnswire/ns_parse.h>
#include <nsw/dst/tsig.h>
#include <nsw/support/base64.h>
#include "tests/common/dns_packet.h"
#include "tests/common/fake_dns_server.h"
#include "tests/common/knot_server.h"
#include "tests/common/program_run.h"
#include "tests/dst/tsig_test_util.h"

namespace nsw::test {
namespace {

// Exchanges signed queries and zone transfers with knotd and kdig on loopback addresses, so that
// programs which do not share this TSIG code judge it. transfer() plays the client: it signs an
// AXFR request, starts a tsig_tcp_state from the request's MAC and passes the frames read by
// StreamClient to ns_verify_tcp in the order they arrive. signed_transfer() plays the server in a
// FakeDnsServer script and starts its own state from the same MAC, recovered by ns_verify. Scripts
// run on another thread.
constexpr const char* kKnot = "127.0.0.13";
constexpr const char* kFake = "127.0.0.14";
const std::string kMd5Secret = "transfer secret, md5";
const std::string kShaSecret = "transfer secret, sha256";
// The TXT data alone is 3000 * 150 = 450,000 bytes and a TCP message holds at most 65,535, so the
// transfer needs at least seven messages.
constexpr std::size_t kZoneRecords = 3000;

std::string base64(const std::string& secret) {
  char out[128];
  const int n = b64_ntop(reinterpret_cast<const unsigned char*>(secret.data()),
                         secret.size(), out, sizeof out);
  // A result of zero or less gives an empty string; without the check a negative one would turn
  // into a huge length.
  return std::string(out, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// A zone too big for one transfer message.
std::vector<KnotZone> transfer_zone() {
  std::string text =
      "$TTL 300\n@ SOA ns1 hostmaster 1 3600 600 86400 300\n@ NS ns1\n"
      "ns1 A 127.0.0.13\n";
  for (std::size_t i = 0; i < kZoneRecords; ++i) {
    text +=
        "r" + std::to_string(i) + " TXT \"" + std::string(150, 'z') + "\"\n";
  }
  return {{"xfr.test", text}};
}

class TsigPeers : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    knot_ = new KnotServer(
        kKnot, transfer_zone(),
        {{"md5.xfr.test.", "hmac-md5", base64(kMd5Secret)},
         {"sha256.xfr.test.", "hmac-sha256", base64(kShaSecret)}});
  }
  static void TearDownTestSuite() {
    delete knot_;
    knot_ = nullptr;
  }
  static KnotServer* knot_;
};

KnotServer* TsigPeers::knot_ = nullptr;

// A TCP connection to port 53 of `address`, reading whole frames.
class StreamClient {
 public:
  explicit StreamClient(const char* address) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // After five seconds without data recv fails and frame() returns nothing, so a stalled server
    // ends the transfer instead of hanging the test.
    timeval limit{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(53);
    inet_pton(AF_INET, address, &server.sin_addr);
    EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server),
              0);
  }
  ~StreamClient() { close(fd_); }
  StreamClient(const StreamClient&) = delete;
  StreamClient& operator=(const StreamClient&) = delete;

  void send(const unsigned char* msg, int length) {
    std::vector<unsigned char> frame = {static_cast<unsigned char>(length >> 8),
                                        static_cast<unsigned char>(length)};
    frame.insert(frame.end(), msg, msg + length);
    EXPECT_EQ(::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(frame.size()));
  }
  // The next frame, or nothing when the stream ended or stalled.
  std::optional<std::vector<unsigned char>> frame() {
    unsigned char prefix[2];
    if (!read(prefix, 2)) return std::nullopt;
    std::vector<unsigned char> message(
        static_cast<std::size_t>(prefix[0] << 8 | prefix[1]));
    if (!read(message.data(), message.size())) return std::nullopt;
    return message;
  }

 private:
  // TCP may hand over a message in pieces of any size, so recv is repeated until `length` bytes
  // are there. Zero from recv means the peer closed, a negative value an error or the time limit;
  // frame() then drops what was already read.
  bool read(unsigned char* out, std::size_t length) {
    while (length > 0) {
      const ssize_t n = recv(fd_, out, length, 0);
      if (n <= 0) return false;
      out += n;
      length -= static_cast<std::size_t>(n);
    }
    return true;
  }
  int fd_ = -1;
};

// The SOA records in a message's answer section.
int soa_count(const std::vector<unsigned char>& m, int length) {
  // `length` can be smaller than the vector: ns_verify_tcp cuts the TSIG record off by lowering
  // the length and leaves the vector's size alone. A message that does not parse gives -1.
  ns_msg handle{};
  if (ns_initparse(m.data(), length, &handle) != 0) return -1;
  int count = 0;
  ns_record rr{};
  for (unsigned i = 0; i < ns_msg_count(handle, ns_s_an); ++i) {
    if (ns_parserr(&handle, ns_s_an, static_cast<int>(i), &rr) == 0 &&
        rr.type == ns_t_soa) {
      ++count;
    }
  }
  return count;
}

// The result of ns_verify_tcp for each message of a transfer, and the
// records received.
struct transfer_result {
  // One entry per message checked, so its size doubles as the index of the next message; a refusal
  // can only be the last entry.
  std::vector<int> results;
  std::size_t records = 0;
  int signed_messages = 0;
};

// Asks `server` for the zone with a query signed by `key` and checks every
// message; `tamper` names a message whose 20th byte from its end changes.
transfer_result transfer(const char* server, dst_key_rec* key,
                         std::optional<std::size_t> tamper = std::nullopt) {
  signed_message request(make_query(0x7a7a, "xfr.test", ns_t_axfr));
  EXPECT_EQ(request.sign(key), 0);
  tsig_tcp_state state;
  // The first answer's MAC also covers the request's MAC, so the state must start from what sign()
  // left in `request`.
  EXPECT_EQ(ns_verify_tcp_init(key, request.mac, request.mac_length, &state),
            0);
  StreamClient client(server);
  client.send(request.data(), request.length);
  transfer_result out;
  int soas = 0;
  // A zone transfer opens and closes with the zone's SOA record, so the second one marks the end.
  // A refused message or a stream that stops ends the loop earlier.
  while (soas < 2) {
    std::optional<std::vector<unsigned char>> m = client.frame();
    if (!m) break;
    // With no other data, 6 bytes follow the MAC, so the 20th byte from the end is inside it: the
    // 3rd of 16 for HMAC-MD5, the 19th of 32 for HMAC-SHA256.
    if (tamper && *tamper == out.results.size()) {
      (*m)[m->size() - 20] ^= 0x01;
    }
    // The record has to be looked for first, since ns_verify_tcp removes it from a message that
    // passes.
    out.signed_messages +=
        ns_find_tsig(m->data(), m->data() + m->size()) != nullptr;
    int length = static_cast<int>(m->size());
    out.results.push_back(ns_verify_tcp(m->data(), &length, &state, 0));
    if (out.results.back() != 0) break;
    soas += soa_count(*m, length);
    out.records += dns_header::ancount(m->data());
  }
  return out;
}

TEST_F(TsigPeers, KnotTransfersVerifyMessageByMessage) {
  for (const auto& [name, alg, secret] :
       {std::tuple{"md5.xfr.test.", KEY_HMAC_MD5, &kMd5Secret},
        {"sha256.xfr.test.", KEY_HMAC_SHA256, &kShaSecret}}) {
    SCOPED_TRACE(name);
    const tsig_key_ptr key = make_tsig_key(name, alg, *secret);
    const transfer_result good = transfer(kKnot, key.get());
    // Message 1, changed below, must have one before and one after it, which takes three messages.
    ASSERT_GT(good.results.size(), 2U);
    EXPECT_EQ(good.results, std::vector<int>(good.results.size(), 0));
    EXPECT_EQ(good.signed_messages, static_cast<int>(good.results.size()));
    EXPECT_EQ(good.records, kZoneRecords + 4);  // SOA, NS, A ... SOA

    const transfer_result bad = transfer(kKnot, key.get(), 1);
    EXPECT_EQ(bad.results, (std::vector<int>{0, -16}));
  }
}

// Answers to a signed transfer request: `count` messages signed by
// ns_sign_tcp, each sent with its TSIG record when `keep_record` says so.
Reply signed_transfer(const DnsQuery& query, dst_key_rec* key, int count,
                      bool (*keep_record)(int index, int count)) {
  Reply reply;
  signed_message request(query.wire, 0);
  std::time_t when = 0;
  int mac_length = sizeof request.mac;
  if (ns_verify(request.data(), &request.length, key, nullptr, 0, request.mac,
                &mac_length, &when, 0) != 0) {
    return replies::rcode(query, ns_r_notauth);
  }
  tsig_tcp_state state;
  ns_sign_tcp_init(key, request.mac, mac_length, &state);
  for (int i = 0; i < count; ++i) {
    PacketBuilder builder = PacketBuilder::reply_to(query);
    // transfer() stops at the second SOA, so the first and last message carry one each. The 22
    // bytes are a minimal SOA: two root names of one byte and five 32-bit numbers.
    if (i == 0 || i + 1 == count) {
      builder.answer("xfr.test", ns_t_soa, Bytes(22, 0));
    } else {
      builder.answer_txt("r" + std::to_string(i) + ".xfr.test", "data");
    }
    const Bytes plain = builder.build();
    signed_message m(plain);
    ns_sign_tcp(m.data(), &m.length, static_cast<int>(m.buf.size()), 0, &state,
                i + 1 == count);
    reply.messages.push_back(keep_record(i, count) ? m.bytes() : plain);
  }
  return reply;
}

TEST_F(TsigPeers, ScriptedServersThatSignRarely) {
  const tsig_key_ptr key =
      make_tsig_key("sha256.xfr.test.", KEY_HMAC_SHA256, kShaSecret);
  // The server's own copy: the script runs on the server's thread.
  const tsig_key_ptr server_key =
      make_tsig_key("sha256.xfr.test.", KEY_HMAC_SHA256, kShaSecret);
  FakeDnsServer fake(kFake, [&](const ReceivedQuery& q) {
    return signed_transfer(q.query, server_key.get(), 250,
                           [](int, int) { return true; });
  });
  // Signed only at messages 1, 101, 201 and 250, as ns_sign_tcp does.
  const transfer_result sparse = transfer(kFake, key.get());
  EXPECT_EQ(sparse.results, std::vector<int>(250, 0));
  EXPECT_EQ(sparse.signed_messages, 4);
  // kdig, checking the same stream, agrees.
  const ProgramRun kdig = run_program(
      NSW_KDIG, {std::string("@") + kFake, "-y",
                 "hmac-sha256:sha256.xfr.test.:" + base64(kShaSecret),
                 "xfr.test", "AXFR", "+retry=0", "+time=2"});
  EXPECT_EQ(kdig.exit_status, 0) << kdig.err;
  EXPECT_NE(kdig.out.find("(250 messages, 250 records)"), std::string::npos)
      << kdig.out << kdig.err;
  EXPECT_EQ((kdig.out + kdig.err).find("WARNING"), std::string::npos)
      << kdig.out << kdig.err;

  // A first signed message, then 100 without a record: the hundredth in a
  // row is refused.
  fake.set_script([&](const ReceivedQuery& q) {
    // Index 0 and index 101 stay signed and 1 to 100 go out plain; index 100 is one that
    // ns_sign_tcp had signed.
    return signed_transfer(
        q.query, server_key.get(), 102,
        [](int i, int count) { return i == 0 || i + 1 == count; });
  });
  const transfer_result lax = transfer(kFake, key.get());
  // Entry 0 is the signed message, entries 1 to 99 are the unsigned ones still accepted and entry
  // 100 is the refusal. The signed last message is not read any more.
  std::vector<int> expected(101, 0);
  expected.back() = -10;
  EXPECT_EQ(lax.results, expected);
}

// kdig's command line for a query to the scripted server signed with `key`.
std::vector<std::string> kdig_args(const std::string& key) {
  // +retry=0 keeps kdig from repeating a query, so one run adds one entry to `verified` in the
  // test below.
  return {std::string("@") + kFake,
          "-y",
          key,
          "www.example.test",
          "A",
          "+retry=0",
          "+time=2",
          "+noall",
          "+answer"};
}

TEST_F(TsigPeers, KdigSignaturesVerifyAndOursVerifyInKdig) {
  for (const auto& [alg_name, alg] : {std::pair{"hmac-md5", KEY_HMAC_MD5},
                                      {"hmac-sha256", KEY_HMAC_SHA256}}) {
    SCOPED_TRACE(alg_name);
    const tsig_key_ptr key = make_tsig_key("kdig.tsig.test.", alg, kShaSecret);
    const tsig_key_ptr wrong =
        make_tsig_key("kdig.tsig.test.", alg, "another secret");
    // Guards `verified` and `answer_key`, which the server's thread uses while the test runs. They
    // are declared before `fake`, so they outlive its script.
    std::mutex mutex;
    std::vector<int> verified;
    dst_key_rec* answer_key = key.get();
    FakeDnsServer fake(kFake, [&](const ReceivedQuery& q) {
      std::lock_guard<std::mutex> lock(mutex);
      signed_message request(q.query.wire, 0);
      int mac_length = sizeof request.mac;
      verified.push_back(ns_verify(request.data(), &request.length, key.get(),
                                   nullptr, 0, request.mac, &mac_length,
                                   nullptr, 0));
      signed_message answer(PacketBuilder::reply_to(q.query)
                                .answer_a("www.example.test", "192.0.2.80")
                                .build());
      // The answer's MAC covers the request's, so kdig can accept it only if the script read the
      // right MAC from the query and signed with the shared key.
      answer.sign(answer_key, request.mac, mac_length);
      Reply reply;
      reply.messages.push_back(answer.bytes());
      return reply;
    });
    const std::string kdig_key =
        std::string(alg_name) + ":kdig.tsig.test.:" + base64(kShaSecret);
    const ProgramRun good = run_program(NSW_KDIG, kdig_args(kdig_key));
    EXPECT_EQ(good.exit_status, 0) << good.err;
    EXPECT_NE(good.out.find("192.0.2.80"), std::string::npos) << good.out;
    EXPECT_EQ(good.out.find("WARNING"), std::string::npos) << good.out;
    EXPECT_EQ(good.err.find("WARNING"), std::string::npos) << good.err;

    // kdig notices an answer signed with another secret.
    {
      // The lock must end with this block: the script takes the same mutex, and kdig would wait in
      // vain for an answer if it were still held below.
      std::lock_guard<std::mutex> lock(mutex);
      answer_key = wrong.get();
    }
    const ProgramRun bad = run_program(NSW_KDIG, kdig_args(kdig_key));
    EXPECT_NE((bad.out + bad.err).find("failed to verify"), std::string::npos)
        << bad.out << bad.err;
    std::lock_guard<std::mutex> lock(mutex);
    // One entry per kdig run. The second is 0 as well because answer_key affects the answer, while
    // requests are still checked with `key`.
    EXPECT_EQ(verified, (std::vector<int>{0, 0}));
  }
}

}  // namespace
}  // namespace nsw::test
