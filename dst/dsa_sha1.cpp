// DSA with SHA-1 signatures (algorithm 3); DNS KEY data as RFC 2536 lays it
// out: T, then Q of 20 bytes and P, G, Y of 64 + 8T bytes each. Signatures
// are r and s, 20 bytes each.
#include <openssl/core_names.h>
#include <openssl/dsa.h>

#include <array>

#include <nsw/dst/detail/dst_internal.h>
#include <nsw/dst/detail/pkey_glue.h>

namespace nsw {

namespace {

constexpr int kQBytes = 20;
constexpr int kQBits = kQBytes * 8;
constexpr int kMaxT = 8;
constexpr int kSignatureBytes = 2 * kQBytes;

constexpr std::array<file_number, 5> kFields = {{
    {"Prime(p): ", OSSL_PKEY_PARAM_FFC_P},
    {"Subprime(q): ", OSSL_PKEY_PARAM_FFC_Q},
    {"Base(g): ", OSSL_PKEY_PARAM_FFC_G},
    {"Private_value(x): ", OSSL_PKEY_PARAM_PRIV_KEY},
    {"Public_value(y): ", OSSL_PKEY_PARAM_PUB_KEY},
}};
// The public numbers in the order of DNS KEY data after T and Q.
constexpr std::array<const char*, 3> kLongNumbers = {
    OSSL_PKEY_PARAM_FFC_P, OSSL_PKEY_PARAM_FFC_G, OSSL_PKEY_PARAM_PUB_KEY};

int bytes_for_t(int t) { return 64 + 8 * t; }
int bits_for_t(int t) { return 8 * bytes_for_t(t); }

// T of a prime p, or -1 when p has no size RFC 2536 allows.
int t_of(const BIGNUM* p) {
  const int n = BN_num_bytes(p);
  if (n < bytes_for_t(0) || n > bytes_for_t(kMaxT) || (n - 64) % 8 != 0) {
    return -1;
  }
  return (n - 64) / 8;
}

// Numbers that fit the DNS KEY layout: q within 20 bytes, g, y (and x)
// within p.
bool numbers_fit(const BIGNUM* p, const BIGNUM* q, const BIGNUM* g,
                 const BIGNUM* y) {
  return t_of(p) >= 0 && BN_num_bytes(q) <= kQBytes && !BN_is_zero(q) &&
         BN_num_bytes(g) <= BN_num_bytes(p) &&
         BN_num_bytes(y) <= BN_num_bytes(p);
}

// The signature as r and s, from libcrypto's DER form.
bool der_to_rs(const unsigned char* der, std::size_t len, unsigned char* out) {
  const unsigned char* p = der;
  DSA_SIG* sig = d2i_DSA_SIG(nullptr, &p, static_cast<long>(len));
  if (sig == nullptr) {
    return false;
  }
  const BIGNUM* r = nullptr;
  const BIGNUM* s = nullptr;
  DSA_SIG_get0(sig, &r, &s);
  const bool ok = BN_bn2binpad(r, out, kQBytes) == kQBytes &&
                  BN_bn2binpad(s, out + kQBytes, kQBytes) == kQBytes;
  DSA_SIG_free(sig);
  return ok;
}

// The DER form of r and s; its length, or -1 (*der then stays null).
int rs_to_der(const unsigned char* rs, unsigned char** der) {
  DSA_SIG* sig = DSA_SIG_new();
  BIGNUM* r = BN_bin2bn(rs, kQBytes, nullptr);
  BIGNUM* s = BN_bin2bn(rs + kQBytes, kQBytes, nullptr);
  if (sig == nullptr || r == nullptr || s == nullptr ||
      DSA_SIG_set0(sig, r, s) != 1) {
    BN_free(r);
    BN_free(s);
    DSA_SIG_free(sig);
    return -1;
  }
  const int n = i2d_DSA_SIG(sig, der);
  DSA_SIG_free(sig);
  return n;
}

int dsa_sign(int mode, dst_key_rec* key, void** context,
             const unsigned char* data, int len, unsigned char* signature,
             int siglen) {
  md_ctx_ptr final_ctx;
  const int r = dst_s_pkey_steps(mode, pkey_use::sign, key, EVP_sha1(), context,
                                 data, len, &final_ctx);
  if (r < 0 || final_ctx == nullptr) {
    return r;
  }
  if (signature == nullptr || siglen < kSignatureBytes) {
    return DST_SIGNATURE_ROOM;
  }
  unsigned char der[128];
  std::size_t n = sizeof der;
  if (EVP_DigestSignFinal(final_ctx.get(), der, &n) != 1 ||
      !der_to_rs(der, n, signature)) {
    return dst_s_kit_failed(DST_CRYPTO_FAILED);
  }
  return kSignatureBytes;
}

int dsa_verify(int mode, dst_key_rec* key, void** context,
               const unsigned char* data, int len,
               const unsigned char* signature, int siglen) {
  md_ctx_ptr final_ctx;
  const int r = dst_s_pkey_steps(mode, pkey_use::verify, key, EVP_sha1(),
                                 context, data, len, &final_ctx);
  if (r < 0 || final_ctx == nullptr) {
    return r;
  }
  if (signature == nullptr || siglen != kSignatureBytes) {
    return DST_VERIFY_FAILED;
  }
  unsigned char* der = nullptr;
  const int n = rs_to_der(signature, &der);
  const bool ok =
      n > 0 && EVP_DigestVerifyFinal(final_ctx.get(), der,
                                     static_cast<std::size_t>(n)) == 1;
  OPENSSL_free(der);
  return ok ? 0 : dst_s_kit_failed(DST_VERIFY_FAILED);
}

// Domain parameters p, q, g with a 160-bit q, as the DNS KEY layout needs;
// libcrypto would pick a longer q for 1024-bit keys unless asked.
pkey_ptr generate_parameters(int bits) {
  const pkey_ctx_ptr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr));
  EVP_PKEY* params = nullptr;
  if (ctx == nullptr || EVP_PKEY_paramgen_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_dsa_paramgen_bits(ctx.get(), bits) != 1 ||
      EVP_PKEY_CTX_set_dsa_paramgen_q_bits(ctx.get(), kQBits) != 1 ||
      EVP_PKEY_generate(ctx.get(), &params) != 1) {
    dst_s_kit_failed(0);
    return nullptr;
  }
  return pkey_ptr(params);
}

