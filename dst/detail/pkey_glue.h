// What the RSA and DSA providers share over libcrypto's EVP interfaces:
// owners of libcrypto objects, numbers of keys, the labelled numbers of
// private key files, and the sign and verify steps.
#pragma once

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "dst/detail/digest_steps.h"
#include "dst/dst.h"

namespace nsw {

struct pkey_deleter {
  void operator()(EVP_PKEY* pkey) const { EVP_PKEY_free(pkey); }
};
using pkey_ptr = std::unique_ptr<EVP_PKEY, pkey_deleter>;

struct pkey_ctx_deleter {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using pkey_ctx_ptr = std::unique_ptr<EVP_PKEY_CTX, pkey_ctx_deleter>;

// Numbers are cleared when released: many of them are private.
struct bn_deleter {
  void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
};
using bn_ptr = std::unique_ptr<BIGNUM, bn_deleter>;

inline EVP_PKEY* pkey_of(const dst_key_rec* key) {
  return static_cast<EVP_PKEY*>(key->material);
}

// The number `param` (an OSSL_PKEY_PARAM_* name) of a key, or null.
bn_ptr dst_s_key_number(const EVP_PKEY* pkey, const char* param);
// A number from big-endian bytes, kept in secure memory; null without
// memory.
bn_ptr dst_s_number(const unsigned char* bytes, std::size_t len);

struct key_number {
  const char* param;
  const BIGNUM* value;
};
// A key of libcrypto's `type` ("RSA", "DSA") made of `numbers`, with
// `selection` EVP_PKEY_PUBLIC_KEY or EVP_PKEY_KEYPAIR; null on failure.
pkey_ptr dst_s_key_from_numbers(const char* type, int selection,
                                std::span<const key_number> numbers);

// Replaces the key's material by `pkey` and sets its size to `size` bits.
void dst_s_set_pkey(dst_key_rec* key, pkey_ptr pkey, int size);

// One labelled number of a private key file.
struct file_number {
  std::string_view label;
  const char* param;
};
// The lines of `fields`, in order, each the base64 of the number's
// big-endian bytes: the text length, or -1 when a number is missing or the
// text does not fit in `size` bytes.
int dst_s_numbers_to_file(const EVP_PKEY* pkey,
                          std::span<const file_number> fields, char* out,
                          int size);
// The number of each field into numbers[i]; false when one is missing, is
// not base64, or is longer than `max_bytes`.
bool dst_s_numbers_from_file(std::string_view text,
                             std::span<const file_number> fields,
                             std::size_t max_bytes, bn_ptr* numbers);

// The init and update steps of signing and verifying with `md`; see
// dst_s_digest_steps.
int dst_s_pkey_sign_steps(int mode, const dst_key_rec* key, const EVP_MD* md,
                          void** context, const unsigned char* data, int len,
                          md_ctx_ptr* final_ctx);
int dst_s_pkey_verify_steps(int mode, const dst_key_rec* key, const EVP_MD* md,
                            void** context, const unsigned char* data, int len,
                            md_ctx_ptr* final_ctx);

// The provider operations that do not depend on the algorithm.
int dst_s_pkey_compare(const dst_key_rec* a, const dst_key_rec* b);
void* dst_s_pkey_destroy(void* material);

}  // namespace nsw
