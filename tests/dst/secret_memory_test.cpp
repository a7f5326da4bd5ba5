// Secret memory: its pages are left out of core dumps and cleared before
// they go back, and HMAC keys keep their pads there.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nsw/dst/detail/secret_memory.h>
#include <nsw/dst/dst.h>
#include "tests/dst/dst_test_util.h"

namespace nsw::test {
namespace {

using key_ptr = std::unique_ptr<dst_key_rec, key_deleter>;

// The VmFlags of the mapping of /proc/self/smaps that holds `at`; empty
// when none does.
std::string mapping_flags(const void* at) {
  const auto address = reinterpret_cast<std::uintptr_t>(at);
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    char dash = 0;
    std::istringstream fields(line);
    // Tells the "start-end" line of a mapping from the attribute lines under it. A name such as
    // "AnonHugePages:" begins with a hex digit, but no dash follows it, so it is not taken for a
    // range.
    if (fields >> std::hex >> start >> dash >> end && dash == '-') {
      // The end address is exclusive, so an address on the border belongs to the next mapping.
      inside = address >= start && address < end;
    } else if (inside && line.starts_with("VmFlags:")) {
      // Skips the eight characters of "VmFlags:" and adds a space, so that a flag can be searched
      // for with a space on both sides even when it is the last.
      return line.substr(8) + " ";
    }
  }
  return "";
}

// The kernel shows "dd" for mappings that are to be left out of core dumps.
bool left_out_of_dumps(const void* at) {
  return mapping_flags(at).find(" dd ") != std::string::npos;
}

// mincore fails on a page that is not mapped, so its return value answers the question and the
// residency byte is ignored. It wants an aligned start: with 4096-byte pages, 0x12345 is rounded
// down to 0x12000.
bool mapped(const void* at) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(at) / page * page;
  unsigned char resident = 0;
  return mincore(reinterpret_cast<void*>(start), 1, &resident) == 0;
}

// Pages from the system, but what each release leaves in them is kept.
std::vector<unsigned char>& released() {
  static std::vector<unsigned char> bytes;
  return bytes;
}
void keep_and_unmap(void* pages, std::size_t bytes) {
  const auto* first = static_cast<const unsigned char*>(pages);
  // The copy has to come before the unmapping, after which the pages cannot be read. Each release
  // replaces the bytes of the last one.
  released().assign(first, first + bytes);
  detail::system_secret_pages().unmap(pages, bytes);
}
const detail::secret_pages watched = {detail::system_secret_pages().map,
                                      keep_and_unmap};

TEST(SecretMemory, PagesAreLeftOutOfDumpsAndClearedOnRelease) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  EXPECT_FALSE(left_out_of_dumps(&page));  // the check tells them apart
  // One byte, exactly one page, and a size that needs a part of a fourth page.
  for (const std::size_t size : {std::size_t{1}, page, 3 * page + 5}) {
    SCOPED_TRACE(size);
    auto* block =
        static_cast<unsigned char*>(detail::secret_alloc(size, watched));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(
        std::all_of(block, block + size, [](auto b) { return b == 0; }));
    // Fresh pages are zero already, so without this fill the check after the release would prove
    // nothing.
    std::fill(block, block + size, 0xA5);
    EXPECT_TRUE(left_out_of_dumps(block));
    EXPECT_TRUE(left_out_of_dumps(block + size - 1));
    detail::secret_free(block);
    EXPECT_FALSE(mapped(block));
    // Every byte of the pages, the block's own and the rest, was cleared.
    EXPECT_GE(released().size(), size);
    EXPECT_EQ(released().size() % page, 0U);
    EXPECT_TRUE(std::all_of(released().begin(), released().end(),
                            [](auto b) { return b == 0; }));
  }
}

TEST(SecretMemory, BytesMoveWithTheirOwner) {
  detail::secret_bytes a(100);
  ASSERT_FALSE(a.empty());
  const unsigned char* where = a.data();
  detail::secret_bytes b(std::move(a));
  // The move passes on the same pages and leaves the source empty, so no second copy of the secret
  // exists.
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(b.data(), where);
  EXPECT_EQ(b.size(), 100U);
  // Assigning over b has to release the pages it held, which the address saved in where shows.
  b = detail::secret_bytes(10);
  EXPECT_FALSE(mapped(where));
  EXPECT_TRUE(left_out_of_dumps(b.data()));
}

TEST(SecretMemory, HmacPadsAreSecret) {
  const bytes secret(16, 0x0B);
  for (const int alg : {KEY_HMAC_MD5, KEY_HMAC_SHA256, KEY_HMAC_SHA512}) {
    for (const char* how : {"from data", "generated", "read back"}) {
      SCOPED_TRACE(testing::Message() << alg << " " << how);
      key_ptr key(
          how[0] == 'g'
              ? dst_generate_key("pads.example.", 128, 0, 0x0200, 3, alg)
              : dst_buffer_to_key("pads.example.", alg, 0x0200, 3,
                                  secret.data(),
                                  static_cast<int>(secret.size())));
      ASSERT_NE(key, nullptr);
      // "read back" starts from the key built from data, then replaces it with one loaded from its
      // files.
      if (how[0] == 'r') {
        ASSERT_GT(dst_write_key(key.get(), DST_PUBLIC | DST_PRIVATE), 0);
        // The new key is read before reset frees the old one, so key->name is still valid as an
        // argument.
        key.reset(
            dst_read_key(key->name, key->id, alg, DST_PUBLIC | DST_PRIVATE));
        ASSERT_NE(key, nullptr);
      }
      const auto* material = static_cast<const unsigned char*>(key->material);
      EXPECT_TRUE(left_out_of_dumps(material));
      if (alg == KEY_HMAC_MD5) {
        // Both pads: the inner at the start, the outer 64 bytes on.
        EXPECT_TRUE(left_out_of_dumps(material + 127));
      }
      // material is now just an address to look up and must not be read through.
      key.reset();
      EXPECT_FALSE(mapped(material));
    }
  }
}

}  // namespace
}  // namespace nsw::test
