// The key toolkit: algorithm-independent key records, signing and
// verification in init/update/final steps, DNS KEY record data, key files
// and key generation, over providers for RSA/MD5 (1), DSA/SHA-1 (3),
// HMAC-MD5 (157) and HMAC-SHA1 to HMAC-SHA512 (161 to 165).
//
// Every call initialises the toolkit on first use (dst_init), once for the
// process: the registry and the key directory are then only read, and the
// random generators are guarded, so the calls may be made from many threads
// at once. A key record belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace nsw {

// Algorithm numbers.
inline constexpr int KEY_RSA = 1;
inline constexpr int KEY_DSA = 3;
inline constexpr int KEY_HMAC_MD5 = 157;
// Algorithm 158 is known to dst_sig_size only (20 bytes); it has no
// provider.
// HMAC over SHA-1 and SHA-2 (RFC 4635), with the numbers their key files
// commonly carry. Their key data is the secret, as for HMAC-MD5; a secret
// longer than the digest's block (64 bytes, 128 for SHA-384 and SHA-512)
// is replaced by its digest.
inline constexpr int KEY_HMAC_SHA1 = 161;
inline constexpr int KEY_HMAC_SHA224 = 162;
inline constexpr int KEY_HMAC_SHA256 = 163;
inline constexpr int KEY_HMAC_SHA384 = 164;
inline constexpr int KEY_HMAC_SHA512 = 165;
// Size of the provider registry, indexed by algorithm number.
inline constexpr int DST_MAX_ALGS = 166;

// Steps of dst_sign_data and dst_verify_data, combined as bits.
inline constexpr int SIG_MODE_INIT = 1;
inline constexpr int SIG_MODE_UPDATE = 2;
inline constexpr int SIG_MODE_FINAL = 4;
inline constexpr int SIG_MODE_ALL = 7;

// Which files dst_read_key and dst_write_key handle, combined as bits.
inline constexpr int DST_PUBLIC = 0x4000000;
inline constexpr int DST_PRIVATE = 0x2000000;

// Generators of dst_random.
inline constexpr int DST_RAND_QUICK = 1;  // fast, not for secrets
inline constexpr int DST_RAND_SEMI = 2;   // keyed digests in counter mode
inline constexpr int DST_RAND_STD = 3;    // the operating system's source

// The low 16 flag bits of DNS KEY data announce extended flags with this bit.
inline constexpr std::uint32_t DST_EXTEND_FLAG = 0x1000;

// Negative results.
inline constexpr int DST_BAD_ARGUMENT = -1;
inline constexpr int DST_NO_MEMORY = -2;
inline constexpr int DST_WRITE_FAILED = -5;  // or the provider cannot write
inline constexpr int DST_OPEN_FAILED = -6;
inline constexpr int DST_NO_FILE_TEXT = -8;     // the provider produced none
inline constexpr int DST_CRYPTO_FAILED = -23;   // the cryptographic kit failed
inline constexpr int DST_SIGNATURE_ROOM = -25;  // signature buffer too small
inline constexpr int DST_VERIFY_FAILED = -28;
inline constexpr int DST_MISSING_KEY = -30;  // final without material or buffer
inline constexpr int DST_UNSUPPORTED_ALGORITHM = -31;

struct dst_func;

// A key. Records come from the system allocator and are released only by
// dst_free_key. `material` belongs to the provider: for the HMAC keys the
// two pads, in pages of their own that core dumps leave out and that
// are cleared on release; for RSA and DSA an EVP_PKEY* of OpenSSL's
// libcrypto (public only when read from a public key file or DNS KEY data),
// whose memory libcrypto manages.
struct dst_key_rec {
  char* name;           // the key's domain name, owned by the record
  int size;             // bits; the key length in bytes for HMAC keys
  int proto;            // DNS KEY protocol octet
  int alg;              // algorithm number
  std::uint32_t flags;  // DNS KEY flags, extended flags in the high 16 bits
  std::uint16_t id;     // key tag
  void* material;       // null for a key without material
  const dst_func* ops;  // the algorithm's provider
};

// The operations an algorithm's provider offers; a null slot is one it does
// not offer. Results follow the functions below that call them.
struct dst_func {
  int (*sign)(int mode, dst_key_rec* key, void** context,
              const unsigned char* data, int len, unsigned char* signature,
              int siglen);
  int (*verify)(int mode, dst_key_rec* key, void** context,
                const unsigned char* data, int len,
                const unsigned char* signature, int siglen);
  int (*compare)(const dst_key_rec* a, const dst_key_rec* b);
  int (*generate)(dst_key_rec* key, int exp);  // > 0 on success
  void* (*destroy)(void* material);            // null
  int (*to_dns_key)(const dst_key_rec* key, unsigned char* out, int size);
  int (*from_dns_key)(dst_key_rec* key, const unsigned char* data, int len);
  int (*to_file_fmt)(const dst_key_rec* key, char* out, int size);
  int (*from_file_fmt)(dst_key_rec* key, const char* text, int len);
};

// Runs once: reads DSTKEYPATH (used when it names a directory and is at most
// 255 characters long; without it keys are in the current directory),
// clears the registry and registers the providers. Set-user-ID programs
// ignore DSTKEYPATH and keep their keys in a directory fixed when the
// library was built (NSW_SECURE_KEY_DIR), never in their caller's.
void dst_init();

// 1 when the algorithm has a provider, else 0.
int dst_check_algorithm(int alg);

// 0 for the same key (or equal material by the provider's compare); 4 when
// either is null; 1 different algorithm, 2 different size, 3 different id;
// otherwise the provider's compare result.
int dst_compare_keys(const dst_key_rec* a, const dst_key_rec* b);

