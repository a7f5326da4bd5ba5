#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include <nsw/addrtext/inet.h>
#include <nsw/resolver/resolv.h>
#include <nsw/switch/detail/res_holder.h>
#include <nsw/switch/irs.h>
#include <nsw/switch/irs_sources.h>
#include <nsw/switch/netdb.h>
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
  holder.set(made, std::free);  // the same state again: kept, not released
  EXPECT_EQ(holder.get_or_make(), made);
  res_state borrowed{};
  holder.set(&borrowed, nullptr);  // releases `made` (ASan checks it)
  EXPECT_EQ(holder.get_initialised(), &borrowed);
  holder.release();  // only forgotten
  EXPECT_EQ(holder.get(), nullptr);
  EXPECT_TRUE(borrowed.options & RES_INIT);
  res_nclose(&borrowed);
}

}  // namespace
}  // namespace nsw
