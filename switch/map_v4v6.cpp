#include <cstring>

#include <nsw/switch/irs.h>

namespace nsw {

void map_v4v6_address(const void* src, void* dst) noexcept {
  // Read the four bytes first: src and dst may be the same buffer.
  unsigned char v4[4];
  std::memcpy(v4, src, sizeof v4);
  auto* out = static_cast<unsigned char*>(dst);
  std::memset(out, 0, 10);
  out[10] = 0xff;
  out[11] = 0xff;
  std::memcpy(out + 12, v4, sizeof v4);
}

}  // namespace nsw
