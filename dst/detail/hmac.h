// HMAC key material as the HMAC provider keeps it, and the one-shot MAC
// that the semi-random generator uses.
#pragma once

#include <cstddef>

namespace nsw {

// One digest of the provider: its libcrypto name, block and MAC length.
struct hmac_kind;

inline constexpr std::size_t kHmacMaxBlock = 128;
// The longest MAC of any kind (HMAC-SHA512).
inline constexpr std::size_t kHmacMaxMac = 64;
// HMAC-MD5's block and MAC length.
inline constexpr std::size_t kMd5Block = 64;
inline constexpr std::size_t kMd5Length = 16;

// The digest's kind and its two pads: the key, zero-filled to the largest
// block, XORed with 0x36 and with 0x5C. Kept in secret memory.
struct hmac_key {
  const hmac_kind* kind;
  unsigned char inner[kHmacMaxBlock];
  unsigned char outer[kHmacMaxBlock];
};

// Fills `key` for the HMAC algorithm `alg` from `bytes`, which are hashed
// first when longer than the digest's block. The key length the pads hold
// (the MAC length for a hashed key), or -1 for an algorithm that is no
// HMAC one or when hashing fails.
int dst_s_hmac_key(hmac_key* key, int alg, const unsigned char* bytes,
                   std::size_t len);

// The MAC of `data` under `key` into out[the kind's MAC length]; false when
// libcrypto fails.
bool dst_s_hmac(const hmac_key& key, const unsigned char* data, std::size_t len,
                unsigned char* out);

}  // namespace nsw
