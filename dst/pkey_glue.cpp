/*
 * Connects toolkit key records to the OpenSSL EVP_PKEY held in their `material` field. Key numbers
 * arrive from private key text or wire bytes, become BIGNUMs, and are assembled by
 * dst_s_key_from_numbers into a key that dst_s_set_pkey hands to the record. The reverse path
 * takes numbers out of the key with dst_s_key_number and writes them as text fields or fixed-width
 * wire bytes. Signing and verifying share dst_s_digest_steps, which is given the start and absorb
 * functions for the direction wanted.
 */
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/params.h>

#include <algorithm>
#include <array>

#include <nsw/dst/detail/dst_internal.h>
#include <nsw/dst/detail/key_text.h>
#include <nsw/dst/detail/pkey_glue.h>

namespace nsw {

namespace {

struct param_bld_deleter {
  void operator()(OSSL_PARAM_BLD* bld) const { OSSL_PARAM_BLD_free(bld); }
};
struct param_deleter {
  void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
};

// The largest number a private key file line may hold: a 4096-bit modulus.
constexpr std::size_t kMaxNumberBytes = 512;

// Carries key and digest together through the single `arg` pointer of the start functions; both
// pointers are borrowed.
struct digest_key {
  EVP_PKEY* pkey;
  const EVP_MD* md;
};

int start_signing(EVP_MD_CTX* ctx, const void* arg) {
  const auto* key = static_cast<const digest_key*>(arg);
  return EVP_DigestSignInit(ctx, nullptr, key->md, nullptr, key->pkey);
}

int start_verifying(EVP_MD_CTX* ctx, const void* arg) {
  const auto* key = static_cast<const digest_key*>(arg);
  return EVP_DigestVerifyInit(ctx, nullptr, key->md, nullptr, key->pkey);
}

int absorb_signing(EVP_MD_CTX* ctx, const void* data, std::size_t len) {
  return EVP_DigestSignUpdate(ctx, data, len);
}

int absorb_verifying(EVP_MD_CTX* ctx, const void* data, std::size_t len) {
  return EVP_DigestVerifyUpdate(ctx, data, len);
}

// The number of each field into numbers[i]; false when one is missing, is
// not base64, or is longer than `max_bytes`.
bool read_numbers(std::string_view text, std::span<const file_number> fields,
                  std::size_t max_bytes, bn_ptr* numbers) {
  // One buffer serves the fields in turn. Private numbers pass through it, so the scoped_cleanse
  // covers its whole length on every return.
  unsigned char bytes[kMaxNumberBytes + 1];
  const scoped_cleanse clear(bytes, sizeof bytes);
  // The caller's limit can only lower the bound: with `max_bytes` 1000 the capacity stays 512,
  // within `bytes`.
  const std::size_t capacity = std::min(max_bytes, kMaxNumberBytes);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const int n = dst_s_get_field(text, fields[i].label, bytes, capacity);
    if (n <= 0) {
      return false;
    }
    numbers[i] = dst_s_number(bytes, static_cast<std::size_t>(n));
    if (numbers[i] == nullptr) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Given a null BIGNUM, OpenSSL allocates one, which the returned bn_ptr then owns. Null also
// results when the key lacks the number, such as the private exponent of a public-only RSA key.
bn_ptr dst_s_key_number(const EVP_PKEY* pkey, const char* param) {
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(pkey, param, &bn) != 1) {
    dst_s_kit_failed(0);
    return nullptr;
  }
  return bn_ptr(bn);
}

bn_ptr dst_s_number(const unsigned char* bytes, std::size_t len) {
  // Asks for OpenSSL's secure heap because private numbers take this path as well as public ones.
  bn_ptr bn(BN_secure_new());
  if (bn == nullptr ||
      BN_bin2bn(bytes, static_cast<int>(len), bn.get()) == nullptr) {
    return nullptr;
  }
  return bn;
}

bn_ptr dst_s_read_number(detail::wire_reader& in, std::size_t len) {
  const detail::wire_bytes bytes = in.span(len);
  return in.ok() ? dst_s_number(bytes.data(), bytes.size()) : nullptr;
}

bool dst_s_put_number(detail::wire_writer& out, const BIGNUM* number,
                      std::size_t width) {
  // The room test comes first because BN_bn2binpad writes straight into the writer's buffer. It
  // pads with zeros on the left, so 5 in width 3 becomes 00 00 05, and returns -1 when the number
  // needs more than `width` bytes.
  if (!out.ok() || width > out.remaining() ||
      BN_bn2binpad(number, out.data() + out.length(), static_cast<int>(width)) <
          0) {
    out.fail();
    return false;
  }
  out.skip(width);
  return true;
}

pkey_ptr dst_s_key_from_numbers(const char* type, int selection,
                                std::span<const key_number> numbers) {
  const std::unique_ptr<OSSL_PARAM_BLD, param_bld_deleter> bld(
      OSSL_PARAM_BLD_new());
  if (bld == nullptr) {
    return nullptr;
  }
  for (const key_number& number : numbers) {
    // The builder keeps only a pointer to each value until OSSL_PARAM_BLD_to_param copies it, so
    // the caller's numbers must stay alive until then.
    if (OSSL_PARAM_BLD_push_BN(bld.get(), number.param, number.value) != 1) {
      dst_s_kit_failed(0);
      return nullptr;
    }
  }
  const std::unique_ptr<OSSL_PARAM, param_deleter> params(
      OSSL_PARAM_BLD_to_param(bld.get()));
  const pkey_ctx_ptr ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
  EVP_PKEY* pkey = nullptr;
  if (params == nullptr || ctx == nullptr ||
      EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &pkey, selection, params.get()) != 1) {
    dst_s_kit_failed(0);
    return nullptr;
  }
  return pkey_ptr(pkey);
}

// Takes ownership of `pkey` and releases the key held before, if any. `size` is stored as given;
// the RSA code passes the modulus length in bits.
void dst_s_set_pkey(dst_key_rec* key, pkey_ptr pkey, int size) {
  dst_s_pkey_destroy(key->material);
  key->material = pkey.release();
  key->size = size;
}

int dst_s_pkey_to_file(const dst_key_rec* key,
                       std::span<const file_number> fields, char* out,
                       int size) {
  if (key == nullptr || key->material == nullptr || out == nullptr ||
      size <= 0) {
    return -1;
  }
  const EVP_PKEY* pkey = pkey_of(key);
  auto text = detail::text_cursor::keeping_terminator(
      std::span(out, static_cast<std::size_t>(size)));
  unsigned char bytes[kMaxNumberBytes];
  const scoped_cleanse clear(bytes, sizeof bytes);
  for (const file_number& field : fields) {
    const bn_ptr number = dst_s_key_number(pkey, field.param);
    // Tested before BN_bn2bin, which is told no buffer size and writes as many bytes as the number
    // has.
    if (number == nullptr ||
        static_cast<std::size_t>(BN_num_bytes(number.get())) > sizeof bytes) {
      return -1;
    }
    // Minimal big-endian bytes: leading zero bytes are dropped.
    const int n = BN_bn2bin(number.get(), bytes);
    if (!dst_s_put_field(text, field.label, bytes,
                         static_cast<std::size_t>(n))) {
      return -1;
    }
  }
  return static_cast<int>(text.length());
}

int dst_s_pkey_from_file(dst_key_rec* key, const char* type,
                         std::string_view text,
                         std::span<const file_number> fields,
                         std::size_t max_bytes, file_numbers_check check) {
  // The arrays below have kMaxFileNumbers slots, one for each field, so a longer list must be
  // refused here.
  if (key == nullptr || fields.size() > kMaxFileNumbers) {
    return DST_BAD_ARGUMENT;
  }
  std::array<bn_ptr, kMaxFileNumbers> numbers;
  if (!read_numbers(text, fields, max_bytes, numbers.data())) {
    return DST_BAD_ARGUMENT;
  }
  // The check sees the numbers in field order and returns the key's size in bits, or a negative
  // value to refuse them. The record is changed only by dst_s_set_pkey at the end, so a failure
  // before that keeps its old key.
  const int bits = check(std::span(numbers.data(), fields.size()));
  if (bits < 0) {
    return DST_BAD_ARGUMENT;
  }
  std::array<key_number, kMaxFileNumbers> params;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // These entries borrow the BIGNUMs, which `numbers` still owns while the key is built.
    params[i] = {fields[i].param, numbers[i].get()};
  }
  pkey_ptr pkey = dst_s_key_from_numbers(
      type, EVP_PKEY_KEYPAIR, std::span(params.data(), fields.size()));
  if (pkey == nullptr) {
    return DST_BAD_ARGUMENT;
  }
  dst_s_set_pkey(key, std::move(pkey), bits);
  return 0;
}

