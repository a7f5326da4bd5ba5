// The lookup state's lifecycle, over fake sources.

#include <netdb.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <nsw/resolver/resolv.h>
#include <nsw/switch/irs.h>
#include <nsw/switch/netdb.h>
#include "tests/common/lookup_environment.h"
#include "tests/common/memcluster_count.h"
#include "tests/common/test_util.h"
#include "tests/switch/fake_source.h"

namespace nsw {
namespace {

class NetDataTest : public ::testing::Test {
 protected:
  test::FakeSources fakes_;
  test::LookupEnvironment lookups_;  // gone before the fakes are
};

TEST_F(NetDataTest, HErrnoLocationBuildsTheStateAroundUnderscoreRes) {
  lookups_.write("resolv2", "options ndots:2\n");
  EXPECT_EQ(h_errno_location(), &_res.last_h_errno);
  EXPECT_TRUE(_res.options & RES_INIT);
  EXPECT_EQ(_res.ndots, 2u);
  EXPECT_EQ(current_res_state(), &_res);
  net_data* state = net_data_init(nullptr);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->resolver, &_res);
  EXPECT_EQ(net_data_init(nullptr), state);
  // The default rules built both sources, once.
  EXPECT_EQ(fakes_.local().builds, 1);
  EXPECT_EQ(fakes_.dns().builds, 1);
}

TEST_F(NetDataTest, IrsDestroyEndsTheStateAndTheNextOneRereadsTheRules) {
  irs_destroy();  // nothing to destroy
  ASSERT_NE(net_data_init(nullptr), nullptr);
  lookups_.write("irs.conf", "hosts irp\n");
  EXPECT_EQ(fakes_.irp().builds, 0);
  irs_destroy();
  net_data* state = net_data_init(nullptr);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(fakes_.irp().builds, 1);
  EXPECT_EQ(fakes_.local().builds, 1);
}

TEST_F(NetDataTest, OptionsOfAnInitialisedResAreKept) {
  res_init();
  _res.options |= RES_USE_INET6 | RES_DEBUG;
  _res.options &= ~RES_RECURSE;
  net_data* state = net_data_create("/nonexistent/irs.conf");
  ASSERT_NE(state, nullptr);
  // Checks both directions: the two bits set by hand survive and the one cleared by hand does not
  // come back.
  EXPECT_EQ(_res.options & (RES_USE_INET6 | RES_DEBUG | RES_RECURSE),
            RES_USE_INET6 | RES_DEBUG);
  net_data_destroy(state);
  EXPECT_TRUE(_res.options & RES_INIT);  // _res was only lent
}

TEST_F(NetDataTest, DestroyReturnsEveryPieceAndBlock) {
  const unsigned long before = test::memcluster_pieces_in_use();
  net_data* state = net_data_create(nullptr);
  ASSERT_NE(state, nullptr);
  state->maps.make_missing(*state->accessor);
  // a state of the map's own, released with it
  state->maps.get<irs_map_hosts>()->res_get();
  state->host_scratch.reset(std::malloc(64));
  state->network_scratch.reset(std::malloc(64));
  EXPECT_GT(test::memcluster_pieces_in_use(), before);
  net_data_destroy(state);  // LeakSanitizer checks the malloc blocks
  EXPECT_EQ(test::memcluster_pieces_in_use(), before);
}

TEST_F(NetDataTest, MinimizeClosesOnlyTheResolverSockets) {
  net_data* state = net_data_init(nullptr);
  ASSERT_NE(state, nullptr);
  state->maps.make<irs_map_hosts>(*state->accessor);
  test::fake_calls().clear();
  const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
  _res.stream_socket = socket;
  net_data_minimize(state);
  EXPECT_EQ(_res.stream_socket, -1);
  EXPECT_TRUE(test::fake_calls().empty());  // no map was minimised
}

// reload rereads the rules and the resolver configuration into the same
// state: the old maps and their last entries go, the resolver is
// initialised afresh and its sockets closed; the classic calls then answer
// by the new rules.
TEST_F(NetDataTest, ReloadRereadsTheRulesAndTheResolverConfiguration) {
  lookups_.write("irs.conf", "hosts local\n");
  lookups_.write("resolv2", "options ndots:2\n");
  fakes_.local().names = {"old.example"};
  fakes_.irp().names = {"new.example"};
  nsw::sethostent(1);  // the last entry would otherwise answer again
  ASSERT_NE(nsw::gethostbyname("old.example"), nullptr);
  net_data* state = net_data_init(nullptr);
  ASSERT_NE(state->last_host, nullptr);
  EXPECT_EQ(_res.ndots, 2u);
  _res.options |= RES_DEBUG;  // by hand: gives way to the files
  const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
  _res.stream_socket = socket;

  lookups_.write("irs.conf", "hosts irp\n");
  lookups_.write("resolv2", "options ndots:3\n");
  EXPECT_EQ(nsw::gethostbyname("new.example"), nullptr);  // not read yet
  EXPECT_EQ(reload(), 0);
  EXPECT_EQ(net_data_init(nullptr), state);
  EXPECT_EQ(state->maps.get<irs_map_hosts>(), nullptr);
  EXPECT_EQ(state->last_host, nullptr);
  EXPECT_EQ(state->resolver, &_res);
  EXPECT_EQ(_res.ndots, 3u);
  EXPECT_FALSE(_res.options & RES_DEBUG);
  EXPECT_EQ(_res.stream_socket, -1);
  EXPECT_EQ(fakes_.irp().builds, 1);
  test::fake_calls().clear();
  const hostent* entry = nsw::gethostbyname("new.example");
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->h_name, "new.example");
  EXPECT_EQ(fakes_.irp().host_resolver, &_res);
  EXPECT_EQ(nsw::gethostbyname("old.example"), nullptr);
  nsw::sethostent(0);
}

// A state made with a rules file of its own rereads that file.
TEST_F(NetDataTest, ReloadOfAnExplicitStateRereadsItsOwnFile) {
  test::TempDir other;
  const std::string rules = other.write("rules", "hosts irp\n").string();
  net_data* state = net_data_create(rules.c_str());
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(fakes_.irp().builds, 1);
  EXPECT_EQ(net_data_reload(state), 0);
  EXPECT_EQ(fakes_.irp().builds, 2);
  EXPECT_EQ(fakes_.local().builds, 0);

  net_data_destroy(state);

  errno = 0;
  EXPECT_EQ(net_data_reload(nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
}

}  // namespace
}  // namespace nsw
