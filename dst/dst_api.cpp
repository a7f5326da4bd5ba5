/*
 * Passes the toolkit's calls to the provider registered for a key's algorithm and manages the key
 * records they work on. dst_init fills the registry and the key directory once, and provider
 * lookups run it first, so no caller has to initialise anything. A new key starts in
 * dst_s_make_key as a record without material; the provider then adds the material, and the key id
 * comes from the DNS KEY data, either as received or as written back from the new key. Sign and
 * verify calls are checked here, while the digest steps are left to the provider.
 */
#include <openssl/crypto.h>
#include <stdlib.h>
#include <sys/auxv.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <mutex>
#include <string_view>

#include <nsw/dnswire/internal/wire_reader.h>
#include <nsw/dnswire/internal/wire_writer.h>
#include <nsw/dnswire/key_tag.h>
#include <nsw/dst/detail/digest_steps.h>
#include <nsw/dst/detail/dst_internal.h>
#include <nsw/dst/dst.h>

namespace nsw {

namespace {

// Filled once, by the first dst_init of any thread; only read afterwards.
std::once_flag initialised;
std::array<const dst_func*, DST_MAX_ALGS> registry{};

// The key directory with its "/", NUL-terminated: 255 characters of
// DSTKEYPATH and the separator.
constexpr std::size_t kMaxDirLength = 255;
char key_path[kMaxDirLength + 2] = "";

// The longest DNS KEY data a key id is computed from.
constexpr int kMaxDnsKey = 2048;
// Bytes of the DNS KEY header: flags, protocol, algorithm; two more for
// extended flags.
constexpr int kKeyHeader = 4;
constexpr int kExtendedHeader = 6;

// The key directory of set-user-ID programs, fixed when the library was
// built. A relative one would again be their caller's choice.
constexpr std::string_view kSecureKeyDir = NSW_SECURE_KEY_DIR;
// These are the preconditions of set_key_path, checked when building: the leading "/" also rules
// out an empty string, and the length keeps the copy within key_path.
static_assert(kSecureKeyDir.starts_with('/') &&
                  kSecureKeyDir.size() <= kMaxDirLength,
              "NSW_SECURE_KEY_DIR must be an absolute path of at most 255 "
              "characters");

// `dir` must hold 1 to 255 characters, since back() needs one and key_path has room for 255 plus
// two. At 255 characters without a final "/", the separator goes to index 255 and the NUL to 256,
// the last byte.
void set_key_path(std::string_view dir) {
  std::size_t length = dir.size();
  std::memcpy(key_path, dir.data(), length);
  if (dir.back() != '/') {
    key_path[length++] = '/';
  }
  key_path[length] = '\0';
}

void read_key_path() {
  // A program with raised privileges must not read or write keys where its
  // caller says: there DSTKEYPATH is ignored, and so is the caller's current
  // directory, in favour of the fixed key directory.
  const char* dir = secure_getenv("DSTKEYPATH");
  if (dir == nullptr) {
    // secure_getenv gives null both for an unset variable and for a program with raised
    // privileges; AT_SECURE tells the two apart, and only the second gets the fixed directory.
    if (getauxval(AT_SECURE) != 0) {
      set_key_path(kSecureKeyDir);
    }
    return;
  }
  const std::size_t length = std::strlen(dir);
  struct stat status;
  // An unusable DSTKEYPATH is passed over without an error, and key_path stays as it was. The
  // length is checked here because set_key_path copies without a check.
  if (length == 0 || length > kMaxDirLength || stat(dir, &status) != 0 ||
      !S_ISDIR(status.st_mode)) {
    return;
  }
  set_key_path(std::string_view(dir, length));
}

// Everything a sign or verify call checks before its provider runs.
int check_steps(int mode, const dst_key_rec* key, const void* signature) {
  if (key == nullptr) {
    return DST_BAD_ARGUMENT;
  }
  // Material and signature matter only to the final step, so init and update pass without them.
  // This test comes before the one for a provider: a final step on a key with neither material nor
  // provider gives -30, not -31.
  if ((mode & SIG_MODE_FINAL) != 0 &&
      (key->material == nullptr || signature == nullptr)) {
    return DST_MISSING_KEY;
  }
  if (key->ops == nullptr) {
    return DST_UNSUPPORTED_ALGORITHM;
  }
  return 0;
}

}  // namespace

// OPENSSL_cleanse is used because a plain memset of memory about to go out of scope may be
// optimised away.
scoped_cleanse::~scoped_cleanse() { OPENSSL_cleanse(data_, size_); }

void dst_init() {
  std::call_once(initialised, [] {
    read_key_path();
    // The registry must be cleared before the providers register, or their entries would be lost.
    registry.fill(nullptr);
    dst_hmac_init();
    dst_rsa_init();
    dst_dsa_init();
  });
}

const char* dst_s_key_path() {
  dst_init();
  return key_path;
}

// Providers call this while dst_init is still inside call_once, so it must not call dst_init
// itself: that would wait for its own completion. Numbers outside the registry are ignored.
void dst_s_register(int alg, const dst_func* ops) {
  if (alg >= 0 && alg < DST_MAX_ALGS) {
    registry[static_cast<std::size_t>(alg)] = ops;
  }
}

const dst_func* dst_s_provider(int alg) {
  dst_init();
  if (alg < 0 || alg >= DST_MAX_ALGS) {
    return nullptr;
  }
  return registry[static_cast<std::size_t>(alg)];
}

int dst_check_algorithm(int alg) { return dst_s_provider(alg) != nullptr; }

dst_key_rec* dst_s_make_key(const char* name, int alg, std::uint32_t flags,
                            int proto, int size) {
  const dst_func* ops = dst_s_provider(alg);
  if (name == nullptr || ops == nullptr) {
    return nullptr;
  }
  // calloc leaves material null and id 0, so dst_free_key can release the record at any later
  // stage, even when the provider never added material.
  auto* key = static_cast<dst_key_rec*>(std::calloc(1, sizeof(dst_key_rec)));
  if (key == nullptr) {
    return nullptr;
  }
  key->name = strdup(name);
  if (key->name == nullptr) {
    std::free(key);
    return nullptr;
  }
  key->size = size;
  key->proto = proto;
  key->alg = alg;
  key->flags = flags;
  key->ops = ops;
  return key;
}

dst_key_rec* dst_free_key(dst_key_rec* key) {
  if (key == nullptr) {
    return nullptr;
  }
  // The material goes first, while the record still holds the provider that knows how to release
  // it.
  if (key->material != nullptr && key->ops != nullptr &&
      key->ops->destroy != nullptr) {
    key->material = key->ops->destroy(key->material);
  }
  if (key->name != nullptr) {
    OPENSSL_cleanse(key->name, std::strlen(key->name));
    std::free(key->name);
  }
  OPENSSL_cleanse(key, sizeof *key);
  std::free(key);
  return nullptr;
}

int dst_compare_keys(const dst_key_rec* a, const dst_key_rec* b) {
  if (a == b) {
    return 0;
  }
  if (a == nullptr || b == nullptr) {
    return 4;
  }
  if (a->alg != b->alg) {
    return 1;
  }
  if (a->size != b->size) {
    return 2;
  }
  if (a->id != b->id) {
    return 3;
  }
  if (a->ops == nullptr || a->ops->compare == nullptr) {
    return 0;
  }
  // The provider sees only two distinct keys of equal algorithm, size and id, so its compare need
  // not check these again.
  return a->ops->compare(a, b);
}

int dst_sign_data(int mode, dst_key_rec* key, void** context,
                  const unsigned char* data, int len, unsigned char* signature,
                  int siglen) {
  dst_init();
  // A refused final step must still release the digest context of the earlier steps, which
  // dst_s_refuse_steps does before it passes the result on.
  if (const int bad = check_steps(mode, key, signature); bad != 0) {
    return dst_s_refuse_steps(mode, context, bad);
  }
  if (key->ops->sign == nullptr) {
    return 0;
  }
  return key->ops->sign(mode, key, context, data, len, signature, siglen);
}

int dst_verify_data(int mode, dst_key_rec* key, void** context,
                    const unsigned char* data, int len,
                    const unsigned char* signature, int siglen) {
  dst_init();
  if (const int bad = check_steps(mode, key, signature); bad != 0) {
    return dst_s_refuse_steps(mode, context, bad);
  }
  if (key->ops->verify == nullptr) {
    return DST_UNSUPPORTED_ALGORITHM;
  }
  return key->ops->verify(mode, key, context, data, len, signature, siglen);
}

std::uint16_t dst_s_id_calc(const unsigned char* data, int len) {
  if (data == nullptr || len <= 0) {
    return 0xFFFF;
  }
  return ns_key_tag_sum(data, static_cast<std::size_t>(len));
}

std::uint16_t dst_s_dns_key_id(const unsigned char* rdata, int len) {
  if (rdata == nullptr) {
    return 0;
  }
  if (len <= 0) {
    return 0xFFFF;
  }
  return ns_key_tag(rdata, static_cast<std::size_t>(len));
}

int dst_key_to_dnskey(const dst_key_rec* key, unsigned char* out, int size) {
  if (key == nullptr || out == nullptr) {
    return DST_BAD_ARGUMENT;
  }
  if (!dst_check_algorithm(key->alg)) {
    return DST_UNSUPPORTED_ALGORITHM;
  }
  const int header = dst_s_dnskey_header_size(key);
  if (size < header) {
    return DST_BAD_ARGUMENT;
  }
  // The writer is bounded to the header alone; the provider writes the key data behind it. A DSA
  // key of 1024 bits has T = 8 and 1 + 20 + 3 * 128 = 405 bytes of key data, so with a 4-byte
  // header the result is 409.
  detail::wire_writer fields(out, static_cast<std::size_t>(header));
  fields.u16(key->flags & 0xFFFF);
  fields.u8(static_cast<std::uint8_t>(key->proto));
  fields.u8(static_cast<std::uint8_t>(key->alg));
  if (header == kExtendedHeader) {
    fields.u16(key->flags >> 16);
  }
  if (key->material == nullptr || key->ops->to_dns_key == nullptr) {
    return header;
  }
  const int n = key->ops->to_dns_key(key, out + header, size - header);
  return n < 0 ? DST_BAD_ARGUMENT : header + n;
}

int dst_s_dnskey_header_size(const dst_key_rec* key) {
  // Readers take the extended flags when the flag bit announces them, so
  // they are written whenever it is set, even when they are zero.
  const bool extended = key->flags > 0xFFFF || (key->flags & DST_EXTEND_FLAG);
  return extended ? kExtendedHeader : kKeyHeader;
}

std::uint16_t dst_s_key_id(const dst_key_rec* key) {
  unsigned char rdata[kMaxDnsKey];
  // The buffer holds the whole key data, which for HMAC keys is the secret, so it is cleared on
  // every return.
  const scoped_cleanse clear(rdata, sizeof rdata);
  const int n = dst_key_to_dnskey(key, rdata, kMaxDnsKey);
  return n > 0 ? dst_s_dns_key_id(rdata, n) : 0;
}

dst_key_rec* dst_dnskey_to_key(const char* name, const unsigned char* rdata,
                               int len) {
  if (rdata == nullptr || len < kKeyHeader) {
    return nullptr;
  }
  detail::wire_reader fields(
      detail::wire_bytes(rdata, static_cast<std::size_t>(len)));
  std::uint32_t flags = fields.u16();
  const int proto = fields.u8();
  const int alg = fields.u8();
  if ((flags & DST_EXTEND_FLAG) != 0) {
    // Flags 0x1000 followed by extended flags 0x0001 become 0x00011000, and the key data then
    // starts at byte 6. A record of 4 or 5 bytes with the bit set ends too early and is refused.
    flags |= std::uint32_t{fields.u16()} << 16;
    if (!fields.ok()) {
      return nullptr;
    }
  }
  const auto start = static_cast<int>(fields.pos());
  dst_key_rec* key = dst_s_make_key(name, alg, flags, proto, 0);
  if (key == nullptr) {
    return nullptr;
  }
  // The id covers the bytes as received, not a version written back from the key.
  key->id = dst_s_dns_key_id(rdata, len);
  if (len > start &&
      (key->ops->from_dns_key == nullptr ||
       key->ops->from_dns_key(key, rdata + start, len - start) < 0)) {
    return dst_free_key(key);
  }
  return key;
}

dst_key_rec* dst_buffer_to_key(const char* name, int alg, std::uint32_t flags,
                               int proto, const unsigned char* data, int len) {
  dst_key_rec* key = dst_s_make_key(name, alg, flags, proto, -1);
  if (key == nullptr) {
    return nullptr;
  }
  if (key->ops->from_dns_key == nullptr ||
      key->ops->from_dns_key(key, data, len) < 0) {
    return dst_free_key(key);
  }
  // No record was received here, so the key is written out as DNS KEY data to get its id; the
  // material must be in place by now.
  key->id = dst_s_key_id(key);
  return key;
}

int dst_key_to_buffer(const dst_key_rec* key, unsigned char* out, int size) {
  if (key == nullptr || out == nullptr || key->material == nullptr ||
      key->ops == nullptr || key->ops->to_dns_key == nullptr) {
    return 0;
  }
  const int n = key->ops->to_dns_key(key, out, size);
  return n > 0 ? n : 0;
}

dst_key_rec* dst_generate_key(const char* name, int bits, int exp,
                              std::uint32_t flags, int proto, int alg) {
  dst_key_rec* key = dst_s_make_key(name, alg, flags, proto, bits);
  if (key == nullptr) {
    return nullptr;
  }
  // Generation fails at 0 as well as below, unlike from_dns_key, where only a negative result is a
  // failure.
  if (bits != 0 &&
      (key->ops->generate == nullptr || key->ops->generate(key, exp) <= 0)) {
    return dst_free_key(key);
  }
  key->id = dst_s_key_id(key);
  return key;
}

int dst_sig_size(const dst_key_rec* key) {
  if (key == nullptr) {
    return -1;
  }
  switch (key->alg) {
    case KEY_RSA:
      // Rounds up to whole bytes: 1023 bits give 1030 / 8 = 128, as 1024 bits do.
      return (key->size + 7) / 8;
    case KEY_DSA:
      return 40;
    case 158:
      return 20;
    default:
      return dst_s_hmac_size(key->alg);
  }
}

}  // namespace nsw
