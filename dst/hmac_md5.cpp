// HMAC-MD5 (RFC 2104): the provider of algorithm 157, which TSIG uses.
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

#include <nsw/dst/detail/digest_steps.h>
#include <nsw/dst/detail/dst_internal.h>
#include <nsw/dst/detail/hmac_md5.h>
#include <nsw/dst/detail/key_text.h>
#include <nsw/dst/detail/secret_memory.h>
#include <nsw/dst/dst.h>
#include <nsw/support/base64.h>

namespace nsw {

namespace {

// Provides HMAC-MD5 keys and MACs to the key library through a table of functions. A key is never
// stored as such: its material is a pair of 64-byte pads, computed once by `dst_s_hmac_pads`, and
// the key bytes are recovered from the inner pad when they are exported. Signing and verifying run
// through `hmac_steps`, which feeds the inner digest over one or more calls and closes it with the
// outer digest on the final one. `dst_s_hmac_md5` computes the same MAC in one call from bare
// pads, without a key record. Keys that are generated, read from a file or taken from DNS data are
// installed through `set_key`.
constexpr unsigned char kInnerByte = 0x36;
constexpr unsigned char kOuterByte = 0x5C;
constexpr std::string_view kKeyLabel = "Key: ";
// A key longer than this in a key file is hashed like any other long key.
constexpr std::size_t kMaxFileKey = 1024;

// MD5 fetched from libcrypto once: a digest named at every init is looked up
// again each time, which costs more than hashing a short message. Held for
// the life of the process.
const EVP_MD* md5() {
  // A function-local static is initialised once even when threads race here. If the fetch fails,
  // the null is kept and each later call falls back to the built-in method.
  static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
  return fetched != nullptr ? fetched : EVP_md5();
}

const hmac_pads* pads_of(const dst_key_rec* key) {
  return static_cast<const hmac_pads*>(key->material);
}

// Begins the inner digest with the inner pad, so message data can follow directly. The pads arrive
// as an untyped pointer because `dst_s_digest_steps` takes this function as a callback; whatever
// is passed must be an `hmac_pads`.
int start_inner(EVP_MD_CTX* ctx, const void* pads) {
  return EVP_DigestInit_ex(ctx, md5(), nullptr) == 1 &&
                 EVP_DigestUpdate(ctx,
                                  static_cast<const hmac_pads*>(pads)->inner,
                                  kHmacBlock) == 1
             ? 1
             : 0;
}

int absorb(EVP_MD_CTX* ctx, const void* data, std::size_t len) {
  return EVP_DigestUpdate(ctx, data, len);
}

// The outer digest over the finished inner one.
bool finish(EVP_MD_CTX* inner, const hmac_pads& pads, unsigned char* out) {
  unsigned char digest[kMd5Length];
  const scoped_cleanse clear(digest, sizeof digest);
  unsigned int n = 0;
  // The context is reused: once the inner digest has been taken out, a second init drops that
  // state and starts the outer one. `out` needs room for kMd5Length bytes.
  return EVP_DigestFinal_ex(inner, digest, &n) == 1 &&
         EVP_DigestInit_ex(inner, md5(), nullptr) == 1 &&
         EVP_DigestUpdate(inner, pads.outer, kHmacBlock) == 1 &&
         EVP_DigestUpdate(inner, digest, sizeof digest) == 1 &&
         EVP_DigestFinal_ex(inner, out, &n) == 1;
}

// The steps shared by sign and verify; on the final step the MAC is left in
// `mac`.
int hmac_steps(int mode, const dst_key_rec* key, void** context,
               const unsigned char* data, int len, unsigned char* mac) {
  if (key == nullptr || key->material == nullptr) {
    return DST_BAD_ARGUMENT;
  }
  md_ctx_ptr final_ctx;
  const int r = dst_s_digest_steps(mode, context, data, len, start_inner,
                                   pads_of(key), absorb, &final_ctx);
  // Without a final context there is nothing to close yet, so `mac` stays unset and callers must
  // not read it.
  if (r < 0 || final_ctx == nullptr) {
    return r;
  }
  return finish(final_ctx.get(), *pads_of(key), mac) ? 0 : DST_CRYPTO_FAILED;
}

int hmac_sign(int mode, dst_key_rec* key, void** context,
              const unsigned char* data, int len, unsigned char* signature,
              int siglen) {
  const bool final = (mode & SIG_MODE_FINAL) != 0;
  // Room is checked before any hashing, and only on the final step, because earlier steps write no
  // signature and may pass null.
  if (final &&
      (signature == nullptr || siglen < static_cast<int>(kMd5Length))) {
    return dst_s_refuse_steps(mode, context, DST_SIGNATURE_ROOM);
  }
  unsigned char mac[kMd5Length];
  const int r = hmac_steps(mode, key, context, data, len, mac);
  if (r < 0 || !final) {
    return r;
  }
  std::memcpy(signature, mac, kMd5Length);
  return static_cast<int>(kMd5Length);
}

int hmac_verify(int mode, dst_key_rec* key, void** context,
                const unsigned char* data, int len,
                const unsigned char* signature, int siglen) {
  const bool final = (mode & SIG_MODE_FINAL) != 0;
  unsigned char mac[kMd5Length];
  const int r = hmac_steps(mode, key, context, data, len, mac);
  if (r < 0 || !final) {
    return r;
  }
  // Checked after the steps have run, so the final context has been consumed by then. With a
  // 16-byte MAC, a 12-byte signature gets this room error, while a 20-byte one fails verification
  // below.
  if (signature == nullptr || siglen < static_cast<int>(kMd5Length)) {
    return DST_SIGNATURE_ROOM;
  }
  // A MAC is compared in constant time, so a forger learns nothing from how
  // long the comparison took.
  return siglen == static_cast<int>(kMd5Length) &&
                 CRYPTO_memcmp(mac, signature, kMd5Length) == 0
             ? 0
             : DST_VERIFY_FAILED;
}

// Returns 0 for equal keys, including two without material. Comparing the inner pad is enough,
// since both pads come from the same block. Keys that differ only in trailing zero bytes compare
// equal, because short keys are zero-padded; `size` is not consulted.
int hmac_compare(const dst_key_rec* a, const dst_key_rec* b) {
  if (a->material == nullptr || b->material == nullptr) {
    return a->material == b->material ? 0 : 1;
  }
  return CRYPTO_memcmp(pads_of(a)->inner, pads_of(b)->inner, kHmacBlock) == 0
             ? 0
             : 1;
}

void* hmac_destroy(void* material) {
  detail::secret_free(material);
  return nullptr;
}

// Replaces the key's material by pads built from `bytes`, kept in secret
// memory: either pad XORed with its byte is the key.
int set_key(dst_key_rec* key, const unsigned char* bytes, std::size_t len) {
  auto* pads = detail::secret_new<hmac_pads>();
  if (pads == nullptr) {
    return DST_NO_MEMORY;
  }
  // The new pads are complete before the old material is released, so a failure leaves the key's
  // material and size as they were.
  const int length = dst_s_hmac_pads(pads, bytes, len);
  if (length < 0) {
    hmac_destroy(pads);
    return DST_BAD_ARGUMENT;
  }
  hmac_destroy(key->material);
  key->material = pads;
  // The size is in bytes and counts what the pads hold: 20 for a 20-byte key, but 16 for a
  // 100-byte key, which was hashed first.
  key->size = length;
  return 1;
}

// Empty data is accepted, even as a null pointer, and gives a key of size 0 whose block is all
// zeros.
int hmac_from_dns_key(dst_key_rec* key, const unsigned char* data, int len) {
  if (key == nullptr || len < 0 || (data == nullptr && len > 0)) {
    return DST_BAD_ARGUMENT;
  }
  return set_key(key, data, static_cast<std::size_t>(len));
}

// The key bytes recovered from the inner pad.
void key_bytes(const dst_key_rec* key, unsigned char* out) {
  for (std::size_t i = 0; i < kHmacBlock; ++i) {
    out[i] = pads_of(key)->inner[i] ^ kInnerByte;
  }
}

int hmac_to_dns_key(const dst_key_rec* key, unsigned char* out, int size) {
  // The buffer must be at least one byte larger than the key: a 16-byte key needs a `size` of 17
  // or more.
  if (key == nullptr || key->material == nullptr || out == nullptr ||
      key->size < 0 || size <= key->size) {
    return DST_BAD_ARGUMENT;
  }
  unsigned char bytes[kHmacBlock];
  const scoped_cleanse clear(bytes, sizeof bytes);
  key_bytes(key, bytes);
  std::memcpy(out, bytes, static_cast<std::size_t>(key->size));
  return key->size;
}

int hmac_generate(dst_key_rec* key, int) {
  if (key == nullptr || key->size <= 0) {
    return 0;
  }
  // On entry `size` is a length in bits, rounded up to bytes and capped at the block: 128 gives
  // 16, 129 gives 17 and 1000 gives 64. `set_key` then replaces it with the length in bytes.
  const int len = std::min((key->size + 7) / 8, static_cast<int>(kHmacBlock));
  unsigned char quick[kHmacBlock];
  unsigned char strong[kHmacBlock];
  const scoped_cleanse clear_quick(quick, sizeof quick);
  const scoped_cleanse clear_strong(strong, sizeof strong);
  dst_random(DST_RAND_QUICK, len, quick);
  // The strong source must deliver every byte, or no key is made. The quick bytes are only mixed
  // in by XOR.
  if (dst_random(DST_RAND_STD, len, strong) != len) {
    return 0;
  }
  for (int i = 0; i < len; ++i) {
    strong[i] ^= quick[i];
  }
  return set_key(key, strong, static_cast<std::size_t>(len)) > 0 ? 1 : 0;
}

int hmac_to_file_fmt(const dst_key_rec* key, char* out, int size) {
  if (key == nullptr || key->material == nullptr || out == nullptr ||
      size <= 0) {
    return DST_BAD_ARGUMENT;
  }
  unsigned char bytes[kHmacBlock];
  const scoped_cleanse clear(bytes, sizeof bytes);
  key_bytes(key, bytes);
  // Every byte of the key, trailing zeros too: without them the key read
  // back would be shorter, and so would its DNS KEY data.
  const auto len = static_cast<std::size_t>(
      std::clamp(key->size, 0, static_cast<int>(kHmacBlock)));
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
  // `set_key` reports success as 1, while this entry reports 0; its separate error codes all
  // become DST_BAD_ARGUMENT.
  return set_key(key, bytes, static_cast<std::size_t>(n)) > 0
             ? 0
             : DST_BAD_ARGUMENT;
}

// The entries are positional, so their order must match the fields of `dst_func`.
constexpr dst_func hmac_md5_ops = {
    hmac_sign,         hmac_verify,      hmac_compare,
    hmac_generate,     hmac_destroy,     hmac_to_dns_key,
    hmac_from_dns_key, hmac_to_file_fmt, hmac_from_file_fmt,
};

}  // namespace

// Builds both pads from a key of any length and returns the key length they represent, or -1 when
// hashing a long key fails. The pads are written only after that hashing has succeeded.
int dst_s_hmac_pads(hmac_pads* pads, const unsigned char* key,
                    std::size_t len) {
  // The zero fill is the padding for short keys and for the digest of a long one, so it must stay.
  unsigned char block[kHmacBlock] = {};
  const scoped_cleanse clear(block, sizeof block);
  if (len > kHmacBlock) {
    unsigned int n = 0;
    if (EVP_Digest(key, len, block, &n, md5(), nullptr) != 1) {
      return -1;
    }
    len = kMd5Length;
  } else if (len > 0) {
    std::memcpy(block, key, len);
  }
  // A key byte 0x41 becomes 0x77 in the inner pad and 0x1D in the outer; padding bytes become 0x36
  // and 0x5C. XORing 0x77 with 0x36 again gives 0x41, which is how `key_bytes` recovers the key.
  for (std::size_t i = 0; i < kHmacBlock; ++i) {
    pads->inner[i] = block[i] ^ kInnerByte;
    pads->outer[i] = block[i] ^ kOuterByte;
  }
  return static_cast<int>(len);
}

// On false, `out` must not be used as a MAC; on true it holds kMd5Length bytes. The pads are only
// read, so one set can serve many messages.
bool dst_s_hmac_md5(const hmac_pads& pads, const unsigned char* data,
                    std::size_t len, unsigned char* out) {
  md_ctx_ptr ctx(EVP_MD_CTX_new());
  return ctx != nullptr && start_inner(ctx.get(), &pads) == 1 &&
         EVP_DigestUpdate(ctx.get(), data, len) == 1 &&
         finish(ctx.get(), pads, out);
}

// The table is registered by address, which stays valid because it has static storage.
void dst_hmac_md5_init() { dst_s_register(KEY_HMAC_MD5, &hmac_md5_ops); }

}  // namespace nsw
