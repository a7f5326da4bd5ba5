// HMAC-MD5 key material and the one-shot digest that the semi-random
// generator uses.
#pragma once

#include <cstddef>

namespace nsw {

inline constexpr std::size_t kHmacBlock = 64;
inline constexpr std::size_t kMd5Length = 16;

struct hmac_pads {
  unsigned char inner[kHmacBlock];  // key XOR 0x36
  unsigned char outer[kHmacBlock];  // key XOR 0x5C
};

// Fills the pads from a key, which is hashed first when longer than a
// block. The key length that the pads hold (16 for a hashed key), or -1
// when hashing fails.
int dst_s_hmac_pads(hmac_pads* pads, const unsigned char* key, std::size_t len);

// The MAC of `data` under `pads` into out[16]; false when libcrypto fails.
bool dst_s_hmac_md5(const hmac_pads& pads, const unsigned char* data,
                    std::size_t len, unsigned char* out);

}  // namespace nsw
