// The HMAC-MD5 provider through the toolkit's sign and verify steps.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>

#include <nsw/dst/dst.h>
#include "tests/dst/dst_test_util.h"

namespace nsw::test {
namespace {

using key_ptr = std::unique_ptr<dst_key_rec, key_deleter>;

// Checks HMAC-MD5 keys by signing and verifying small inputs and comparing the results with
// published MACs, with each other and with expected error codes. The helpers make a key from raw
// secret bytes and then compute its MAC either in one call or in separate steps, so a test can
// hold both routes to the same value. The steps share a context pointer that starts null: the init
// step fills it, updates need it, and the final step releases it and sets it back to null, even
// when that step is refused. Error codes are compared exactly, because a short MAC, a wrong MAC
// and a missing key each give a different one.
key_ptr hmac_key(const bytes& secret) {
  // As TSIG makes its keys: flags 0x4000 (no zone key), protocol 255.
  return key_ptr(dst_buffer_to_key("tsig.example.", KEY_HMAC_MD5, 0x4000, 255,
                                   secret.data(),
                                   static_cast<int>(secret.size())));
}

std::string mac_in_one_call(dst_key_rec* key, const bytes& data) {
  // An MD5 digest is 16 bytes, so this holds exactly one MAC, and the call must return 16 as the
  // length it wrote.
  unsigned char mac[16];
  void* ctx = nullptr;
  EXPECT_EQ(dst_sign_data(SIG_MODE_ALL, key, &ctx, data.data(),
                          static_cast<int>(data.size()), mac, sizeof mac),
            16);
  // SIG_MODE_ALL starts and ends its own context, so nothing is left for the caller to release.
  EXPECT_EQ(ctx, nullptr);
  return to_hex(mac, sizeof mac);
}

// The same MAC computed in separate init, update and final calls, with the
// data split in two.
std::string mac_in_steps(dst_key_rec* key, const bytes& data) {
  unsigned char mac[16];
  void* ctx = nullptr;
  // The second update takes the size less this half, so an odd length loses no byte: 7 bytes would
  // go in as 3 and 4.
  const int half = static_cast<int>(data.size() / 2);
  // Init and update return 0 because they yield no signature bytes; only the final step returns a
  // length.
  EXPECT_EQ(dst_sign_data(SIG_MODE_INIT, key, &ctx, nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(
      dst_sign_data(SIG_MODE_UPDATE, key, &ctx, data.data(), half, nullptr, 0),
      0);
  EXPECT_EQ(dst_sign_data(SIG_MODE_UPDATE, key, &ctx, data.data() + half,
                          static_cast<int>(data.size()) - half, nullptr, 0),
            0);
  // The final step brings no data of its own, since the two updates have already taken all of it.
  EXPECT_EQ(
      dst_sign_data(SIG_MODE_FINAL, key, &ctx, nullptr, 0, mac, sizeof mac),
      16);
  return to_hex(mac, sizeof mac);
}

// Returns 0 for a match and an error code otherwise. The context is new for each call, so one
// check cannot affect the next.
int verify(dst_key_rec* key, const bytes& data, const bytes& mac) {
  void* ctx = nullptr;
  return dst_verify_data(SIG_MODE_ALL, key, &ctx, data.data(),
                         static_cast<int>(data.size()), mac.data(),
                         static_cast<int>(mac.size()));
}

struct vector_case {
  const char* name;
  bytes key;
  bytes data;
  const char* mac;
};

TEST(HmacMd5, PublishedVectors) {
  // The secrets are 16, 4, 16 and 80 bytes long. Only the last exceeds MD5's 64-byte block and so
  // takes the path that hashes the key.
  const vector_case cases[] = {
      {"RFC 2104 #1", bytes(16, 0x0B), from_text("Hi There"),
       "9294727a3638bb1c13f48ef8158bfc9d"},
      {"RFC 2104 #2", from_text("Jefe"),
       from_text("what do ya want for nothing?"),
       "750c783e6ab0b503eaa86e310a5db738"},
      {"RFC 2104 #3", bytes(16, 0xAA), bytes(50, 0xDD),
       "56be34521d144c88dbb8c733f0e8b3f6"},
      // RFC 2202: a key longer than the block is hashed first.
      {"RFC 2202 #6", bytes(80, 0xAA),
       from_text("Test Using Larger Than Block-Size Key - Hash Key First"),
       "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
  };
  for (const vector_case& c : cases) {
    SCOPED_TRACE(c.name);
    const key_ptr key = hmac_key(c.key);
    ASSERT_NE(key, nullptr);
    // The left side is a std::string, so the texts are compared and not the pointers.
    EXPECT_EQ(mac_in_one_call(key.get(), c.data), c.mac);
    EXPECT_EQ(mac_in_steps(key.get(), c.data), c.mac);
    bytes mac = from_hex(c.mac);
    EXPECT_EQ(verify(key.get(), c.data, mac), 0);
    // Flips one bit in the last byte, which a comparison that stopped early would miss.
    mac[15] ^= 1;
    EXPECT_EQ(verify(key.get(), c.data, mac), DST_VERIFY_FAILED);
    bytes changed = c.data;
    changed[0] ^= 1;
    // The expected MAC is decoded again here because the local copy still has its flipped bit;
    // this check must fail on the data alone.
    EXPECT_EQ(verify(key.get(), changed, from_hex(c.mac)), DST_VERIFY_FAILED);
  }
}

TEST(HmacMd5, LongKeyIsItsDigest) {
  // At 80 bytes the secret is longer than the 64-byte block, so HMAC uses its MD5 digest in its
  // place. A key made from that digest must therefore be the same key.
  const bytes long_secret = from_text(std::string(80, 'k'));
  bytes digest(16);
  unsigned int n = 0;
  ASSERT_EQ(EVP_Digest(long_secret.data(), long_secret.size(), digest.data(),
                       &n, EVP_md5(), nullptr),
            1);
  const key_ptr long_key = hmac_key(long_secret);
  const key_ptr short_key = hmac_key(digest);
  ASSERT_NE(long_key, nullptr);
  ASSERT_NE(short_key, nullptr);
  // The size is in bytes and is already the digest's 16, not 80: the secret is reduced when the
  // key is made, not when it signs.
  EXPECT_EQ(long_key->size, 16);
  EXPECT_EQ(dst_compare_keys(long_key.get(), short_key.get()), 0);
  const bytes data = from_text("payload");
  EXPECT_EQ(mac_in_one_call(long_key.get(), data),
            mac_in_one_call(short_key.get(), data));
  unsigned char out[64];
  // Exporting gives back the digest, so the original long secret cannot be recovered from the key
  // record.
  ASSERT_EQ(dst_key_to_buffer(long_key.get(), out, sizeof out), 16);
  EXPECT_EQ(bytes(out, out + 16), digest);
}

TEST(HmacMd5, KeyRecordAsTsigBuildsIt) {
  const bytes secret = from_text("0123456789abcdef");
  const key_ptr key = hmac_key(secret);
  ASSERT_NE(key, nullptr);
  EXPECT_STREQ(key->name, "tsig.example.");
  EXPECT_EQ(key->alg, KEY_HMAC_MD5);
  EXPECT_EQ(key->size, 16);
  EXPECT_EQ(key->flags, 0x4000U);
  EXPECT_EQ(key->proto, 255);
  // The record data laid out by hand: flags 0x4000 with the high byte first, protocol 255 as 0xFF,
  // algorithm 157, then the secret. The key id is computed over all 20 of these bytes.
  bytes rdata = {0x40, 0x00, 0xFF, 157};
  rdata.insert(rdata.end(), secret.begin(), secret.end());
  EXPECT_EQ(key->id,
            dst_s_dns_key_id(rdata.data(), static_cast<int>(rdata.size())));
  EXPECT_EQ(dnskey_of(key.get()), rdata);
  EXPECT_EQ(dst_sig_size(key.get()), 16);
}

TEST(HmacMd5, StepErrors) {
  const key_ptr key = hmac_key(from_text("secret"));
  ASSERT_NE(key, nullptr);
  const bytes data = from_text("data");
  // One byte longer than a MAC, so that a length of 17 can be passed to the verify call below
  // without running past the array.
  unsigned char mac[17];
  // Every step below shares this pointer, so each group relies on the one before having left it
  // null.
  void* ctx = nullptr;
  // An update or final step with no context started.
  EXPECT_EQ(dst_sign_data(SIG_MODE_UPDATE, key.get(), &ctx, data.data(), 4,
                          nullptr, 0),
            DST_BAD_ARGUMENT);
  EXPECT_EQ(dst_sign_data(SIG_MODE_FINAL, key.get(), &ctx, nullptr, 0, mac, 16),
            DST_BAD_ARGUMENT);
  EXPECT_EQ(dst_sign_data(SIG_MODE_ALL, nullptr, &ctx, data.data(), 4, mac, 16),
            DST_BAD_ARGUMENT);
  EXPECT_EQ(
      dst_sign_data(SIG_MODE_ALL, key.get(), &ctx, data.data(), 4, nullptr, 16),
      DST_MISSING_KEY);
  // Too little room ends the signing: the context started earlier is
  // released (the leak checker of the sanitizer build watches this).
  ASSERT_EQ(dst_sign_data(SIG_MODE_INIT | SIG_MODE_UPDATE, key.get(), &ctx,
                          data.data(), 4, nullptr, 0),
            0);
  // Shows that there is a context to release, without which the null check after the refused final
  // step would prove nothing.
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(dst_sign_data(SIG_MODE_FINAL, key.get(), &ctx, nullptr, 0, mac, 15),
            DST_SIGNATURE_ROOM);
  EXPECT_EQ(ctx, nullptr);
  // So does a final step refused for want of a signature buffer.
  ASSERT_EQ(
      dst_sign_data(SIG_MODE_INIT, key.get(), &ctx, nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(
      dst_sign_data(SIG_MODE_FINAL, key.get(), &ctx, nullptr, 0, nullptr, 0),
      DST_MISSING_KEY);
  EXPECT_EQ(ctx, nullptr);
  ASSERT_EQ(
      dst_verify_data(SIG_MODE_INIT, key.get(), &ctx, nullptr, 0, nullptr, 0),
      0);
  EXPECT_EQ(
      dst_verify_data(SIG_MODE_FINAL, key.get(), &ctx, nullptr, 0, nullptr, 0),
      DST_MISSING_KEY);
  EXPECT_EQ(ctx, nullptr);
  // A MAC of the wrong length never verifies.
  ASSERT_EQ(dst_sign_data(SIG_MODE_ALL, key.get(), &ctx, data.data(), 4, mac,
                          sizeof mac),
            16);
  EXPECT_EQ(
      dst_verify_data(SIG_MODE_ALL, key.get(), &ctx, data.data(), 4, mac, 16),
      0);
  // A MAC that is too long counts as a mismatch, while one that is too short gets the room error,
  // as a short output buffer does when signing.
  EXPECT_EQ(
      dst_verify_data(SIG_MODE_ALL, key.get(), &ctx, data.data(), 4, mac, 17),
      DST_VERIFY_FAILED);
  EXPECT_EQ(
      dst_verify_data(SIG_MODE_ALL, key.get(), &ctx, data.data(), 4, mac, 15),
      DST_SIGNATURE_ROOM);
  // A key without material cannot finish a signature.
  const std::unique_ptr<dst_key_rec, key_deleter> empty(
      dst_generate_key("empty.", 0, 0, 0x4000, 255, KEY_HMAC_MD5));
  ASSERT_NE(empty, nullptr);
  // Asking for 0 bits gives a valid record with no secret behind it, which is how this test gets a
  // key that cannot sign.
  EXPECT_EQ(empty->material, nullptr);
  EXPECT_EQ(
      dst_sign_data(SIG_MODE_ALL, empty.get(), &ctx, data.data(), 4, mac, 16),
      DST_MISSING_KEY);
}

TEST(HmacMd5, GeneratedKeys) {
  const key_ptr a(
      dst_generate_key("gen.example.", 128, 0, 0x4000, 255, KEY_HMAC_MD5));
  const key_ptr b(
      dst_generate_key("gen.example.", 128, 0, 0x4000, 255, KEY_HMAC_MD5));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // The length asked for is in bits and the size is in bytes: 128 / 8 = 16.
  EXPECT_EQ(a->size, 16);
  EXPECT_NE(dst_compare_keys(a.get(), b.get()), 0);
  // Longer requests are held to one block.
  const key_ptr wide(
      dst_generate_key("gen.example.", 1000, 0, 0x4000, 255, KEY_HMAC_MD5));
  ASSERT_NE(wide, nullptr);
  // 1000 bits would be 125 bytes; the key is held to the 64 bytes of one MD5 block.
  EXPECT_EQ(wide->size, 64);
  // 68 is the 4 bytes of flags, protocol and algorithm plus the 64-byte secret. The temporary
  // vector lives until the whole expression ends, so its data pointer stays valid during the call.
  EXPECT_EQ(wide->id, dst_s_dns_key_id(dnskey_of(wide.get()).data(), 68));
}

}  // namespace
}  // namespace nsw::test
