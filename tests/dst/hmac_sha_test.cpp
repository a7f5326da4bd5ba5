// The HMAC-SHA providers (161 to 165) through the toolkit's steps and key
// files, checked against libcrypto's own HMAC and published vectors.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include <nsw/dst/dst.h>
#include "tests/common/test_util.h"
#include "tests/dst/dst_test_util.h"

namespace nsw::test {
namespace {

using key_ptr = std::unique_ptr<dst_key_rec, key_deleter>;

// Runs five HMAC-SHA algorithms through signing, verifying, key generation and key files. A table
// gives the lengths and names of each, and every test except the published vectors loops over it,
// so a new algorithm is covered by adding a row. MACs are made through the toolkit's steps and
// compared with those that libcrypto computes on its own from the same secret and data. The
// context that links the steps starts null and must be null again once the final step has run.
struct sha_case {
  int alg;
  const char* digest;  // libcrypto's name
  int mac;
  int block;
  const char* file_name;
};

// The block length decides when a secret is hashed first: one of 100 bytes is hashed for SHA2-256,
// whose block is 64, but used whole for SHA2-512, whose block is 128.
constexpr sha_case kShas[] = {
    {KEY_HMAC_SHA1, "SHA1", 20, 64, "HMAC_SHA1"},
    {KEY_HMAC_SHA224, "SHA2-224", 28, 64, "HMAC_SHA224"},
    {KEY_HMAC_SHA256, "SHA2-256", 32, 64, "HMAC_SHA256"},
    {KEY_HMAC_SHA384, "SHA2-384", 48, 128, "HMAC_SHA384"},
    {KEY_HMAC_SHA512, "SHA2-512", 64, 128, "HMAC_SHA512"},
};

key_ptr sha_key(int alg, const bytes& secret, const char* name = "sha.") {
  return key_ptr(dst_buffer_to_key(name, alg, 0x4000, 255, secret.data(),
                                   static_cast<int>(secret.size())));
}

// libcrypto's HMAC of the same key and data.
bytes reference_mac(const char* digest, const bytes& secret,
                    const bytes& data) {
  // The algorithm and the context are owned here and freed by hand. The checks in between are
  // EXPECT and not ASSERT, so a failed call still reaches the two frees.
  EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(hmac);
  // The parameter constructor takes a non-const char pointer, so the name is copied into a string
  // that lives until init has read it. The length 0 passed with it tells libcrypto to measure the
  // string itself.
  std::string name = digest;
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, name.data(), 0),
      OSSL_PARAM_construct_end()};
  // 64 bytes hold the longest MAC in the table, SHA2-512's; the length written cuts the vector
  // down afterwards, to 20 for SHA1.
  bytes mac(64);
  std::size_t n = 0;
  EXPECT_EQ(EVP_MAC_init(ctx, secret.data(), secret.size(), params), 1);
  EXPECT_EQ(EVP_MAC_update(ctx, data.data(), data.size()), 1);
  EXPECT_EQ(EVP_MAC_final(ctx, mac.data(), &n, mac.size()), 1);
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(hmac);
  mac.resize(n);
  return mac;
}

// The MAC made in init, two updates and final.
bytes mac_in_steps(dst_key_rec* key, const bytes& data) {
  bytes mac(128);
  void* ctx = nullptr;
  const int half = static_cast<int>(data.size() / 2);
  // Init is joined with the first update, and the last update with final, so this also checks that
  // mode flags can be combined in one call.
  EXPECT_EQ(dst_sign_data(SIG_MODE_INIT | SIG_MODE_UPDATE, key, &ctx,
                          data.data(), half, nullptr, 0),
            0);
  const int n =
      dst_sign_data(SIG_MODE_UPDATE | SIG_MODE_FINAL, key, &ctx,
                    data.data() + half, static_cast<int>(data.size()) - half,
                    mac.data(), static_cast<int>(mac.size()));
  EXPECT_EQ(ctx, nullptr);
  // A negative error code becomes an empty MAC, so a failed signing shows up as a mismatch instead
  // of a resize to a huge length.
  mac.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return mac;
}

