// Updates applied by knotd: additions, deletions of a record, a record set
// and a name, every prerequisite both satisfied and not, a list spanning
// two zones on two servers, a zone that takes only signed updates, and a
// list sent again after it failed halfway. Every change is checked by
// asking knotd afterwards; the zone search is checked against its zones.
#include <arpa/inet.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <nsw/addrtext/inet.h>
#include <nsw/dnswire/ns_parse.h>
#include <nsw/dnswire/ns_print.h>
#include <nsw/resolver/update/res_update.h>
#include "tests/common/knot_server.h"
#include "tests/resolver/resolver_test_util.h"
#include "tests/resolver/update/update_test_util.h"

namespace nsw::test {
namespace {

constexpr const char* kKeyName = "update.key.test.";
constexpr const char* kKeySecret = "c2VjcmV0IG9mIHRoZSB1cGRhdGUga2V5IQ==";

std::string zone_text(const std::string& server) {
  return "$TTL 300\n"
         "@ SOA ns1 hostmaster 1 3600 600 86400 300\n"
         "@ NS ns1\n"
         "ns1 A " +
         server + "\n";
}

KnotZone dyn_zone() {
  return {"dyn.test",
          zone_text(kUpdateKnotA) +
              "multi A 192.0.2.20\n"
              "multi A 192.0.2.21\n"
              "sets A 192.0.2.30\n"
              "sets TXT \"stays\"\n"
              "gone A 192.0.2.40\n"
              "gone TXT \"bye\"\n"
              "present A 192.0.2.50\n",
          "*"};
}

// other.test lives on server B; server A holds a copy for look-ups, whose
// servers' address is B's.
KnotZone other_zone(bool updatable) {
  return {"other.test", zone_text(kUpdateKnotB), updatable ? "*" : ""};
}

KnotKey update_key() { return {kKeyName, "hmac-sha256", kKeySecret}; }

class KnotUpdate : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_a_ =
        new KnotServer(kUpdateKnotA,
                       {dyn_zone(),
                        {"keyed.test", zone_text(kUpdateKnotA), kKeyName},
                        other_zone(false)},
                       {update_key()});
  }
  static void TearDownTestSuite() {
    delete server_a_;
    server_a_ = nullptr;
  }

  KnotUpdate()
      : state_(resolv2_for({kUpdateKnotA}, "options timeout:1 attempts:1\n")) {
    secret_ = std::string("secret of the update key!");
    std::strcpy(key_.name, kKeyName);
    std::strcpy(key_.alg, "hmac-sha256");
    key_.data = reinterpret_cast<const unsigned char*>(secret_.data());
    key_.len = static_cast<int>(secret_.size());
  }

  // The data of the answers to a question to `server`, as text; empty
  // when the name or the data does not exist.
  std::vector<std::string> lookup(const char* server, const char* name,
                                  int type) {
    ConfiguredState asker(resolv2_for({server}, "options timeout:1\n"));
    unsigned char answer[4096];
    const int n =
        res_nquery(asker.get(), name, ns_c_in, type, answer, sizeof answer);
    std::vector<std::string> out;
    ns_msg msg;
    if (n <= 0 || ns_initparse(answer, n, &msg) < 0) return out;
    for (unsigned i = 0; i < ns_msg_count(msg, ns_s_an); ++i) {
      ns_record rr;
      char text[1024];
      if (ns_parserr(&msg, ns_s_an, static_cast<int>(i), &rr) == 0 &&
          ns_sprintrdata(answer, static_cast<std::size_t>(n), rr.name,
                         static_cast<ns_type>(rr.type), rr.rdata, rr.rdlength,
                         nullptr, text, sizeof text) >= 0) {
        out.push_back(text);
      }
    }
    return out;
  }
  std::vector<std::string> lookup(const char* name, int type) {
    return lookup(kUpdateKnotA, name, type);
  }
  int send(RecordList& list, const ns_tsig_key* key = nullptr) {
    return res_nupdate(state_.get(), list.first(), key);
  }
  // No record of `list` is left on a zone list.
  static void expect_unlinked(const RecordList& list) {
    for (const record_ptr& r : list.records()) {
      EXPECT_FALSE(upd_linked(r->group_link));
    }
  }
  // The state still has its one server, as it was before the send.
  void expect_servers_kept(const sockaddr_in& servers_before) {
    EXPECT_EQ(state_->nameserver_count, 1);
    EXPECT_EQ(std::memcmp(&state_->nameservers[0], &servers_before,
                          sizeof servers_before),
              0);
  }

