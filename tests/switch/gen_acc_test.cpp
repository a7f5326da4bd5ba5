// The generic accessor and its maps, over fake sources A ("local"),
// B ("dns") and C ("irp").

#include <netdb.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include <nsw/resolver/resolv.h>
#include <nsw/switch/gen/gen_acc.h>
#include <nsw/switch/irs.h>
#include "tests/common/test_util.h"
#include "tests/switch/fake_source.h"

namespace nsw {
namespace {

using test::fake_calls;
using Calls = std::vector<std::string>;

// Gives each test its own ETC directory and fresh fake sources, and keeps LOCALDOMAIN and
// RES_OPTIONS of the surrounding environment out. The member order matters: etc_ must exist before
// etc_env_ takes its path, and the fakes, declared last, are removed first.
class GenAccTest : public ::testing::Test {
 protected:
  GenAccTest()
      : etc_env_("ETC", etc_.path().string()),
        localdomain_("LOCALDOMAIN", std::nullopt),
        res_options_("RES_OPTIONS", std::nullopt) {}

  // The generic accessor with `conf` as its "irs.conf" under ETC.
  std::unique_ptr<irs_acc> accessor(const std::string& conf) {
    // A second call in the same test overwrites the file of the first.
    etc_.write("irs.conf", conf);
    return irs_gen_acc("", nullptr);
  }
  // The calls logged since the last take.
  Calls take_calls() {
    // The swap leaves the log empty, so an expectation covers just the calls since the previous
    // take. Tests also call this and drop the result, to discard what their setup logged.
    Calls calls;
    calls.swap(fake_calls());
    return calls;
  }
  static std::string name_of(const hostent* entry) {
    return entry ? entry->h_name : "(null)";
  }

