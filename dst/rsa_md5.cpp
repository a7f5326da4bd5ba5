// RSA with MD5 signatures (algorithm 1); DNS KEY data as RFC 2537 lays it
// out: the exponent's length (one byte, or zero and two bytes), the
// exponent, then the modulus.
#include <openssl/core_names.h>
#include <openssl/rsa.h>

#include <array>

#include <nsw/dst/detail/dst_internal.h>
#include <nsw/dst/detail/pkey_glue.h>

namespace nsw {

namespace {

constexpr int kMinModulusBits = 512;
constexpr int kMaxModulusBits = 4096;
// 512 / 8 = 64 bytes and 4096 / 8 = 512 bytes, the limits for the modulus in DNS KEY data.
constexpr std::size_t kMinModulusBytes = kMinModulusBits / 8;
constexpr std::size_t kMaxModulusBytes = kMaxModulusBits / 8;
constexpr unsigned long kDefaultExponent = 65537;

// Each entry pairs a text label with the OpenSSL parameter holding that number, and the file is
// written in this order. The private fields are required both ways, so a public-only key cannot be
// written to a file or read from one.
constexpr std::array<file_number, 8> kFields = {{
    {"Modulus: ", OSSL_PKEY_PARAM_RSA_N},
    {"PublicExponent: ", OSSL_PKEY_PARAM_RSA_E},
    {"PrivateExponent: ", OSSL_PKEY_PARAM_RSA_D},
    {"Prime1: ", OSSL_PKEY_PARAM_RSA_FACTOR1},
    {"Prime2: ", OSSL_PKEY_PARAM_RSA_FACTOR2},
    {"Exponent1: ", OSSL_PKEY_PARAM_RSA_EXPONENT1},
    {"Exponent2: ", OSSL_PKEY_PARAM_RSA_EXPONENT2},
    {"Coefficient: ", OSSL_PKEY_PARAM_RSA_COEFFICIENT1},
}};

// RFC 2537 allows moduli of 512 to 4096 bits; the exponent is no longer
// than the modulus.
bool public_numbers_ok(const BIGNUM* n, const BIGNUM* e) {
  // The bit count ignores leading zero bits, so a modulus padded to 64 bytes whose top byte is
  // zero has at most 504 bits and is refused.
  const int bits = BN_num_bits(n);
  return bits >= kMinModulusBits && bits <= kMaxModulusBits && !BN_is_zero(e) &&
         BN_num_bytes(e) <= BN_num_bytes(n);
}

int rsa_sign(int mode, dst_key_rec* key, void** context,
             const unsigned char* data, int len, unsigned char* signature,
             int siglen) {
  md_ctx_ptr final_ctx;
  const int r = dst_s_pkey_steps(mode, pkey_use::sign, key, EVP_md5(), context,
                                 data, len, &final_ctx);
  // An error, or a step that does not finish the signature, ends here; only a call that yields a
  // final context goes on to write one.
  if (r < 0 || final_ctx == nullptr) {
    return r;
  }
  // An RSA signature is as long as the modulus: a 2048-bit key needs 256 bytes. `n` enters the
  // final call as the room and leaves it as the length written.
  const int need = EVP_PKEY_get_size(pkey_of(key));
  if (signature == nullptr || siglen < need) {
    return DST_SIGNATURE_ROOM;
  }
  auto n = static_cast<std::size_t>(siglen);
  if (EVP_DigestSignFinal(final_ctx.get(), signature, &n) != 1) {
    return dst_s_kit_failed(DST_CRYPTO_FAILED);
  }
  return static_cast<int>(n);
}

int rsa_verify(int mode, dst_key_rec* key, void** context,
               const unsigned char* data, int len,
               const unsigned char* signature, int siglen) {
  md_ctx_ptr final_ctx;
  const int r = dst_s_pkey_steps(mode, pkey_use::verify, key, EVP_md5(),
                                 context, data, len, &final_ctx);
  if (r < 0 || final_ctx == nullptr) {
    return r;
  }
  // EVP_DigestVerifyFinal returns 0 for a signature that does not match and may return a negative
  // value for other failures, so anything but 1 is a failed verification.
  if (signature == nullptr || siglen <= 0 ||
      EVP_DigestVerifyFinal(final_ctx.get(), signature,
                            static_cast<std::size_t>(siglen)) != 1) {
    return dst_s_kit_failed(DST_VERIFY_FAILED);
  }
  return 0;
}

// Takes the wanted modulus length from `key->size` and replaces it with the length of the key
// made. An `exp` of 0 selects 65537; 3 is accepted, while 1, 4 and negative values return 0. Even
// exponents cannot work because they share the factor 2 with p - 1.
int rsa_generate(dst_key_rec* key, int exp) {
  const unsigned long e =
      exp == 0 ? kDefaultExponent : static_cast<unsigned long>(exp);
  if (key->size < kMinModulusBits || key->size > kMaxModulusBits || exp < 0 ||
      e < 3 || e % 2 == 0) {
    return 0;
  }
  const bn_ptr exponent(BN_new());
  const pkey_ctx_ptr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* pkey = nullptr;
  if (exponent == nullptr || ctx == nullptr ||
      BN_set_word(exponent.get(), e) != 1 ||
      EVP_PKEY_keygen_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), key->size) != 1 ||
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) != 1 ||
      EVP_PKEY_generate(ctx.get(), &pkey) != 1) {
    return dst_s_kit_failed(0);
  }
  pkey_ptr owned(pkey);
  const int bits = EVP_PKEY_get_bits(pkey);
  dst_s_set_pkey(key, std::move(owned), bits);
  return 1;
}