// A key pair over the parameters. The private value is drawn here rather
// than by libcrypto's key generation, which refuses primes shorter than
// 1024 bits that RFC 2536 still allows.
pkey_ptr generate_pair(const EVP_PKEY* params) {
  const bn_ptr p = dst_s_key_number(params, OSSL_PKEY_PARAM_FFC_P);
  const bn_ptr q = dst_s_key_number(params, OSSL_PKEY_PARAM_FFC_Q);
  const bn_ptr g = dst_s_key_number(params, OSSL_PKEY_PARAM_FFC_G);
  const bn_ptr x(BN_secure_new());
  const bn_ptr y(BN_new());
  BN_CTX* bn_ctx = BN_CTX_secure_new();
  bool ok = p != nullptr && q != nullptr && g != nullptr && x != nullptr &&
            y != nullptr && bn_ctx != nullptr;
  while (ok && (ok = BN_priv_rand_range(x.get(), q.get()) == 1) &&
         BN_is_zero(x.get())) {
  }
  ok = ok && BN_mod_exp_mont_consttime(y.get(), g.get(), x.get(), p.get(),
                                       bn_ctx, nullptr) == 1;
  BN_CTX_free(bn_ctx);
  if (!ok) {
    dst_s_kit_failed(0);
    return nullptr;
  }
  const key_number numbers[] = {{OSSL_PKEY_PARAM_FFC_P, p.get()},
                                {OSSL_PKEY_PARAM_FFC_Q, q.get()},
                                {OSSL_PKEY_PARAM_FFC_G, g.get()},
                                {OSSL_PKEY_PARAM_PRIV_KEY, x.get()},
                                {OSSL_PKEY_PARAM_PUB_KEY, y.get()}};
  return dst_s_key_from_numbers("DSA", EVP_PKEY_KEYPAIR, numbers);
}

int dsa_generate(dst_key_rec* key, int) {
  if (key->size < bits_for_t(0) || key->size > bits_for_t(kMaxT) ||
      key->size % 64 != 0) {
    return 0;
  }
  const pkey_ptr params = generate_parameters(key->size);
  pkey_ptr pkey = params != nullptr ? generate_pair(params.get()) : nullptr;
  if (pkey == nullptr) {
    return 0;
  }
  dst_s_set_pkey(key, std::move(pkey), key->size);
  return 1;
}