  static KnotServer* server_a_;
  ConfiguredState state_;
  std::string secret_;
  ns_tsig_key key_{};
};

KnotServer* KnotUpdate::server_a_ = nullptr;

using Texts = std::vector<std::string>;

TEST_F(KnotUpdate, AddsRecords) {
  RecordList list(RecordList::Links::caller);
  list.add(ns_s_ud, "new.dyn.test", ns_t_a, upd_add, "192.0.2.60", 600);
  list.add(ns_s_ud, "new.dyn.test", ns_t_txt, upd_add, "\"a b\" c");
  list.add(ns_s_ud, "new.dyn.test", ns_t_mx, upd_add, "10 mail.dyn.test.");
  EXPECT_EQ(send(list), 1);
  EXPECT_EQ(lookup("new.dyn.test", ns_t_a), Texts{"192.0.2.60"});
  EXPECT_EQ(lookup("new.dyn.test", ns_t_txt), Texts{"\"a b\" \"c\""});
  EXPECT_EQ(lookup("new.dyn.test", ns_t_mx), Texts{"10 mail.dyn.test."});
  // Every record is off its zone list again.
  expect_unlinked(list);
}

TEST_F(KnotUpdate, DeletesARecordASetAndAName) {
  RecordList list(RecordList::Links::caller);
  list.add(ns_s_ud, "multi.dyn.test", ns_t_a, upd_delete, "192.0.2.20");
  list.add(ns_s_ud, "sets.dyn.test", ns_t_a, upd_delete);
  list.add(ns_s_ud, "gone.dyn.test", ns_t_any, upd_delete);
  EXPECT_EQ(send(list), 1);
  EXPECT_EQ(lookup("multi.dyn.test", ns_t_a), Texts{"192.0.2.21"});
  EXPECT_EQ(lookup("sets.dyn.test", ns_t_a), Texts{});
  EXPECT_EQ(lookup("sets.dyn.test", ns_t_txt), Texts{"\"stays\""});
  EXPECT_EQ(lookup("gone.dyn.test", ns_t_a), Texts{});
  EXPECT_EQ(lookup("gone.dyn.test", ns_t_txt), Texts{});
}

// Each prerequisite, satisfied and not: a marker record is added only when
// it holds.
TEST_F(KnotUpdate, EveryPrerequisite) {
  struct Row {
    const char* owner;
    int type;
    int operation;
    const char* data;
    bool holds;
  };
  const Row rows[] = {
      {"present.dyn.test", ns_t_any, upd_yxdomain, "", true},
      {"absent.dyn.test", ns_t_any, upd_yxdomain, "", false},
      {"absent.dyn.test", ns_t_any, upd_nxdomain, "", true},
      {"present.dyn.test", ns_t_any, upd_nxdomain, "", false},
      {"present.dyn.test", ns_t_a, upd_yxrrset, "", true},
      {"present.dyn.test", ns_t_txt, upd_yxrrset, "", false},
      {"present.dyn.test", ns_t_a, upd_yxrrset, "192.0.2.50", true},
      {"present.dyn.test", ns_t_a, upd_yxrrset, "192.0.2.51", false},
      {"present.dyn.test", ns_t_txt, upd_nxrrset, "", true},
      {"present.dyn.test", ns_t_a, upd_nxrrset, "", false},
  };
  int marker = 0;
  for (const Row& row : rows) {
    const std::string name = "marker" + std::to_string(marker++) + ".dyn.test";
    SCOPED_TRACE(std::string(row.owner) + " op " +
                 std::to_string(row.operation) + " type " +
                 std::to_string(row.type) + " '" + row.data + "'");
    RecordList list(RecordList::Links::caller);
    list.add(ns_s_pr, row.owner, row.type, row.operation, row.data);
    list.add(ns_s_ud, name.c_str(), ns_t_a, upd_add, "192.0.2.99");
    EXPECT_EQ(send(list), row.holds ? 1 : 0);
    EXPECT_EQ(lookup(name.c_str(), ns_t_a),
              row.holds ? Texts{"192.0.2.99"} : Texts{});
  }
}

