#include <arpa/inet.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <tuple>

#include <nsw/addrtext/inet.h>
#include <nsw/resolver/resolv.h>
#include <nsw/switch/internal/irs_sources.h>
#include <nsw/switch/internal/res_holder.h>
#include <nsw/switch/irs.h>
#include <nsw/switch/netdb.h>
#include "tests/common/lookup_environment.h"
#include "tests/common/own_netns.h"
#include "tests/common/test_util.h"

namespace nsw {
namespace {

TEST(MapV4v6Address, RewritesInPlace) {
  unsigned char buffer[16] = {10, 1, 2, 3};
  map_v4v6_address(buffer, buffer);
  char text[64];
  ASSERT_NE(nsw::inet_ntop(AF_INET6, buffer, text, sizeof text), nullptr);
  EXPECT_STREQ(text, "::ffff:10.1.2.3");
}

// A source that offers nothing: every empty slot says so.
class EmptySource final : public irs_acc {};
class BareHosts final : public irs_ho {
 public:
  hostent* byname(const char*) noexcept override { return nullptr; }
  hostent* byname2(const char*, int) noexcept override { return nullptr; }
  hostent* byaddr(const void*, int, int) noexcept override { return nullptr; }
  hostent* next() noexcept override { return nullptr; }
  void rewind() noexcept override {}
  void minimize() noexcept override {}
};

TEST(EmptySlots, ReturnNullWithSlotEmptyErrno) {
  EmptySource source;
  BareHosts hosts;
  const std::function<bool()> empty_slots[] = {
      [&] { return source.ho_map() == nullptr; },
      [&] { return source.ng_map() == nullptr; },
      [&] { return source.gr_map() == nullptr; },
      [&] { return source.res_get() == nullptr; },
      [&] { return hosts.res_get() == nullptr; },
  };
  for (const auto& call : empty_slots) {
    // Cleared before each call, or the value left by the previous slot would satisfy the check.
    errno = 0;
    EXPECT_TRUE(call());
    EXPECT_EQ(errno, irs_slot_empty);
  }
  hosts.res_set(nullptr, nullptr);  // passed over, nothing to release
}

TEST(ResHolder, OwnsOnlyWhatCameWithAReleaseFunction) {
  test::TempDir etc;
  test::ScopedEnv etc_env("ETC", etc.path().string());
  etc.write("resolv2", "options ndots:3\n");
  res_holder holder;
  res_state* made = holder.get_initialised();
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->options & RES_INIT);
  EXPECT_EQ(made->ndots, 3u);
  // Freeing here would leave the holder with a dangling pointer.
  holder.set(made, std::free);  // the same state again: kept, not released
  EXPECT_EQ(holder.get_or_make(), made);
  // Starts zeroed; get_initialised fills it in place, hence RES_INIT below.
  res_state borrowed{};
  holder.set(&borrowed, nullptr);  // releases `made` (ASan checks it)
  EXPECT_EQ(holder.get_initialised(), &borrowed);
  holder.release();  // only forgotten
  EXPECT_EQ(holder.get(), nullptr);
  EXPECT_TRUE(borrowed.options & RES_INIT);
  res_nclose(&borrowed);
}

// With AI_ADDRCONFIG, a literal of a family no interface that is up has
// an address of is not found: "v4 <outcome> v6 <outcome>", each "found"
// or the error.
std::string addrconfig_outcomes() {
  std::string text;
  for (const auto& [label, literal, af] :
       {std::tuple{"v4", "127.0.0.1", AF_INET},
        std::tuple{"v6", "::1", AF_INET6}}) {
    int error = 0;
    hostent* entry = getipnodebyname(literal, af, AI_ADDRCONFIG, &error);
    text += std::string(text.empty() ? "" : " ") + label + " " +
            (entry != nullptr ? "found" : std::to_string(error));
    freehostent(entry);
  }
  return text;
}

// Loopback down and bare, then up with 127.0.0.1 and ::1, then down
// again: it keeps 127.0.0.1, but an interface that is down counts for
// nothing.
TEST(InterfaceProbe, OnlyInterfacesThatAreUpCount) {
  test::LookupEnvironment lookups;
  lookups.write("irs.conf", "hosts local\n");
  const auto outcomes = test::in_network_namespace_of_its_own([] {
    std::string text = addrconfig_outcomes();
    text += " | " + (test::set_loopback_up(true) ? addrconfig_outcomes() : "?");
    text +=
        " | " + (test::set_loopback_up(false) ? addrconfig_outcomes() : "?");
    return text;
  });
  if (!outcomes) {
    GTEST_SKIP() << "no network namespace of its own can be made";
  }
  const std::string missing = std::to_string(HOST_NOT_FOUND);
  EXPECT_EQ(*outcomes, "v4 " + missing + " v6 " + missing +
                           " | v4 found v6 found | v4 " + missing + " v6 " +
                           missing);
}

}  // namespace
}  // namespace nsw
