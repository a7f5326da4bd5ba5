// What the toolkit's own sources share: the registry, key records, the key
// directory and the providers' registration.
#pragma once

#include <cstddef>
#include <cstdint>

#include <nsw/dst/dst.h>

namespace nsw {

// The provider of `alg`, or null when it has none.
const dst_func* dst_s_provider(int alg);
void dst_s_register(int alg, const dst_func* ops);

// A record without material for a supported algorithm, with its own copy of
// `name`; null for a null name, an unknown algorithm or no memory.
dst_key_rec* dst_s_make_key(const char* name, int alg, std::uint32_t flags,
                            int proto, int size);
// Bytes of the key's DNS KEY header: 6 with extended flags, else 4.
int dst_s_dnskey_header_size(const dst_key_rec* key);
// The tag of the key's DNS KEY data; 0 when the provider cannot produce it.
std::uint16_t dst_s_key_id(const dst_key_rec* key);

// The key directory with its final "/", or "" for the current directory.
const char* dst_s_key_path();

void dst_hmac_init();
void dst_rsa_init();
void dst_dsa_init();

// The MAC length of an HMAC algorithm, else -1; its name in private key
// files ("HMAC" for HMAC-MD5, "HMAC_SHA256"), else null.
int dst_s_hmac_size(int alg);
const char* dst_s_hmac_name(int alg);

// Clears a buffer that held secrets when the scope ends, on every path.
class scoped_cleanse {
 public:
  scoped_cleanse(void* data, std::size_t size) : data_(data), size_(size) {}
  ~scoped_cleanse();
  scoped_cleanse(const scoped_cleanse&) = delete;
  scoped_cleanse& operator=(const scoped_cleanse&) = delete;

 private:
  void* data_;
  std::size_t size_;
};

}  // namespace nsw