// Each zone's records go to that zone's servers: other.test's to server
// B, which its NS and glue name, never to server A, which was asked.
TEST_F(KnotUpdate, ListSpanningTwoZones) {
  KnotServer server_b(kUpdateKnotB, {other_zone(true)});
  RecordList list(RecordList::Links::caller);
  list.add(ns_s_ud, "two.dyn.test", ns_t_a, upd_add, "192.0.2.71");
  list.add(ns_s_ud, "two.other.test", ns_t_a, upd_add, "192.0.2.72");
  list.add(ns_s_ud, "three.dyn.test", ns_t_a, upd_add, "192.0.2.73");
  EXPECT_EQ(send(list), 2);
  EXPECT_EQ(lookup("two.dyn.test", ns_t_a), Texts{"192.0.2.71"});
  EXPECT_EQ(lookup("three.dyn.test", ns_t_a), Texts{"192.0.2.73"});
  EXPECT_EQ(lookup(kUpdateKnotB, "two.other.test", ns_t_a),
            Texts{"192.0.2.72"});
  EXPECT_EQ(lookup(kUpdateKnotA, "two.other.test", ns_t_a), Texts{});
}

// The second zone's server is down the first time; once it is up the
// same list goes out again, whole.
TEST_F(KnotUpdate, ListSentAgainAfterAFailure) {
  RecordList list(RecordList::Links::caller);
  list.add(ns_s_ud, "again.dyn.test", ns_t_a, upd_add, "192.0.2.81");
  list.add(ns_s_ud, "again.other.test", ns_t_a, upd_add, "192.0.2.82");
  const sockaddr_in servers_before = state_->nameservers[0];
  EXPECT_EQ(send(list), 1);
  expect_servers_kept(servers_before);
  expect_unlinked(list);
  KnotServer server_b(kUpdateKnotB, {other_zone(true)});
  EXPECT_EQ(send(list), 2);
  EXPECT_EQ(lookup(kUpdateKnotB, "again.other.test", ns_t_a),
            Texts{"192.0.2.82"});
  EXPECT_EQ(lookup("again.dyn.test", ns_t_a), Texts{"192.0.2.81"});
}

// The second zone's message cannot be built (its data is no address): the
// first zone's update stands, the count says so, and nothing is left
// changed on the state or the records.
TEST_F(KnotUpdate, MessageThatCannotBeBuiltStopsTheSubmission) {
  RecordList list(RecordList::Links::caller);
  list.add(ns_s_ud, "built.dyn.test", ns_t_a, upd_add, "192.0.2.85");
  list.add(ns_s_ud, "unbuilt.other.test", ns_t_a, upd_add, "not-an-address");
  const sockaddr_in servers_before = state_->nameservers[0];
  EXPECT_EQ(send(list), 1);
  EXPECT_EQ(lookup("built.dyn.test", ns_t_a), Texts{"192.0.2.85"});
  expect_servers_kept(servers_before);
  expect_unlinked(list);
}

TEST_F(KnotUpdate, KeyedZoneTakesOnlySignedUpdates) {
  RecordList list(RecordList::Links::caller);
  list.add(ns_s_ud, "signed.keyed.test", ns_t_a, upd_add, "192.0.2.90");
  EXPECT_EQ(send(list), 0);
  EXPECT_EQ(lookup("signed.keyed.test", ns_t_a), Texts{});
  EXPECT_EQ(send(list, &key_), 1);
  EXPECT_EQ(lookup("signed.keyed.test", ns_t_a), Texts{"192.0.2.90"});
}