int dsa_to_dns_key(const dst_key_rec* key, unsigned char* out, int size) {
  if (key == nullptr || key->material == nullptr || out == nullptr) {
    return -1;
  }
  const EVP_PKEY* pkey = pkey_of(key);
  const bn_ptr p = dst_s_key_number(pkey, OSSL_PKEY_PARAM_FFC_P);
  const bn_ptr q = dst_s_key_number(pkey, OSSL_PKEY_PARAM_FFC_Q);
  const bn_ptr g = dst_s_key_number(pkey, OSSL_PKEY_PARAM_FFC_G);
  const bn_ptr y = dst_s_key_number(pkey, OSSL_PKEY_PARAM_PUB_KEY);
  if (p == nullptr || q == nullptr || g == nullptr || y == nullptr ||
      !numbers_fit(p.get(), q.get(), g.get(), y.get())) {
    return -1;
  }
  const int t = t_of(p.get());
  const int width = bytes_for_t(t);
  const int total = 1 + kQBytes + 3 * width;
  if (size < total) {
    return -1;
  }
  detail::wire_writer fields(out, static_cast<std::size_t>(size));
  fields.u8(static_cast<std::uint8_t>(t));
  dst_s_put_number(fields, q.get(), std::size_t{kQBytes});
  for (const BIGNUM* number : {p.get(), g.get(), y.get()}) {
    dst_s_put_number(fields, number, static_cast<std::size_t>(width));
  }
  return fields.ok() ? total : -1;
}

int dsa_from_dns_key(dst_key_rec* key, const unsigned char* data, int len) {
  if (key == nullptr || data == nullptr || len < 1) {
    return DST_BAD_ARGUMENT;
  }
  detail::wire_reader fields(
      detail::wire_bytes(data, static_cast<std::size_t>(len)));
  const int t = fields.u8();
  if (t > kMaxT) {
    return DST_BAD_ARGUMENT;
  }
  const auto width = static_cast<std::size_t>(bytes_for_t(t));
  if (fields.remaining() != std::size_t{kQBytes} + 3 * width) {
    return DST_BAD_ARGUMENT;
  }
  const bn_ptr q = dst_s_read_number(fields, std::size_t{kQBytes});
  std::array<bn_ptr, kLongNumbers.size()> numbers;
  for (bn_ptr& number : numbers) {
    number = dst_s_read_number(fields, width);
    if (number == nullptr) {
      return DST_NO_MEMORY;
    }
  }
  if (q == nullptr) {
    return DST_NO_MEMORY;
  }
  // A prime shorter than T announces would come back with another T.
  if (t_of(numbers[0].get()) != t ||
      !numbers_fit(numbers[0].get(), q.get(), numbers[1].get(),
                   numbers[2].get())) {
    return DST_BAD_ARGUMENT;
  }
  const key_number params[] = {{OSSL_PKEY_PARAM_FFC_P, numbers[0].get()},
                               {OSSL_PKEY_PARAM_FFC_Q, q.get()},
                               {OSSL_PKEY_PARAM_FFC_G, numbers[1].get()},
                               {OSSL_PKEY_PARAM_PUB_KEY, numbers[2].get()}};
  pkey_ptr pkey = dst_s_key_from_numbers("DSA", EVP_PKEY_PUBLIC_KEY, params);
  if (pkey == nullptr) {
    return DST_BAD_ARGUMENT;
  }
  dst_s_set_pkey(key, std::move(pkey), bits_for_t(t));
  return 1;
}

int dsa_to_file_fmt(const dst_key_rec* key, char* out, int size) {
  return dst_s_pkey_to_file(key, kFields, out, size);
}

// p, q, g, x, y in the order of the fields; x is below q.
int check_file_numbers(std::span<const bn_ptr> numbers) {
  return numbers_fit(numbers[0].get(), numbers[1].get(), numbers[2].get(),
                     numbers[4].get()) &&
                 BN_num_bytes(numbers[3].get()) <= kQBytes
             ? bits_for_t(t_of(numbers[0].get()))
             : -1;
}

int dsa_from_file_fmt(dst_key_rec* key, const char* text, int len) {
  if (text == nullptr || len < 0) {
    return DST_BAD_ARGUMENT;
  }
  return dst_s_pkey_from_file(
      key, "DSA", std::string_view(text, static_cast<std::size_t>(len)),
      kFields, static_cast<std::size_t>(bytes_for_t(kMaxT)),
      check_file_numbers);
}

constexpr dst_func dsa_ops = {
    dsa_sign,         dsa_verify,         dst_s_pkey_compare,
    dsa_generate,     dst_s_pkey_destroy, dsa_to_dns_key,
    dsa_from_dns_key, dsa_to_file_fmt,    dsa_from_file_fmt,
};

}  // namespace

void dst_dsa_init() { dst_s_register(KEY_DSA, &dsa_ops); }

}  // namespace nsw
