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

#include <nsw/dnswire/internal/wire_reader.h>
#include <nsw/dnswire/internal/wire_writer.h>
#include <nsw/dst/detail/digest_steps.h>
#include <nsw/dst/dst.h>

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
// The number of the next `len` bytes of DNS KEY data; null without memory,
// or (the reader's failure set) when they are not all there.
bn_ptr dst_s_read_number(detail::wire_reader& in, std::size_t len);
// Writes `number` big-endian in `width` bytes, zero-padded in front; false
// (the writer's failure set) when they do not fit or the number is longer.
bool dst_s_put_number(detail::wire_writer& out, const BIGNUM* number,
                      std::size_t width);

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
inline constexpr std::size_t kMaxFileNumbers = 8;

// The provider's to_file_fmt: the lines of `fields`, in order, each the
// base64 of the number's big-endian bytes. The text length, or -1 when the
// key has no such number or the text does not fit in `size` bytes.
int dst_s_pkey_to_file(const dst_key_rec* key,
                       std::span<const file_number> fields, char* out,
                       int size);

// Checks the numbers read from a private key file, in the order of their
// fields: the key's size in bits, or -1 to refuse them.
using file_numbers_check = int (*)(std::span<const bn_ptr> numbers);

// The provider's from_file_fmt: reads every field (at most
// kMaxFileNumbers, each number at most `max_bytes` long), checks them and
// makes the key pair of libcrypto's `type`. 0, or -1 when a field is
// missing, is not base64, is too long or is refused.
int dst_s_pkey_from_file(dst_key_rec* key, const char* type,
                         std::string_view text,
                         std::span<const file_number> fields,
                         std::size_t max_bytes, file_numbers_check check);

// The init and update steps of signing or verifying with `md`; see
// dst_s_digest_steps. -1 for a key without material.
enum class pkey_use { sign, verify };
int dst_s_pkey_steps(int mode, pkey_use use, const dst_key_rec* key,
                     const EVP_MD* md, void** context,
                     const unsigned char* data, int len, md_ctx_ptr* final_ctx);

// The provider operations that do not depend on the algorithm.
int dst_s_pkey_compare(const dst_key_rec* a, const dst_key_rec* b);
void* dst_s_pkey_destroy(void* material);

}  // namespace nsw