// The unsigned update's answer is NOTAUTH.
TEST_F(KnotUpdate, UnsignedUpdateIsNotAuthorised) {
  RecordList list;
  list.zone("keyed.test");
  list.add(ns_s_ud, "plain.keyed.test", ns_t_a, upd_add, "192.0.2.91");
  unsigned char message[512];
  const int n =
      res_nmkupdate(state_.get(), list.first(), message, sizeof message);
  ASSERT_GT(n, 0);
  unsigned char answer[512];
  ASSERT_GE(res_nsend(state_.get(), message, n, answer, sizeof answer), 12);
  EXPECT_EQ(dns_header::rcode(answer), static_cast<unsigned>(ns_r_notauth));
}

// With RES_DEBUG the submission says what it did, on standard error.
TEST_F(KnotUpdate, DebugLines) {
  state_->options |= RES_DEBUG;
  RecordList list(RecordList::Links::caller);
  list.add(ns_s_ud, "traced.dyn.test", ns_t_a, upd_add, "192.0.2.96");
  std::string trace;
  {
    CapturedStdout out;  // the transport's own lines
    CapturedStderr err;
    EXPECT_EQ(send(list), 1);
    trace = err.take();
    out.take();
  }
  EXPECT_NE(trace.find(";; res_nupdate: res_mkupdate -> 49\n"),
            std::string::npos)
      << trace;
  RecordList nowhere(RecordList::Links::caller);
  nowhere.add(ns_s_ud, "host.nowhere.invalid", ns_t_a, upd_add, "192.0.2.97");
  {
    CapturedStdout out;
    CapturedStderr err;
    EXPECT_EQ(send(nowhere), 0);
    trace = err.take();
    out.take();
  }
  EXPECT_NE(trace.find(";; res_nupdate: res_findzonecut failed (-1)\n"),
            std::string::npos)
      << trace;
}

// The classic calls initialise `_res` and work on it.
TEST_F(KnotUpdate, ClassicCallsOnTheDefaultState) {
  TempDir etc;
  etc.write("resolv2", resolv2_for({kUpdateKnotA}));
  const ScopedEnv etc_env("ETC", etc.path().string());
  res_nclose(&_res);
  _res = res_state{};
  RecordList list(RecordList::Links::caller);
  list.add(ns_s_ud, "classic.dyn.test", ns_t_a, upd_add, "192.0.2.95");
  EXPECT_EQ(res_update(list.first()), 1);
  EXPECT_TRUE(_res.options & RES_INIT);
  EXPECT_EQ(lookup("classic.dyn.test", ns_t_a), Texts{"192.0.2.95"});
  RecordList built;
  built.zone("dyn.test");
  unsigned char message[512];
  EXPECT_GT(res_mkupdate(built.first(), message, sizeof message), 0);
  EXPECT_EQ(dns_header::id(message), _res.id);
  res_nclose(&_res);
  _res = res_state{};
}

TEST_F(KnotUpdate, ZoneSearchAtUnderAndAboveTheZone) {
  struct Row {
    const char* name;
    int result;
    const char* zone;
  } const rows[] = {
      {"dyn.test", 1, "dyn.test"},       {"dyn.test.", 1, "dyn.test"},
      {"host.dyn.test", 1, "dyn.test"},  {"a.b.c.dyn.test", 1, "dyn.test"},
      {"x.other.test", 1, "other.test"}, {"test", -1, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    char zone[NS_MAXDNAME] = "";
    in_addr addrs[3];
    EXPECT_EQ(res_findzonecut(state_.get(), row.name, ns_c_in, RES_EXHAUSTIVE,
                              zone, sizeof zone, addrs, 3),
              row.result);
    if (row.result < 0) {
      EXPECT_EQ(errno, EDESTADDRREQ);
      continue;
    }
    EXPECT_STREQ(zone, row.zone);
    char text[INET_ADDRSTRLEN];
    nsw::inet_ntop(AF_INET, &addrs[0], text, sizeof text);
    EXPECT_STREQ(text, std::string(row.zone) == "other.test" ? kUpdateKnotB
                                                             : kUpdateKnotA);
  }
}

}  // namespace
}  // namespace nsw::test