// The steps of `mode` over `data` with the digest context kept in *context
// between calls (the final step releases it, even when it is refused). The
// final step returns the signature length; the earlier ones 0. -1 for a
// null key or a missing context, -30 for a final step without key material
// or signature buffer, -31 for an unknown algorithm, 0 when the provider
// cannot sign; providers add -23 (kit failure) and -25 (signature buffer
// too small).
int dst_sign_data(int mode, dst_key_rec* key, void** context,
                  const unsigned char* data, int len, unsigned char* signature,
                  int siglen);
// As dst_sign_data; the final step checks `signature` and returns 0 when it
// verifies, -28 when it does not. -31 when the provider cannot verify.
int dst_verify_data(int mode, dst_key_rec* key, void** context,
                    const unsigned char* data, int len,
                    const unsigned char* signature, int siglen);

// The key stored in the files "K<name>+<alg>+<id>.key" and, with
// DST_PRIVATE, ".private" of the key directory, or null when a file cannot
// be opened or read, is malformed, names another algorithm, or (private)
// holds a key whose id is not `id`. The caller owns the key.
dst_key_rec* dst_read_key(const char* name, std::uint16_t id, int alg,
                          int type);
// Writes the key's public file (result 1) and, for a key with material, its
// private file (result: its length); the results are added. Private files,
// and the public files of HMAC keys, which carry the secret, are created
// with mode 0600, other public files 0644; each file is written in full to a
// temporary file beside it and then renamed into place. -1 bad argument or a
// name that makes no file name, -5 not written, -6 not opened, -8 the
// provider produced no text, -31 unknown algorithm.
int dst_write_key(const dst_key_rec* key, int type);

// A key from DNS KEY record data (flags, protocol, algorithm, extended flags
// when DST_EXTEND_FLAG is set, key data); its id comes from the whole data.
// Null for fewer than 4 bytes, an unknown algorithm or key data the
// provider rejects; empty key data gives a key without material.
dst_key_rec* dst_dnskey_to_key(const char* name, const unsigned char* rdata,
                               int len);
// The key's DNS KEY record data in `out`: its length, -1 for bad arguments
// or too little room, -31 for an unknown algorithm. Extended flags follow
// the header when the flags exceed 16 bits or DST_EXTEND_FLAG is set.
int dst_key_to_dnskey(const dst_key_rec* key, unsigned char* out, int size);
// A key made from the provider's key data (the DNS KEY data after its
// header), with its id computed; null on any failure.
dst_key_rec* dst_buffer_to_key(const char* name, int alg, std::uint32_t flags,
                               int proto, const unsigned char* data, int len);
// The key data (without the DNS KEY header): its length, 0 on failure.
int dst_key_to_buffer(const dst_key_rec* key, unsigned char* out, int size);

// A new key of `bits` bits; `bits` 0 gives a key without material. `exp`
// picks the RSA public exponent: 0 gives 65537, any other value is used as
// the exponent itself (odd, at least 3). RSA takes 512 to 4096 bits, DSA 512
// to 1024 in steps of 64, HMAC-MD5 up to 512, the HMAC-SHA keys up to their
// digest's block (512 bits, 1024 for SHA-384 and SHA-512). Null on failure.
dst_key_rec* dst_generate_key(const char* name, int bits, int exp,
                              std::uint32_t flags, int proto, int alg);

// Clears and releases the key's material, name and record; returns null.
dst_key_rec* dst_free_key(dst_key_rec* key);

// Signature bytes: RSA (size + 7) / 8, DSA 40 (r and s of 20 bytes each),
// HMAC-MD5 16, algorithm 158 20, HMAC-SHA the digest's length (20, 28, 32,
// 48, 64); -1 otherwise.
int dst_sig_size(const dst_key_rec* key);

// `wanted` bytes from the generator `mode` into `out`: the count produced,
// -1 when mode 3 is asked for more than 2047 bytes, 0 for bad arguments or
// an unknown mode.
int dst_random(int mode, int wanted, unsigned char* out);
// The next value of the quick generator; a positive `inc` advances its
// counter by that much first.
std::uint32_t dst_s_quick_random(int inc);
// Reseeds the quick generator; a zero argument restores the built-in value.
void dst_s_quick_random_set(std::uint32_t state, std::uint32_t counter);
// Bytes from the operating system's random source: the count, -1 when
// `size` exceeds 2047.
int dst_s_random(unsigned char* out, int size);
// Bytes of the keyed counter-mode generator: the count, -2 for bad
// arguments.
int dst_s_semi_random(unsigned char* out, int size);

// The key tag of DNS KEY record data; 0 for null data.
std::uint16_t dst_s_dns_key_id(const unsigned char* rdata, int len);
// The one's-complement-style sum behind the tag; 0xFFFF for null data or
// len <= 0.
std::uint16_t dst_s_id_calc(const unsigned char* data, int len);

// "K<name>+<alg>+<id>.<suffix>" into `out`: 0, or -1 when it does not fit in
// `outsize` bytes or would contain "/", "\" or ":".
int dst_s_build_filename(char* out, const char* name, std::uint16_t id, int alg,
                         const char* suffix, std::size_t outsize);
// `file` opened in the key directory with the fopen `mode`. Only a file the
// call creates ("w" or "a" of a missing file) gets `permissions`, less the
// umask; an existing file keeps its mode. Reading accepts only regular
// files; the other modes refuse a symbolic link in the file's place. Null
// when the path reaches 256 characters or the file cannot be opened.
std::FILE* dst_s_fopen(const char* file, const char* mode, int permissions);

}  // namespace nsw