int rsa_to_dns_key(const dst_key_rec* key, unsigned char* out, int size) {
  if (key == nullptr || key->material == nullptr || out == nullptr) {
    return -1;
  }
  const bn_ptr n = dst_s_key_number(pkey_of(key), OSSL_PKEY_PARAM_RSA_N);
  const bn_ptr e = dst_s_key_number(pkey_of(key), OSSL_PKEY_PARAM_RSA_E);
  if (n == nullptr || e == nullptr) {
    return -1;
  }
  const int e_len = BN_num_bytes(e.get());
  const int n_len = BN_num_bytes(n.get());
  // A 65537 exponent takes 3 bytes, so with a 2048-bit modulus the data is 1 + 3 + 256 = 260
  // bytes. An exponent of 256 bytes or more needs the three-byte prefix, as its length no longer
  // fits in one byte.
  const int prefix = e_len <= 255 ? 1 : 3;
  if (size < prefix + e_len + n_len) {
    return -1;
  }
  detail::wire_writer fields(out, static_cast<std::size_t>(size));
  if (prefix == 1) {
    fields.u8(static_cast<std::uint8_t>(e_len));
  } else {
    fields.u8(0);
    fields.u16(static_cast<unsigned>(e_len));
  }
  dst_s_put_number(fields, e.get(), static_cast<std::size_t>(e_len));
  dst_s_put_number(fields, n.get(), static_cast<std::size_t>(n_len));
  return fields.ok() ? static_cast<int>(fields.length()) : -1;
}

int rsa_from_dns_key(dst_key_rec* key, const unsigned char* data, int len) {
  if (key == nullptr || data == nullptr || len < 1) {
    return DST_BAD_ARGUMENT;
  }
  detail::wire_reader fields(
      detail::wire_bytes(data, static_cast<std::size_t>(len)));
  std::size_t e_len = fields.u8();
  // A zero first byte announces a two-byte length, so a zero `e_len` after this means an empty
  // exponent.
  if (e_len == 0) {
    e_len = fields.u16();
  }
  const std::size_t rest = fields.remaining();
  // The order matters: `e_len` must be below `rest` before the unsigned subtraction, which would
  // otherwise wrap. For 260 bytes starting with 3, `rest` is 259 and the modulus gets 256 bytes,
  // inside the 64 to 512 allowed.
  if (!fields.ok() || e_len == 0 || e_len >= rest ||
      rest - e_len > kMaxModulusBytes || rest - e_len < kMinModulusBytes) {
    return DST_BAD_ARGUMENT;
  }
  const bn_ptr e = dst_s_read_number(fields, e_len);
  const bn_ptr n = dst_s_read_number(fields, rest - e_len);
  if (e == nullptr || n == nullptr) {
    return DST_NO_MEMORY;
  }
  // The length test above counted bytes as sent; this one looks at the values, catching a zero
  // exponent and a modulus shortened by leading zeros.
  if (!public_numbers_ok(n.get(), e.get())) {
    return DST_BAD_ARGUMENT;
  }
  const key_number numbers[] = {{OSSL_PKEY_PARAM_RSA_N, n.get()},
                                {OSSL_PKEY_PARAM_RSA_E, e.get()}};
  pkey_ptr pkey = dst_s_key_from_numbers("RSA", EVP_PKEY_PUBLIC_KEY, numbers);
  if (pkey == nullptr) {
    return DST_BAD_ARGUMENT;
  }
  dst_s_set_pkey(key, std::move(pkey), BN_num_bits(n.get()));
  return 1;
}

int rsa_to_file_fmt(const dst_key_rec* key, char* out, int size) {
  return dst_s_pkey_to_file(key, kFields, out, size);
}

// Modulus and public exponent come first among the fields.
int check_file_numbers(std::span<const bn_ptr> numbers) {
  // The bit count returned here becomes the record's size in dst_s_pkey_from_file.
  return public_numbers_ok(numbers[0].get(), numbers[1].get())
             ? BN_num_bits(numbers[0].get())
             : -1;
}

int rsa_from_file_fmt(dst_key_rec* key, const char* text, int len) {
  if (text == nullptr || len < 0) {
    return DST_BAD_ARGUMENT;
  }
  return dst_s_pkey_from_file(
      key, "RSA", std::string_view(text, static_cast<std::size_t>(len)),
      kFields, kMaxModulusBytes, check_file_numbers);
}

// The entries are positional, so each function must stay in its slot. Comparing and destroying
// need nothing specific to RSA and come straight from the shared key code.
constexpr dst_func rsa_ops = {
    rsa_sign,         rsa_verify,         dst_s_pkey_compare,
    rsa_generate,     dst_s_pkey_destroy, rsa_to_dns_key,
    rsa_from_dns_key, rsa_to_file_fmt,    rsa_from_file_fmt,
};

}  // namespace

void dst_rsa_init() { dst_s_register(KEY_RSA, &rsa_ops); }

}  // namespace nsw