int dst_s_pkey_steps(int mode, pkey_use use, const dst_key_rec* key,
                     const EVP_MD* md, void** context,
                     const unsigned char* data, int len,
                     md_ctx_ptr* final_ctx) {
  if (key == nullptr || key->material == nullptr) {
    return DST_BAD_ARGUMENT;
  }
  const digest_key arg{pkey_of(key), md};
  const bool signing = use == pkey_use::sign;
  return dst_s_digest_steps(
      mode, context, data, len, signing ? start_signing : start_verifying, &arg,
      signing ? absorb_signing : absorb_verifying, final_ctx);
}

int dst_s_pkey_compare(const dst_key_rec* a, const dst_key_rec* b) {
  // Two records without material compare equal; one with and one without differ. Otherwise only a
  // result of 1 from EVP_PKEY_eq means equal, so its negative results for mismatched or
  // unsupported types also give 1.
  if (a->material == nullptr || b->material == nullptr) {
    return a->material == b->material ? 0 : 1;
  }
  return EVP_PKEY_eq(pkey_of(a), pkey_of(b)) == 1 ? 0 : 1;
}

void* dst_s_pkey_destroy(void* material) {
  // libcrypto clears the private numbers of a key it releases.
  EVP_PKEY_free(static_cast<EVP_PKEY*>(material));
  return nullptr;
}

}  // namespace nsw
