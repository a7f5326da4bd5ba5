// The zone search against a scripted server, for the steps a real server
// never needs: glue missing from the SOA and NS answers, duplicate glue,
// server failures and refusals, a search that climbs to the root, answers
// that contradict themselves; and the debug lines of whole searches.
#include <arpa/inet.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nsw/addrtext/inet.h>
#include <nsw/dnswire/nameser.h>
#include <nsw/resolver/update/res_update.h>
#include "tests/common/fake_dns_server.h"
#include "tests/resolver/resolver_test_util.h"
#include "tests/resolver/update/update_test_util.h"

namespace nsw::test {
namespace {

Bytes soa_data(const std::string& mname) {
  Bytes data = wire_name(mname);
  const Bytes rname = wire_name("hostmaster.zone.test");
  data.insert(data.end(), rname.begin(), rname.end());
  for (int i = 0; i < 5; ++i) data.insert(data.end(), {0, 0, 0, 1});
  return data;
}

std::string text_of(const in_addr& a) {
  char text[INET_ADDRSTRLEN];
  nsw::inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

// An answer with zone.test's SOA, its one server ns1 in the authority
// section and `addresses` glue addresses for it (192.0.2.1 on).
PacketBuilder soa_with_glue(const DnsQuery& q, int addresses) {
  PacketBuilder b = PacketBuilder::reply_to(q);
  b.answer("zone.test", ns_t_soa, soa_data("ns1.zone.test"))
      .section(2)
      .answer("zone.test", ns_t_ns, wire_name("ns1.zone.test"))
      .section(3);
  for (int i = 1; i <= addresses; ++i) {
    b.answer_a("ns1.zone.test", "192.0.2." + std::to_string(i));
  }
  return b;
}

using Answer = std::function<PacketBuilder(const DnsQuery&)>;

// A server whose answers are chosen by "name/type" (type as a number);
// anything else gets NXDOMAIN with no records.
class ZoneSearch : public DescriptorCheckedTest {
 protected:
  ZoneSearch()
      : server_(kUpdateFake,
                [this](const ReceivedQuery& q) { return reply(q); }),
        state_(resolv2_for({kUpdateFake}, "options timeout:1 attempts:1\n")) {}

  void on(const std::string& name, int type, Answer answer) {
    const std::lock_guard lock(mutex_);
    answers_[name + "/" + std::to_string(type)] = std::move(answer);
  }
  // What res_findzonecut returns, with its addresses as text.
  int find(const char* name, int options, int capacity = 3,
           std::size_t zsize = NS_MAXDNAME) {
    std::vector<in_addr> addrs(static_cast<std::size_t>(capacity));
    zone_.assign(zsize, '\0');
    const int n = res_findzonecut(state_.get(), name, ns_c_in, options,
                                  zone_.data(), zsize, addrs.data(), capacity);
    error_ = errno;
    found_.clear();
    for (int i = 0; i < n; ++i) {
      found_.push_back(text_of(addrs[static_cast<std::size_t>(i)]));
    }
    return n;
  }
  std::vector<std::string> asked() const {
    std::vector<std::string> out;
    for (const ReceivedQuery& q : server_.queries()) {
      out.push_back(q.query.name() + "/" +
                    std::to_string(q.query.questions.at(0).type));
    }
    return out;
  }
  void release() override { server_.set_script({}); }

  // zone.test: ns1 (the primary master) and ns2. The SOA comes in the
  // authority section of a no-data answer, without glue.
  void standard_zone() {
    on("host.zone.test", ns_t_soa, [](const DnsQuery& q) {
      return PacketBuilder::reply_to(q).section(2).answer(
          "zone.test", ns_t_soa, soa_data("ns1.zone.test"));
    });
    on("zone.test", ns_t_ns, [](const DnsQuery& q) {
      return PacketBuilder::reply_to(q)
          .answer("zone.test", ns_t_ns, wire_name("ns2.zone.test"))
          .answer("zone.test", ns_t_ns, wire_name("ns1.zone.test"))
          .section(3)
          .answer_a("ns2.zone.test", "192.0.2.2");
    });
    on("ns1.zone.test", ns_t_a, [](const DnsQuery& q) {
      return PacketBuilder::reply_to(q)
          .answer_a("ns1.zone.test", "192.0.2.1")
          .answer_a("ns1.zone.test", "192.0.2.1")  // twice
          .answer_a("ns1.zone.test", "192.0.2.11");
    });
  }

  std::string zone() const { return zone_.c_str(); }

  FakeDnsServer server_;
  ConfiguredState state_;
  std::vector<std::string> found_;
  int error_ = 0;

 private:
  Reply reply(const ReceivedQuery& received) {
    const DnsQuery& q = received.query;
    Answer answer;
    {
      const std::lock_guard lock(mutex_);
      const auto it = answers_.find(q.name() + "/" +
                                    std::to_string(q.questions.at(0).type));
      if (it != answers_.end()) answer = it->second;
    }
    Reply r;
    r.messages.push_back(answer ? answer(q).build()
                                : PacketBuilder::reply_to(q).rcode(3).build());
    return r;
  }

  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::string zone_;
};

TEST_F(ZoneSearch, ExhaustiveSearchTraced) {
  standard_zone();
  state_->options |= RES_DEBUG;
  CapturedStdout out;  // the transport's own lines
  CapturedStderr err;
  EXPECT_EQ(find("host.zone.test", RES_EXHAUSTIVE), 3);
  const std::string trace = err.take();
  out.take();
  EXPECT_EQ(zone(), "zone.test");
  // The primary master's addresses first, its duplicate dropped.
  EXPECT_EQ(found_,
            (std::vector<std::string>{"192.0.2.1", "192.0.2.11", "192.0.2.2"}));
  EXPECT_EQ(trace,
            ";; res_findzonecut: START dname='host.zone.test' class=IN, "
            "zsize=1025, naddrs=3\n"
            ";; res_findzonecut: get the soa, and see if it has enough glue\n"
            ";; res_findzonecut: get the ns rrset and see if it has enough "
            "glue\n"
            ";; res_findzonecut: get the missing glue and see if it's finally "
            "enough\n"
            ";; res_findzonecut: add_addrs: 2\n"
            ";; res_findzonecut: add_addrs: 1\n"
            ";; res_findzonecut: satisfy(ns1.zone.test): 3\n"
            ";; res_findzonecut: FINISH n=3 (OK)\n");
  EXPECT_EQ(asked(),
            (std::vector<std::string>{"host.zone.test/6", "zone.test/2",
                                      "ns1.zone.test/1"}));
}

// Without the exhaustive option each step stops the search once it has
// an address: here the NS answer's glue.
TEST_F(ZoneSearch, StopsAtTheFirstAddress) {
  standard_zone();
  state_->options |= RES_DEBUG;
  CapturedStdout out;
  CapturedStderr err;
  EXPECT_EQ(find("host.zone.test", 0), 1);
  const std::string trace = err.take();
  out.take();
  EXPECT_EQ(found_, std::vector<std::string>{"192.0.2.2"});
  EXPECT_NE(trace.find(";; res_findzonecut: satisfy(ns1.zone.test): 0\n"
                       ";; res_findzonecut: get the ns rrset"),
            std::string::npos)
      << trace;
  EXPECT_NE(trace.find(";; res_findzonecut: add_addrs: 0\n"
                       ";; res_findzonecut: add_addrs: 1\n"
                       ";; res_findzonecut: satisfy(ns1.zone.test): 1\n"
                       ";; res_findzonecut: FINISH n=1 (OK)\n"),
            std::string::npos)
      << trace;
  EXPECT_EQ(asked().size(), 2u);
}

// Glue in the SOA answer itself is enough without the exhaustive option.
TEST_F(ZoneSearch, GlueWithTheSoa) {
  on("zone.test", ns_t_soa,
     [](const DnsQuery& q) { return soa_with_glue(q, 1); });
  EXPECT_EQ(find("zone.test", 0), 1);
  EXPECT_EQ(asked(), std::vector<std::string>{"zone.test/6"});
}

// A server with five addresses fills a capacity of three.
TEST_F(ZoneSearch, CapacityLimitsTheCount) {
  on("zone.test", ns_t_soa,
     [](const DnsQuery& q) { return soa_with_glue(q, 5); });
  EXPECT_EQ(find("zone.test", 0), 3);
  EXPECT_EQ(found_.back(), "192.0.2.3");
}

TEST_F(ZoneSearch, RefusedMovesUpServerFailureStops) {
  on("host.zone.test", ns_t_soa,
     [](const DnsQuery& q) { return PacketBuilder::reply_to(q).rcode(5); });
  on("zone.test", ns_t_soa,
     [](const DnsQuery& q) { return soa_with_glue(q, 1); });
  EXPECT_EQ(find("host.zone.test", 0), 1);
  EXPECT_EQ(zone(), "zone.test");
  server_.clear();
  // A server failure ends the search where it is: the parent's servers
  // never hear of the name.
  on("host.zone.test", ns_t_soa,
     [](const DnsQuery& q) { return PacketBuilder::reply_to(q).rcode(2); });
  EXPECT_EQ(find("host.zone.test", 0), -1);
  EXPECT_EQ(error_, EPROTOTYPE);
  EXPECT_EQ(asked(), std::vector<std::string>{"host.zone.test/6"});
}

TEST_F(ZoneSearch, ClimbsToTheRoot) {
  state_->options |= RES_DEBUG;
  CapturedStdout out;
  CapturedStderr err;
  EXPECT_EQ(find("a.b.test", 0), -1);
  const std::string trace = err.take();
  out.take();
  EXPECT_EQ(error_, EDESTADDRREQ);
  EXPECT_EQ(asked(), (std::vector<std::string>{"a.b.test/6", "b.test/6",
                                               "test/6", "/6"}));
  EXPECT_NE(trace.find(";; res_findzonecut: get_soa: out of labels\n"
                       ";; res_findzonecut: FINISH n=-1 (" +
                       std::string(std::strerror(EDESTADDRREQ)) + ")\n"),
            std::string::npos)
      << trace;
}

// A backslash keeps the dot after it inside its label: "a\\.b" is one
// label, and the next name up is the zone. (The scripted answers cannot
// write such a label: the first one is built here.)
TEST(ZoneSearchNames, EscapedDotStaysInItsLabel) {
  std::vector<std::string> asked;
  std::mutex mutex;
  FakeDnsServer server(kUpdateFake, [&](const ReceivedQuery& r) {
    const std::lock_guard lock(mutex);
    asked.push_back(r.query.name());
    Reply reply;
    if (r.query.name() == "zone.test") {
      reply.messages.push_back(soa_with_glue(r.query, 1).build());
    } else {  // NXDOMAIN for the one label "a.b" under zone.test
      MessageBuilder m;
      m.header(r.query.id, 0x8183, 1, 0, 0, 0).u8(3).bytes({'a', '.', 'b'});
      reply.messages.push_back(
          m.name("zone.test").u16(ns_t_soa).u16(ns_c_in).wire());
    }
    return reply;
  });
  ConfiguredState state(
      resolv2_for({kUpdateFake}, "options timeout:1 attempts:1\n"));
  char zone[NS_MAXDNAME] = "";
  in_addr addrs[3];
  EXPECT_EQ(res_findzonecut(state.get(), "a\\.b.zone.test", ns_c_in, 0, zone,
                            sizeof zone, addrs, 3),
            1);
  EXPECT_STREQ(zone, "zone.test");
  const std::lock_guard lock(mutex);
  EXPECT_EQ(asked, (std::vector<std::string>{"a.b.zone.test", "zone.test"}));
}

TEST_F(ZoneSearch, ContradictoryAnswers) {
  // An SOA in the authority section for the very name asked.
  on("zone.test", ns_t_soa, [](const DnsQuery& q) {
    return PacketBuilder::reply_to(q).section(2).answer(
        "zone.test", ns_t_soa, soa_data("ns1.zone.test"));
  });
  EXPECT_EQ(find("zone.test", 0), -1);
  EXPECT_EQ(error_, EPROTOTYPE);
  // An SOA in the answer section for a name below the one asked.
  on("other.test", ns_t_soa, [](const DnsQuery& q) {
    return PacketBuilder::reply_to(q).answer("x.other.test", ns_t_soa,
                                             soa_data("ns1.other.test"));
  });
  EXPECT_EQ(find("other.test", 0), -1);
  EXPECT_EQ(error_, EPROTOTYPE);
}

TEST_F(ZoneSearch, AliasMovesUpAndSmallZoneBuffer) {
  on("www.zone.test", ns_t_soa, [](const DnsQuery& q) {
    return PacketBuilder::reply_to(q).answer("www.zone.test", ns_t_cname,
                                             wire_name("web.zone.test"));
  });
  on("zone.test", ns_t_soa, [](const DnsQuery& q) {
    return PacketBuilder::reply_to(q).answer("zone.test", ns_t_soa,
                                             soa_data("ns1.zone.test"));
  });
  state_->options |= RES_DEBUG;
  CapturedStdout out;
  CapturedStderr err;
  EXPECT_EQ(find("www.zone.test", RES_EXHAUSTIVE, 3, 9), -1);
  const std::string trace = err.take();
  out.take();
  EXPECT_EQ(error_, EMSGSIZE);
  EXPECT_NE(trace.find("get_soa: CNAME or DNAME found\n"), std::string::npos);
  EXPECT_NE(trace.find("get_soa: zname(9) too small (10)\n"), std::string::npos)
      << trace;
}

// The search adds its flags to the caller's print flags, which keep their
// effect during it (the query line of 0x1000), and come back on every
// path, the options' debug bit untouched.
TEST_F(ZoneSearch, PrintFlagsRestored) {
  standard_zone();
  const unsigned long flags = RES_PRF_QUERY | RES_PRF_QUES;
  state_->print_flags = flags;
  CapturedStdout out;
  EXPECT_EQ(find("host.zone.test", RES_EXHAUSTIVE), 3);
  EXPECT_EQ(state_->print_flags, flags);
  EXPECT_EQ(find("a.b.test", 0), -1);
  EXPECT_EQ(state_->print_flags, flags);
  const std::string text = out.take();
  EXPECT_EQ(text.rfind(";; res_send()\n", 0), 0u) << text;
  EXPECT_NE(text.find(";;\thost.zone.test, type = SOA, class = IN\n"),
            std::string::npos)
      << text;
}

// A server without any address is dropped; a zone whose servers have none
// gives 0.
TEST_F(ZoneSearch, ServersWithoutAddresses) {
  on("zone.test", ns_t_soa, [](const DnsQuery& q) {
    return PacketBuilder::reply_to(q)
        .answer("zone.test", ns_t_soa, soa_data("ns1.zone.test"))
        .section(2)
        .answer("zone.test", ns_t_ns, wire_name("ns1.zone.test"));
  });
  on("zone.test", ns_t_ns, [](const DnsQuery& q) {
    return PacketBuilder::reply_to(q).answer("zone.test", ns_t_ns,
                                             wire_name("ns1.zone.test"));
  });
  state_->options |= RES_DEBUG;
  CapturedStdout out;
  CapturedStderr err;
  EXPECT_EQ(find("zone.test", 0), 0);
  const std::string trace = err.take();
  out.take();
  EXPECT_NE(trace.find("get_glue: removing empty 'ns1.zone.test' NS\n"
                       ";; res_findzonecut: satisfy(ns1.zone.test): 0\n"
                       ";; res_findzonecut: FINISH n=0 (OK)\n"),
            std::string::npos)
      << trace;
}

}  // namespace
}  // namespace nsw::test
