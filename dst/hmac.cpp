// HMAC (RFC 2104): one provider serving HMAC-MD5 (algorithm 157, which
// TSIG uses) and HMAC over SHA-1 and SHA-2 (161 to 165, with the algorithm
// names of RFC 4635), which differ only in their digest, its block and its
// length.
#include <nsw/dst/detail/hmac.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include <nsw/dst/detail/digest_steps.h>
#include <nsw/dst/detail/dst_internal.h>
#include <nsw/dst/detail/key_text.h>
#include <nsw/dst/detail/secret_memory.h>
#include <nsw/dst/dst.h>

namespace nsw {

struct hmac_kind {
  int alg;
  const char* digest;     // libcrypto's name
  const char* file_name;  // the name in private key files
  std::size_t block;
  std::size_t mac;
  // libcrypto's built-in method, for a kind that is offered even when the
  // digest cannot be fetched; null: the kind is offered only then.
  const EVP_MD* (*built_in)();
};

namespace {

constexpr unsigned char kInnerByte = 0x36;
constexpr unsigned char kOuterByte = 0x5C;
constexpr std::string_view kKeyLabel = "Key: ";
// A key longer than this in a key file is hashed like any other long key.
constexpr std::size_t kMaxFileKey = 1024;

// HMAC-MD5 is always offered: TSIG and the semi-random generator need it.
constexpr std::array<hmac_kind, 6> kKinds = {{
    {KEY_HMAC_MD5, "MD5", "HMAC", kMd5Block, kMd5Length, EVP_md5},
    {KEY_HMAC_SHA1, "SHA1", "HMAC_SHA1", 64, 20, nullptr},
    {KEY_HMAC_SHA224, "SHA2-224", "HMAC_SHA224", 64, 28, nullptr},
    {KEY_HMAC_SHA256, "SHA2-256", "HMAC_SHA256", 64, 32, nullptr},
    {KEY_HMAC_SHA384, "SHA2-384", "HMAC_SHA384", 128, 48, nullptr},
    {KEY_HMAC_SHA512, "SHA2-512", "HMAC_SHA512", 128, 64, nullptr},
}};
static_assert(std::all_of(kKinds.begin(), kKinds.end(), [](const auto& kind) {
  return kind.block <= kHmacMaxBlock && kind.mac <= kHmacMaxMac;
}));

const hmac_kind* kind_of(int alg) {
  for (const hmac_kind& kind : kKinds) {
    if (kind.alg == alg) {
      return &kind;
    }
  }
  return nullptr;
}

// The digests fetched from libcrypto once (a digest named at every init is
// looked up again each time, which costs more than hashing a short
// message) and held for the life of the process.
const EVP_MD* digest_of(const hmac_kind& kind) {
  static const std::array<const EVP_MD*, kKinds.size()> fetched = [] {
    std::array<const EVP_MD*, kKinds.size()> all{};
    for (std::size_t i = 0; i < kKinds.size(); ++i) {
      const EVP_MD* md = EVP_MD_fetch(nullptr, kKinds[i].digest, nullptr);
      if (md == nullptr && kKinds[i].built_in != nullptr) {
        md = kKinds[i].built_in();
      }
      all[i] = md;
    }
    return all;
  }();
  return fetched[static_cast<std::size_t>(&kind - kKinds.data())];
}

const hmac_key* pads_of(const dst_key_rec* key) {
  return static_cast<const hmac_key*>(key->material);
}

int start_inner(EVP_MD_CTX* ctx, const void* material) {
  const auto* pads = static_cast<const hmac_key*>(material);
  const EVP_MD* md = digest_of(*pads->kind);
  return md != nullptr && EVP_DigestInit_ex(ctx, md, nullptr) == 1 &&
                 EVP_DigestUpdate(ctx, pads->inner, pads->kind->block) == 1
             ? 1
             : 0;
}

int absorb(EVP_MD_CTX* ctx, const void* data, std::size_t len) {
  return EVP_DigestUpdate(ctx, data, len);
}

// The outer digest over the finished inner one, into out[kind.mac].
bool finish(EVP_MD_CTX* ctx, const hmac_key& pads, unsigned char* out) {
  unsigned char inner[kHmacMaxMac];
  const scoped_cleanse clear(inner, sizeof inner);
  const std::size_t mac = pads.kind->mac;
  unsigned int n = 0;
  return EVP_DigestFinal_ex(ctx, inner, &n) == 1 && n == mac &&
         EVP_DigestInit_ex(ctx, digest_of(*pads.kind), nullptr) == 1 &&
         EVP_DigestUpdate(ctx, pads.outer, pads.kind->block) == 1 &&
         EVP_DigestUpdate(ctx, inner, mac) == 1 &&
         EVP_DigestFinal_ex(ctx, out, &n) == 1;
}

// The steps shared by sign and verify; on the final step the MAC is left in
// `mac`.
int hmac_steps(int mode, const dst_key_rec* key, void** context,
               const unsigned char* data, int len, unsigned char* mac) {
  if (key == nullptr || key->material == nullptr) {
    return dst_s_refuse_steps(mode, context, DST_BAD_ARGUMENT);
  }
  md_ctx_ptr final_ctx;
  const int r = dst_s_digest_steps(mode, context, data, len, start_inner,
                                   key->material, absorb, &final_ctx);
  if (r < 0 || final_ctx == nullptr) {
    return r;
  }
  return finish(final_ctx.get(), *pads_of(key), mac)
             ? 0
             : dst_s_kit_failed(DST_CRYPTO_FAILED);
}

int mac_size(const dst_key_rec* key) {
  const hmac_kind* kind = kind_of(key->alg);
  return kind == nullptr ? 0 : static_cast<int>(kind->mac);
}

int hmac_sign(int mode, dst_key_rec* key, void** context,
              const unsigned char* data, int len, unsigned char* signature,
              int siglen) {
  const bool final = (mode & SIG_MODE_FINAL) != 0;
  const int size = mac_size(key);
  if (final && (signature == nullptr || siglen < size)) {
    return dst_s_refuse_steps(mode, context, DST_SIGNATURE_ROOM);
  }
  unsigned char mac[kHmacMaxMac];
  const scoped_cleanse clear(mac, sizeof mac);
  const int r = hmac_steps(mode, key, context, data, len, mac);
  if (r < 0 || !final) {
    return r;
  }
  std::memcpy(signature, mac, static_cast<std::size_t>(size));
  return size;
}

int hmac_verify(int mode, dst_key_rec* key, void** context,
                const unsigned char* data, int len,
                const unsigned char* signature, int siglen) {
  const bool final = (mode & SIG_MODE_FINAL) != 0;
  unsigned char mac[kHmacMaxMac];
  const scoped_cleanse clear(mac, sizeof mac);
  const int r = hmac_steps(mode, key, context, data, len, mac);
  if (r < 0 || !final) {
    return r;
  }
  const int size = mac_size(key);
  if (signature == nullptr || siglen < size) {
    return DST_SIGNATURE_ROOM;
  }
  // Only the whole MAC verifies, compared in constant time, so a forger
  // learns nothing from how long the comparison took.
  return siglen == size && CRYPTO_memcmp(mac, signature,
                                         static_cast<std::size_t>(size)) == 0
             ? 0
             : DST_VERIFY_FAILED;
}

int hmac_compare(const dst_key_rec* a, const dst_key_rec* b) {
  if (a->material == nullptr || b->material == nullptr) {
    return a->material == b->material ? 0 : 1;
  }
  return CRYPTO_memcmp(pads_of(a)->inner, pads_of(b)->inner, kHmacMaxBlock) == 0
             ? 0
             : 1;
}

void* hmac_destroy(void* material) {
  // The pads are the key: kept out of core dumps, cleared on release.
  detail::secret_free(material);
  return nullptr;
}

// Fills the pads of a kind already set from a key, hashed first when
// longer than the block. The key length the pads hold, or -1 when hashing
// fails.
int make_pads(hmac_key* pads, const unsigned char* bytes, std::size_t len) {
  unsigned char block[kHmacMaxBlock] = {};
  const scoped_cleanse clear(block, sizeof block);
  const hmac_kind& kind = *pads->kind;
  if (len > kind.block) {
    unsigned int n = 0;
    const EVP_MD* md = digest_of(kind);
    if (md == nullptr || EVP_Digest(bytes, len, block, &n, md, nullptr) != 1) {
      return dst_s_kit_failed(-1);
    }
    len = kind.mac;
  } else if (len > 0) {
    std::memcpy(block, bytes, len);
  }
  for (std::size_t i = 0; i < kHmacMaxBlock; ++i) {
    pads->inner[i] = block[i] ^ kInnerByte;
    pads->outer[i] = block[i] ^ kOuterByte;
  }
  return static_cast<int>(len);
}

// Replaces the key's material by pads built from `bytes`, kept in secret
// memory.
int set_key(dst_key_rec* key, const unsigned char* bytes, std::size_t len) {
  if (kind_of(key->alg) == nullptr) {
    return DST_UNSUPPORTED_ALGORITHM;
  }
  auto* pads = detail::secret_new<hmac_key>();
  if (pads == nullptr) {
    return DST_NO_MEMORY;
  }
  const int length = dst_s_hmac_key(pads, key->alg, bytes, len);
  if (length < 0) {
    hmac_destroy(pads);
    return DST_BAD_ARGUMENT;
  }
  hmac_destroy(key->material);
  key->material = pads;
  key->size = length;
  return 1;
}

int hmac_from_dns_key(dst_key_rec* key, const unsigned char* data, int len) {
  if (key == nullptr || len < 0 || (data == nullptr && len > 0)) {
    return DST_BAD_ARGUMENT;
  }
  return set_key(key, data, static_cast<std::size_t>(len));
}

// The key's bytes, recovered from the inner pad: key->size of them.
std::size_t key_bytes(const dst_key_rec* key, unsigned char* out) {
  const std::size_t len =
      std::min(static_cast<std::size_t>(std::max(key->size, 0)), kHmacMaxBlock);
  for (std::size_t i = 0; i < len; ++i) {
    out[i] = pads_of(key)->inner[i] ^ kInnerByte;
  }
  return len;
}

int hmac_to_dns_key(const dst_key_rec* key, unsigned char* out, int size) {
  if (key == nullptr || key->material == nullptr || out == nullptr ||
      key->size < 0 || size <= key->size) {
    return DST_BAD_ARGUMENT;
  }
  unsigned char bytes[kHmacMaxBlock];
  const scoped_cleanse clear(bytes, sizeof bytes);
  const std::size_t len = key_bytes(key, bytes);
  std::memcpy(out, bytes, len);
  return static_cast<int>(len);
}

int hmac_generate(dst_key_rec* key, int) {
  const hmac_kind* kind = key == nullptr ? nullptr : kind_of(key->alg);
  if (kind == nullptr || key->size <= 0) {
    return 0;
  }
  const int len = std::min((key->size + 7) / 8, static_cast<int>(kind->block));
  unsigned char quick[kHmacMaxBlock];
  unsigned char strong[kHmacMaxBlock];
  const scoped_cleanse clear_quick(quick, sizeof quick);
  const scoped_cleanse clear_strong(strong, sizeof strong);
  dst_random(DST_RAND_QUICK, len, quick);
  if (dst_random(DST_RAND_STD, len, strong) != len) {
    return 0;
  }
  for (int i = 0; i < len; ++i) {
    strong[i] ^= quick[i];
  }
  return set_key(key, strong, static_cast<std::size_t>(len)) > 0 ? 1 : 0;
}

// "Key: <base64>\n" of every key byte: a key ending in zero bytes is
// written whole, so it reads back as the same key (and with the same DNS
// KEY data).
int hmac_to_file_fmt(const dst_key_rec* key, char* out, int size) {
  if (key == nullptr || key->material == nullptr || out == nullptr ||
      size <= 0) {
    return DST_BAD_ARGUMENT;
  }
  unsigned char bytes[kHmacMaxBlock];
  const scoped_cleanse clear(bytes, sizeof bytes);
  const std::size_t len = key_bytes(key, bytes);
  auto text = detail::text_cursor::keeping_terminator(
      std::span(out, static_cast<std::size_t>(size)));
  if (!dst_s_put_field(text, kKeyLabel, bytes, len)) {
    return DST_BAD_ARGUMENT;
  }
  return static_cast<int>(text.length());
}

int hmac_from_file_fmt(dst_key_rec* key, const char* text, int len) {
  if (key == nullptr || text == nullptr || len < 0) {
    return DST_BAD_ARGUMENT;
  }
  unsigned char bytes[kMaxFileKey + 1];
  const scoped_cleanse clear(bytes, sizeof bytes);
  const int n =
      dst_s_get_field(std::string_view(text, static_cast<std::size_t>(len)),
                      kKeyLabel, bytes, kMaxFileKey);
  if (n < 0) {
    return DST_BAD_ARGUMENT;
  }
  return set_key(key, bytes, static_cast<std::size_t>(n)) > 0
             ? 0
             : DST_BAD_ARGUMENT;
}

constexpr dst_func hmac_ops = {
    hmac_sign,         hmac_verify,      hmac_compare,
    hmac_generate,     hmac_destroy,     hmac_to_dns_key,
    hmac_from_dns_key, hmac_to_file_fmt, hmac_from_file_fmt,
};

}  // namespace

int dst_s_hmac_key(hmac_key* key, int alg, const unsigned char* bytes,
                   std::size_t len) {
  key->kind = kind_of(alg);
  return key->kind == nullptr ? -1 : make_pads(key, bytes, len);
}

bool dst_s_hmac(const hmac_key& key, const unsigned char* data, std::size_t len,
                unsigned char* out) {
  md_ctx_ptr ctx(EVP_MD_CTX_new());
  return ctx != nullptr && start_inner(ctx.get(), &key) == 1 &&
         EVP_DigestUpdate(ctx.get(), data, len) == 1 &&
         finish(ctx.get(), key, out);
}

int dst_s_hmac_size(int alg) {
  const hmac_kind* kind = kind_of(alg);
  return kind == nullptr ? -1 : static_cast<int>(kind->mac);
}

const char* dst_s_hmac_name(int alg) {
  const hmac_kind* kind = kind_of(alg);
  return kind == nullptr ? nullptr : kind->file_name;
}

void dst_hmac_init() {
  for (const hmac_kind& kind : kKinds) {
    if (digest_of(kind) != nullptr) {
      dst_s_register(kind.alg, &hmac_ops);
    }
  }
}

}  // namespace nsw