// Returns 0 only for a match. It works in one call, so a MAC made in steps is also checked against
// the one-call route.
int verify(dst_key_rec* key, const bytes& data, const bytes& mac) {
  void* ctx = nullptr;
  return dst_verify_data(SIG_MODE_ALL, key, &ctx, data.data(),
                         static_cast<int>(data.size()), mac.data(),
                         static_cast<int>(mac.size()));
}

TEST(HmacSha, PublishedVectors) {
  // RFC 2202 #1 and RFC 4231 #1: a key of 20 bytes 0x0B over "Hi There".
  const key_ptr sha1 = sha_key(KEY_HMAC_SHA1, bytes(20, 0x0B));
  const key_ptr sha256 = sha_key(KEY_HMAC_SHA256, bytes(20, 0x0B));
  ASSERT_NE(sha1, nullptr);
  ASSERT_NE(sha256, nullptr);
  const bytes data = from_text("Hi There");
  const bytes mac1 = mac_in_steps(sha1.get(), data);
  const bytes mac256 = mac_in_steps(sha256.get(), data);
  EXPECT_EQ(to_hex(mac1.data(), mac1.size()),
            "b617318655057264e28bc0b6fb378c8ef146be00");
  EXPECT_EQ(to_hex(mac256.data(), mac256.size()),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
}

TEST(HmacSha, SameAsLibcrypto) {
  // 329 bytes, split by the step helper into 164 and 165. The first part ends 36 bytes into a
  // block for both block sizes, so the second update must carry on from a partly filled block.
  const bytes data =
      from_text("what do ya want for nothing? " + std::string(300, 'x'));
  for (const sha_case& c : kShas) {
    // Short, one block exactly, and longer than a block (hashed first).
    for (const std::size_t length :
         {std::size_t{4}, static_cast<std::size_t>(c.block),
          static_cast<std::size_t>(c.block) + 3}) {
      // For SHA2-256 the lengths are 4, 64 and 67. A secret of exactly one block must still be
      // used as it is, so the middle case catches a limit that is off by one.
      SCOPED_TRACE(std::string(c.digest) + " key " + std::to_string(length));
      bytes secret(length);
      for (std::size_t i = 0; i < length; ++i) {
        // The values wrap at 256 (i = 37 gives 260, stored as 4) but do not repeat within the
        // longest secret of 131 bytes, so lost or swapped bytes would change the MAC.
        secret[i] = static_cast<unsigned char>(i * 7 + 1);
      }
      const key_ptr key = sha_key(c.alg, secret);
      ASSERT_NE(key, nullptr);
      EXPECT_EQ(dst_sig_size(key.get()), c.mac);
      const bytes expected = reference_mac(c.digest, secret, data);
      const bytes mac = mac_in_steps(key.get(), data);
      EXPECT_EQ(mac, expected);
      EXPECT_EQ(verify(key.get(), data, mac), 0);

      bytes wrong = mac;
      // Changes the last byte only, so the comparison has to reach the end of the MAC to notice.
      wrong.back() ^= 1;
      EXPECT_EQ(verify(key.get(), data, wrong), DST_VERIFY_FAILED);
      // Only the whole MAC verifies: a truncated one is refused, and so is
      // a longer one that starts with it.
      const bytes truncated(mac.begin(), mac.begin() + c.mac / 2);
      EXPECT_EQ(verify(key.get(), data, truncated), DST_SIGNATURE_ROOM);
      bytes longer = mac;
      longer.push_back(0);
      EXPECT_EQ(verify(key.get(), data, longer), DST_VERIFY_FAILED);
    }
  }
}

TEST(HmacSha, LongKeyIsItsDigestAndSignatureRoom) {
  for (const sha_case& c : kShas) {
    SCOPED_TRACE(c.digest);
    // One byte over the block is the shortest secret that gets hashed: for SHA2-256, 65 bytes go
    // in and a key of 32 is kept.
    const bytes long_secret(static_cast<std::size_t>(c.block) + 1, 0xAA);
    const key_ptr key = sha_key(c.alg, long_secret);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->size, c.mac);
    unsigned char out[256];
    ASSERT_EQ(dst_key_to_buffer(key.get(), out, sizeof out), c.mac);

    unsigned char mac[64];
    void* ctx = nullptr;
    // One byte too little is refused and leaves no context behind, so the same pointer can serve
    // the next call, where the exact length is enough. The exported key bytes merely serve as data
    // to sign.
    EXPECT_EQ(
        dst_sign_data(SIG_MODE_ALL, key.get(), &ctx, out, 4, mac, c.mac - 1),
        DST_SIGNATURE_ROOM);
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(dst_sign_data(SIG_MODE_ALL, key.get(), &ctx, out, 4, mac, c.mac),
              c.mac);
  }
}