  test::TempDir etc_;
  test::ScopedEnv etc_env_;
  test::ScopedEnv localdomain_;
  test::ScopedEnv res_options_;
  test::FakeSources fakes_;
};

// B has no names, so the hosts lookup misses there and goes on to A, while services go straight to
// A.
TEST_F(GenAccTest, DefaultRulesAskTheDnsFirstForHostsAndOnlyFilesForServices) {
  fakes_.local().names = {"localhost"};
  auto acc = irs_gen_acc("", nullptr);  // no "irs.conf" under ETC
  ASSERT_NE(acc, nullptr);
  auto hosts = acc->ho_map();
  auto services = acc->sv_map();
  take_calls();
  EXPECT_EQ(name_of(hosts->byname("localhost")), "localhost");
  EXPECT_EQ(take_calls(),
            (Calls{"B.ho.byname localhost", "A.ho.byname localhost"}));
  EXPECT_EQ(services->byname("localhost", nullptr)->s_name,
            std::string("localhost"));
  EXPECT_EQ(take_calls(), Calls{"A.sv.byname localhost"});
  // One accessor per source serves all maps: A answers for hosts and services here but is built
  // once.
  EXPECT_EQ(fakes_.local().builds, 1);
  EXPECT_EQ(fakes_.dns().builds, 1);
  EXPECT_EQ(fakes_.irp().builds, 0);
}

// The dns rule has no source and is passed over, so the log shows A alone. An empty path and a
// path that does not exist both lead to the default rules.
TEST_F(GenAccTest, DefaultRulesWithoutADnsSourceAnswerFromTheFiles) {
  fakes_.without_builder(irs_source_dns);
  fakes_.local().names = {"localhost"};
  for (const char* conf_file : {"", "/nonexistent/irs.conf"}) {
    auto acc = irs_gen_acc("", conf_file);
    auto hosts = acc->ho_map();
    auto networks = acc->nw_map();
    take_calls();
    EXPECT_EQ(name_of(hosts->byname("localhost")), "localhost");
    ASSERT_NE(networks->byname("localhost", AF_INET), nullptr);
    EXPECT_EQ(take_calls(),
              (Calls{"A.ho.byname localhost", "A.nw.byname localhost"}));
  }
}

TEST_F(GenAccTest, RulesOfTheFileAreHonoured) {
  fakes_.local().names = {"gw"};
  fakes_.dns().names = {"www"};
  // Covers a CRLF line end and a tab between words. The last line runs past 3000 characters and
  // its tail must stay part of the comment: taken as a line of its own, it would give networks a
  // source.
  auto acc = accessor(
      "# hosts: the files, then the DNS\n"
      "hosts local continue\r\n"
      "hosts\tdns\n"
      "passwd irp\n"  // refused: irp is never built
      "group irp\n"   // refused
      "hosts nis\n"   // refused
      "services dns\n"
      "protocols unknown\n"
      "networks\n" +
      std::string(3000, '#') + " networks local\n");  // one long comment
  auto hosts = acc->ho_map();
  auto services = acc->sv_map();
  auto networks = acc->nw_map();
  take_calls();
  EXPECT_EQ(name_of(hosts->byname("www")), "www");
  EXPECT_EQ(take_calls(), (Calls{"A.ho.byname www", "B.ho.byname www"}));
  // A knows "gw" and B does not, so the null shows that services follow the dns rule of the file
  // and not the default.
  EXPECT_EQ(services->byname("gw", "tcp"), nullptr);
  EXPECT_EQ(take_calls(), Calls{"B.sv.byname gw"});
  // The networks line named no source, so the map has nothing to ask and no call is logged.
  EXPECT_EQ(networks->byname("gw", AF_INET), nullptr);
  EXPECT_EQ(take_calls(), Calls{});
  // Named in three rules, each source was built once.
  EXPECT_EQ(fakes_.local().builds, 1);
  EXPECT_EQ(fakes_.dns().builds, 1);
  EXPECT_EQ(fakes_.irp().builds, 0);
}

// Each rule goes at the end of its own map's list, however many rules the
// file has and however the maps' lines are interleaved.
TEST_F(GenAccTest, ManyInterleavedRulesKeepTheirOrderPerMap) {
  const char* const labels[] = {"A", "B", "C"};
  const char* const sources[] = {"local", "dns", "irp"};
  std::string conf;
  Calls hosts_expected;
  Calls networks_expected;
  for (int i = 0; i < 3000; ++i) {
    const int host_source = i % 3;
    // For i = 0 to 8 the hosts rules run A B C A B C A B C and the networks rules B B B C C C A A
    // A, so a rule filed under the wrong map would show.
    const int network_source = (i / 3 + 1) % 3;  // another order
    conf += std::string("hosts ") + sources[host_source] + " continue\n";
    conf += std::string("networks ") + sources[network_source] + " continue\n";
    hosts_expected.push_back(std::string(labels[host_source]) + ".ho.byname x");
    networks_expected.push_back(std::string(labels[network_source]) +
                                ".nw.byname x");
  }
  auto acc = accessor(conf);
  auto hosts = acc->ho_map();
  auto networks = acc->nw_map();
  take_calls();
  // No script has names and each rule continues, so one lookup walks all 3000 rules of its map and
  // the log gives their order.
  EXPECT_EQ(hosts->byname("x"), nullptr);
  EXPECT_EQ(take_calls(), hosts_expected);
  EXPECT_EQ(networks->byname("x", AF_INET), nullptr);
  EXPECT_EQ(take_calls(), networks_expected);
}

// A file that exists but is empty differs from a missing one: the default rules do not step in.
TEST_F(GenAccTest, AnEmptyFileLeavesEveryMapWithoutSources) {
  auto acc = accessor("");
  auto hosts = acc->ho_map();
  auto networks = acc->nw_map();
  auto protocols = acc->pr_map();
  auto netgroups = acc->ng_map();
  // Preset to success so that the check below passes only if the lookup itself sets h_errno,
  // although no source is there to do it.
  h_errno = NETDB_SUCCESS;
  EXPECT_EQ(hosts->byname("localhost"), nullptr);
  EXPECT_EQ(h_errno, HOST_NOT_FOUND);  // never a stale success
  h_errno = NETDB_SUCCESS;
  EXPECT_EQ(networks->byname("loopback", AF_INET), nullptr);
  EXPECT_EQ(h_errno, HOST_NOT_FOUND);
  EXPECT_EQ(hosts->next(), nullptr);
  EXPECT_EQ(protocols->byname("tcp"), nullptr);
  EXPECT_EQ(netgroups->test("g", "h", nullptr, nullptr), 0);
  EXPECT_EQ(fakes_.local().builds + fakes_.dns().builds, 0);
  // An unavailable map is reported as null plus an errno value, so errno has to be read before any
  // other call can change it.
  EXPECT_EQ(acc->gr_map(), nullptr);
  EXPECT_EQ(errno, irs_slot_empty);
}

// One row sets the options of the dns rule, the codes its miss leaves and whether the file knows
// "gw", then gives the expected outcome. The last field has a default, so a row names it only when
// the file's miss differs.
struct HostCase {
  const char* name;
  const char* dns_options;
  int dns_h_errno;
  int dns_errno;
  bool in_local;
  bool found;
  int h_errno_after;  // when not found
  bool local_asked;
  int local_h_errno = HOST_NOT_FOUND;  // what a miss of the file leaves
};

class HostErrors : public GenAccTest,
                   public ::testing::WithParamInterface<HostCase> {};

TEST_P(HostErrors, DecideWhetherTheNextSourceIsAsked) {
  const HostCase& c = GetParam();
  fakes_.dns().miss_h_errno = c.dns_h_errno;
  fakes_.dns().miss_errno = c.dns_errno;
  fakes_.local().miss_h_errno = c.local_h_errno;
  if (c.in_local) {
    fakes_.local().names = {"gw"};
  }
  // The options go at the end of the dns line; an empty string leaves a rule without "continue".
  // The local rule comes second, so whether A is logged tells if the walk went on.
  auto acc =
      accessor(std::string("hosts dns ") + c.dns_options + "\nhosts local\n");
  auto hosts = acc->ho_map();
  res_state shared{};
  hosts->res_set(&shared, nullptr);
  take_calls();
  const hostent* entry = hosts->byname("gw");
  EXPECT_EQ(entry != nullptr, c.found);
  if (!c.found) {
    EXPECT_EQ(h_errno, c.h_errno_after);
  }
  Calls expected{"B.ho.byname gw"};
  if (c.local_asked) {
    expected.push_back("A.ho.byname gw");
  }
  EXPECT_EQ(take_calls(), expected);
  res_nclose(&shared);
}

// Without "continue", HOST_NOT_FOUND from the DNS ends the walk even when the file has the name.
// TRY_AGAIN goes on only together with ECONNREFUSED; with ETIMEDOUT it stops. In "RefusedThenMiss"
// the file then says HOST_NOT_FOUND, yet the caller sees the earlier TRY_AGAIN. The 0 in rows that
// find the entry is not checked.
INSTANTIATE_TEST_SUITE_P(
    Table, HostErrors,
    ::testing::Values(HostCase{"ContinueFindsTheFile", "continue",
                               HOST_NOT_FOUND, 0, true, true, 0, true},
                      HostCase{"ContinueFindsNothing", "continue",
                               HOST_NOT_FOUND, 0, false, false, HOST_NOT_FOUND,
                               true},
                      HostCase{"TemporaryFailureIsKept", "continue", TRY_AGAIN,
                               0, false, false, TRY_AGAIN, true},
                      HostCase{"NoDataIsKept", "continue", NO_DATA, 0, false,
                               false, NO_DATA, true},
                      // Only a final HOST_NOT_FOUND gives way to an
                      // earlier temporary failure.
                      HostCase{"LaterNoDataIsKept", "continue", TRY_AGAIN, 0,
                               false, false, NO_DATA, true, NO_DATA},
                      HostCase{"NotFoundStops", "", HOST_NOT_FOUND, 0, true,
                               false, HOST_NOT_FOUND, false},
                      HostCase{"RefusedGoesOn", "", TRY_AGAIN, ECONNREFUSED,
                               true, true, 0, true},
                      HostCase{"RefusedThenMiss", "", TRY_AGAIN, ECONNREFUSED,
                               false, false, TRY_AGAIN, true},
                      HostCase{"TryAgainWithoutRefusalStops", "", TRY_AGAIN,
                               ETIMEDOUT, true, false, TRY_AGAIN, false}),
    [](const auto& row) { return std::string(row.param.name); });

// Unlike hosts, networks do not look at errno: TRY_AGAIN with ETIMEDOUT, which stops a hosts walk,
// still leads on to A here.
TEST_F(GenAccTest, NetworksGoOnAfterATemporaryFailureWhateverErrnoSays) {
  fakes_.local().names = {"loopback"};
  auto acc = accessor("networks dns\nnetworks local\n");
  auto networks = acc->nw_map();
  fakes_.dns().miss_h_errno = TRY_AGAIN;
  fakes_.dns().miss_errno = ETIMEDOUT;
  EXPECT_NE(networks->byname("loopback", AF_INET), nullptr);
  // A plain miss does stop the walk, as the dns rule has no "continue", although A knows the name.
  // The fake reads its script at each miss, so the same map can be used again.
  fakes_.dns().miss_h_errno = HOST_NOT_FOUND;
  take_calls();
  EXPECT_EQ(networks->byname("loopback", AF_INET), nullptr);
  EXPECT_EQ(take_calls(), Calls{"B.nw.byname loopback"});
  EXPECT_EQ(h_errno, HOST_NOT_FOUND);
}

// Only the second source knows "tcp". Protocols stop at the miss of the first and return null;
// services have "continue" there and find it.
TEST_F(GenAccTest, ProtocolsAndServicesStopAfterAMissUnlessContinue) {
  fakes_.dns().names = {"tcp"};
  auto acc = accessor(
      "protocols local\nprotocols dns\n"
      "services local continue\nservices dns\n");
  auto protocols = acc->pr_map();
  auto services = acc->sv_map();
  EXPECT_EQ(protocols->byname("tcp"), nullptr);
  EXPECT_NE(services->byname("tcp", nullptr), nullptr);
  take_calls();
  // The fake misses for any port, so the log shows the walk passing through both rules.
  EXPECT_EQ(services->byport(htons(7), "udp"), nullptr);
  EXPECT_EQ(take_calls(), (Calls{"A.sv.byport", "B.sv.byport"}));
}

TEST_F(GenAccTest, EnumerationRunsThroughSourcesThatContinue) {
  fakes_.local().names = {"a1", "a2"};
  fakes_.dns().names = {"b1"};
  fakes_.irp().names = {"c1"};
  // The walk passes from A to B because of "continue" and ends after B, whose rule lacks it, so
  // "c1" is not listed.
  auto acc = accessor("hosts local continue\nhosts dns\nhosts irp\n");
  auto hosts = acc->ho_map();
  std::vector<std::string> seen;
  hosts->rewind();
  while (const hostent* entry = hosts->next()) {
    seen.push_back(entry->h_name);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a1", "a2", "b1"}));
  // C must not be touched at all, neither rewound nor asked for an entry.
  for (const std::string& call : take_calls()) {
    EXPECT_EQ(call.find("C."), std::string::npos) << call;
  }
  // Rewinding after two entries starts again at the first source.
  hosts->rewind();
  EXPECT_EQ(name_of(hosts->next()), "a1");
  EXPECT_EQ(name_of(hosts->next()), "a2");
  hosts->rewind();
  EXPECT_EQ(name_of(hosts->next()), "a1");
}

// Covers two ways to have no source: the dns accessor fails to build, while the irp accessor
// exists but offers no networks map.
TEST_F(GenAccTest, RulesWithoutASourceArePassedOverEverywhere) {
  fakes_.local().names = {"a1"};
  fakes_.irp().names = {"c1"};
  fakes_.dns().build_fails = true;
  fakes_.irp().offers_networks = false;
  // The dns rule has no "continue": were it not passed over, it would end
  // every walk.
  auto acc = accessor(
      "hosts local continue\nhosts dns\nhosts irp\n"
      "networks dns\nnetworks irp\nnetworks local\n");
  auto hosts = acc->ho_map();
  auto networks = acc->nw_map();
  // A misses and continues, the dns rule is skipped, and C answers.
  EXPECT_EQ(name_of(hosts->byname("c1")), "c1");
  std::vector<std::string> seen;
  hosts->rewind();
  while (const hostent* entry = hosts->next()) {
    seen.push_back(entry->h_name);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a1", "c1"}));
  take_calls();
  networks->rewind();
  EXPECT_EQ(networks->next()->n_name, std::string("a1"));
  EXPECT_EQ(networks->byname("a1", AF_INET)->n_name, std::string("a1"));
  EXPECT_EQ(take_calls(),
            (Calls{"A.nw.rewind", "A.nw.next", "A.nw.byname a1"}));
  EXPECT_EQ(fakes_.dns().builds, 2);  // tried again at its second rule
}

// A test result of -1 is treated as a miss and not handed to the caller: without "continue" the
// walk ends at B with 0, and A's 1 is not reached.
TEST_F(GenAccTest, NetgroupMembershipCountsCannotAnswerAsNo) {
  auto acc = accessor("netgroup dns\nnetgroup local\n");
  auto netgroups = acc->ng_map();
  fakes_.dns().netgroup_test = -1;
  fakes_.local().netgroup_test = 1;
  EXPECT_EQ(netgroups->test("g", "h", nullptr, nullptr), 0);
  // The same scripts under a rule with "continue": B's -1 is passed and A's 1 is the answer.
  auto acc2 = accessor("netgroup dns continue\nnetgroup local\n");
  auto netgroups2 = acc2->ng_map();
  EXPECT_EQ(netgroups2->test("g", "h", nullptr, nullptr), 1);
  // With -1 from B and 0 from A the result is still 0, so the earlier -1 does not come through at
  // the end.
  fakes_.local().netgroup_test = 0;
  EXPECT_EQ(netgroups2->test("g", "h", nullptr, nullptr), 0);
}

// The map has to remember the group given to rewind, because it rewinds a later source only when
// the listing gets there.
TEST_F(GenAccTest, NetgroupListingFollowsTheRememberedGroup) {
  fakes_.local().names = {"a1"};
  fakes_.dns().names = {"b1"};
  auto acc = accessor("netgroup local continue\nnetgroup dns\n");
  auto netgroups = acc->ng_map();
  const char* host = nullptr;
  const char* user = nullptr;
  const char* domain = nullptr;
  take_calls();
  // No group named yet: the first source is asked, a later one is never
  // rewound without a name.
  EXPECT_EQ(netgroups->next(&host, &user, &domain), 1);
  // A's single name is used up. Although the rule says "continue", B is not asked, as there is no
  // group to rewind it with.
  EXPECT_EQ(netgroups->next(&host, &user, &domain), 0);
  EXPECT_EQ(take_calls(), (Calls{"A.ng.next", "A.ng.next"}));
  netgroups->rewind("staff");
  std::vector<std::string> members;
  while (netgroups->next(&host, &user, &domain) == 1) {
    // The string copy is needed: `host` points into the fake map's buffer, which the following
    // call overwrites.
    members.push_back(host);
  }
  EXPECT_EQ(members, (std::vector<std::string>{"a1", "b1"}));
  // B is rewound only after A's second next reports its end, and with the same group name. Each
  // source gets one next more than it has members.
  EXPECT_EQ(take_calls(),
            (Calls{"A.ng.rewind staff", "A.ng.next", "A.ng.next",
                   "B.ng.rewind staff", "B.ng.next", "B.ng.next"}));
}

TEST_F(GenAccTest, ResolverStateIsSharedWithEverySourceMap) {
  auto acc = accessor("hosts dns continue\nhosts local\nservices local\n");
  auto hosts = acc->ho_map();
  auto services = acc->sv_map();
  res_state shared{};
  hosts->res_set(&shared, nullptr);
  // The state reaches the source maps at once, before any lookup is made.
  EXPECT_EQ(fakes_.dns().host_resolver, &shared);
  EXPECT_EQ(fakes_.local().host_resolver, &shared);
  EXPECT_EQ(hosts->res_get(), &shared);
  services->res_set(&shared, nullptr);  // the fake's empty slot: passed over
  // The first lookup initialises the shared state from ETC.
  etc_.write("resolv2", "options ndots:4\n");
  // The options file was written after res_set, so ndots can be 4 only if the state is read in at
  // this lookup and not when it was installed.
  EXPECT_EQ(hosts->byname("x"), nullptr);
  EXPECT_TRUE(shared.options & RES_INIT);
  EXPECT_EQ(shared.ndots, 4u);
  EXPECT_EQ(shared.last_h_errno, HOST_NOT_FOUND);
  take_calls();
  // Passed on to the source maps in the order of the rules, B before A.
  hosts->minimize();
  EXPECT_EQ(take_calls(), (Calls{"B.ho.minimize", "A.ho.minimize"}));
  hosts.reset();  // close minimises too
  EXPECT_EQ(take_calls(), (Calls{"B.ho.minimize", "A.ho.minimize"}));
  res_nclose(&shared);
}

// With no res_set from outside, res_get supplies a state that belongs to the map, and the sources
// are given the same one.
TEST_F(GenAccTest, AMapsOwnResolverStateIsTakenBackWhenItCloses) {
  auto acc = accessor("hosts local\n");
  auto hosts = acc->ho_map();
  res_state* own = hosts->res_get();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(fakes_.local().host_resolver, own);
  // Closing the map ends its own state, so the sources must have the pointer cleared first or they
  // would keep a dangling one. The script is static and can still be read afterwards.
  hosts.reset();
  EXPECT_EQ(fakes_.local().host_resolver, nullptr);
}

}  // namespace
}  // namespace nsw