TEST(HmacSha, GeneratedKeysAreHeldToOneBlock) {
  for (const sha_case& c : kShas) {
    SCOPED_TRACE(c.digest);
    EXPECT_EQ(dst_check_algorithm(c.alg), 1);
    const key_ptr a(dst_generate_key("gen.sha.", 256, 0, 0x4000, 255, c.alg));
    const key_ptr b(dst_generate_key("gen.sha.", 256, 0, 0x4000, 255, c.alg));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // 256 bits are 32 bytes, less than either block size, so the request is met in full.
    EXPECT_EQ(a->size, 32);
    EXPECT_NE(dst_compare_keys(a.get(), b.get()), 0);
    const key_ptr wide(
        dst_generate_key("gen.sha.", 4096, 0, 0x4000, 255, c.alg));
    ASSERT_NE(wide, nullptr);
    // 4096 bits would be 512 bytes. The result is one block long and not one digest long, so an
    // oversized request is cut down, unlike an oversized secret, which is hashed.
    EXPECT_EQ(wide->size, c.block);
  }
}

TEST(HmacSha, KeyFilesRoundTripEveryByte) {
  constexpr int kBoth = DST_PUBLIC | DST_PRIVATE;
  for (const sha_case& c : kShas) {
    SCOPED_TRACE(c.digest);
    // Trailing zero bytes are part of the secret and are written.
    const bytes secret = from_text(std::string("secret\0\0", 8));
    const key_ptr key = sha_key(c.alg, secret, "sha.files.");
    ASSERT_NE(key, nullptr);
    // Writing returns 1 for the public file plus the byte count of the private one, so more than 1
    // means that both were written.
    ASSERT_GT(dst_write_key(key.get(), kBoth), 1);
    char file[256];
    ASSERT_EQ(dst_s_build_filename(file, key->name, key->id, key->alg,
                                   "private", sizeof file),
              0);
    // The first six bytes encode as c2VjcmV0 and the two zeros as AAA=, so dropped zeros would
    // show in the text.
    EXPECT_EQ(read_file(key_dir() / file),
              "Private-key-format: v1.2\nAlgorithm: " + std::to_string(c.alg) +
                  " (" + c.file_name + ")\nKey: c2VjcmV0AAA=\n");
    struct stat status {};
    ASSERT_EQ(dst_s_build_filename(file, key->name, key->id, key->alg, "key",
                                   sizeof file),
              0);
    ASSERT_EQ(stat((key_dir() / file).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600U);  // the public file is the secret

    const key_ptr back(dst_read_key(key->name, key->id, c.alg, kBoth));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->alg, c.alg);
    // A size of 6 here would mean that the zeros were lost in reading.
    EXPECT_EQ(back->size, 8);
    EXPECT_EQ(dst_compare_keys(back.get(), key.get()), 0);
    const bytes data = from_text("round trip");
    EXPECT_EQ(mac_in_steps(back.get(), data), mac_in_steps(key.get(), data));
  }
}

}  // namespace
}  // namespace nsw::test
