// The RSA/MD5 and DSA/SHA-1 providers: signatures checked by libcrypto on
// keys rebuilt from the published DNS KEY layouts, key data conversions and
// generation, and the algorithm-independent calls over them.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/dsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>
#include <utility>
#include <vector>

#include <nsw/dst/dst.h>
#include "tests/dst/dst_test_util.h"

namespace nsw::test {
namespace {

using key_ptr = std::unique_ptr<dst_key_rec, key_deleter>;

struct evp_key_deleter {
  void operator()(EVP_PKEY* pkey) const { EVP_PKEY_free(pkey); }
};
using evp_key = std::unique_ptr<EVP_PKEY, evp_key_deleter>;

// The caller owns the new number: public_key frees its numbers itself, while der_from_rs hands
// them over to a DSA_SIG.
BIGNUM* number(const unsigned char* data, std::size_t len) {
  return BN_bin2bn(data, static_cast<int>(len), nullptr);
}

// A public key made by libcrypto from named big-endian numbers.
evp_key public_key(const char* type,
                   const std::vector<std::pair<const char*, bytes>>& numbers) {
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  std::vector<BIGNUM*> values;
  for (const auto& [name, value] : numbers) {
    // The builder keeps a pointer to the number and not a copy, so the numbers have to stay alive
    // until OSSL_PARAM_BLD_to_param has run. They are collected here and freed at the end.
    values.push_back(number(value.data(), value.size()));
    OSSL_PARAM_BLD_push_BN(bld, name, values.back());
  }
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
  EVP_PKEY* pkey = nullptr;
  EXPECT_EQ(EVP_PKEY_fromdata_init(ctx), 1);
  EXPECT_EQ(EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_PUBLIC_KEY, params), 1);
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  for (BIGNUM* value : values) {
    BN_free(value);
  }
  return evp_key(pkey);
}

// The caller keeps from + len within data.size(); the iterators are not checked here.
bytes slice(const bytes& data, std::size_t from, std::size_t len) {
  return bytes(data.begin() + static_cast<long>(from),
               data.begin() + static_cast<long>(from + len));
}

// RFC 2537: exponent length (1 byte, or 0 and 2 bytes), exponent, modulus.
evp_key rsa_from_rfc2537(const bytes& rdata) {
  // Drops the four header bytes: two of flags, then protocol and algorithm.
  const bytes data = slice(rdata, 4, rdata.size() - 4);
  std::size_t e_len = data.at(0);
  std::size_t at = 1;
  // A zero first byte announces the long form. Data starting 00 01 00 means an exponent of 256
  // bytes starting at offset 3, while 03 01 00 01 means three bytes starting at offset 1, with the
  // modulus from offset 4.
  if (e_len == 0) {
    e_len = (std::size_t{data.at(1)} << 8) | data.at(2);
    at = 3;
  }
  return public_key("RSA",
                    {{OSSL_PKEY_PARAM_RSA_E, slice(data, at, e_len)},
                     {OSSL_PKEY_PARAM_RSA_N,
                      slice(data, at + e_len, data.size() - at - e_len)}});
}

// RFC 2536: T, Q (20 bytes), P, G, Y (64 + 8T bytes each).
evp_key dsa_from_rfc2536(const bytes& rdata) {
  const bytes data = slice(rdata, 4, rdata.size() - 4);
  // T = 0 gives 64-byte numbers and 213 bytes of data in total; T = 8 gives 128-byte numbers and
  // 405 bytes.
  const std::size_t width = 64 + 8 * std::size_t{data.at(0)};
  EXPECT_EQ(data.size(), 1 + 20 + 3 * width);
  return public_key(
      "DSA", {{OSSL_PKEY_PARAM_FFC_Q, slice(data, 1, 20)},
              {OSSL_PKEY_PARAM_FFC_P, slice(data, 21, width)},
              {OSSL_PKEY_PARAM_FFC_G, slice(data, 21 + width, width)},
              {OSSL_PKEY_PARAM_PUB_KEY, slice(data, 21 + 2 * width, width)}});
}

// The toolkit's DSA signature is r and s as 20 bytes each, one after the other, but libcrypto
// verifies the DER form. This converts to DER, and rs_from_der converts back.
bytes der_from_rs(const bytes& rs) {
  DSA_SIG* sig = DSA_SIG_new();
  // DSA_SIG_set0 takes ownership of both numbers, so DSA_SIG_free releases them and they must not
  // be freed separately.
  DSA_SIG_set0(sig, number(rs.data(), 20), number(rs.data() + 20, 20));
  unsigned char* der = nullptr;
  // With der null, i2d_DSA_SIG allocates the buffer itself, which is why it is released with
  // OPENSSL_free.
  const int n = i2d_DSA_SIG(sig, &der);
  bytes out(der, der + n);
  OPENSSL_free(der);
  DSA_SIG_free(sig);
  return out;
}

bytes rs_from_der(const bytes& der) {
  const unsigned char* p = der.data();
  DSA_SIG* sig = d2i_DSA_SIG(nullptr, &p, static_cast<long>(der.size()));
  const BIGNUM* r = nullptr;
  const BIGNUM* s = nullptr;
  // r and s still belong to sig, so they are copied out before it is freed.
  DSA_SIG_get0(sig, &r, &s);
  bytes out(40);
  // Padding matters: a number with a zero top byte would otherwise come out shorter than 20 bytes,
  // and s has to start at offset 20 whatever the length of r.
  BN_bn2binpad(r, out.data(), 20);
  BN_bn2binpad(s, out.data() + 20, 20);
  DSA_SIG_free(sig);
  return out;
}

// A wrong signature and an error inside libcrypto both come back as false, since just a result of
// 1 counts as success.
bool evp_verifies(EVP_PKEY* pkey, const EVP_MD* md, const bytes& data,
                  const bytes& sig) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const bool ok = EVP_DigestVerifyInit(ctx, nullptr, md, nullptr, pkey) == 1 &&
                  EVP_DigestVerify(ctx, sig.data(), sig.size(), data.data(),
                                   data.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

bytes evp_sign(EVP_PKEY* pkey, const EVP_MD* md, const bytes& data) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bytes sig(1024);
  // On input n is the room in the buffer, on output the length written. A DER signature varies in
  // length, so the result is cut to n.
  std::size_t n = sig.size();
  EXPECT_EQ(EVP_DigestSignInit(ctx, nullptr, md, nullptr, pkey), 1);
  EXPECT_EQ(EVP_DigestSign(ctx, sig.data(), &n, data.data(), data.size()), 1);
  EVP_MD_CTX_free(ctx);
  sig.resize(n);
  return sig;
}

// Signs in three steps, the data split in two updates.
bytes dst_sign(dst_key_rec* key, const bytes& data) {
  bytes sig(1024);
  void* ctx = nullptr;
  // A message of 37 bytes is split into 18 and 19, so the two updates differ in length and a lost
  // or repeated one changes the digest.
  const int half = static_cast<int>(data.size() / 2);
  // ctx carries the running digest from this call to the final one, so the three calls have to
  // share it and keep this order. The steps before the last write no signature and return 0.
  EXPECT_EQ(dst_sign_data(SIG_MODE_INIT | SIG_MODE_UPDATE, key, &ctx,
                          data.data(), half, nullptr, 0),
            0);
  EXPECT_EQ(dst_sign_data(SIG_MODE_UPDATE, key, &ctx, data.data() + half,
                          static_cast<int>(data.size()) - half, nullptr, 0),
            0);
  const int n = dst_sign_data(SIG_MODE_FINAL, key, &ctx, nullptr, 0, sig.data(),
                              static_cast<int>(sig.size()));
  EXPECT_EQ(n, dst_sig_size(key));
  // A negative result is an error code and not a length. It becomes an empty signature, so the
  // caller's own checks fail instead of the resize.
  sig.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return sig;
}

// Returns 0 for a good signature and a nonzero code otherwise, so the result must not be read as a
// boolean.
int dst_verify(dst_key_rec* key, const bytes& data, const bytes& sig) {
  void* ctx = nullptr;
  return dst_verify_data(SIG_MODE_ALL, key, &ctx, data.data(),
                         static_cast<int>(data.size()), sig.data(),
                         static_cast<int>(sig.size()));
}

const bytes kData = from_text("an update message, signed and checked");

TEST(RsaMd5, SignaturesCheckedByLibcrypto) {
  dst_key_rec* key = shared_rsa_key();
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->size, 512);
  const bytes rdata = dnskey_of(key);
  // Exponent 65537 in three bytes after its one-byte length.
  ASSERT_GT(rdata.size(), 8U);
  EXPECT_EQ(slice(rdata, 4, 4), (bytes{3, 0x01, 0x00, 0x01}));
  // Built from the published bytes alone, so a wrong encoding of the key makes the check fail even
  // if the toolkit agrees with itself.
  const evp_key independent = rsa_from_rfc2537(rdata);
  ASSERT_NE(independent, nullptr);

  const bytes sig = dst_sign(key, kData);
  EXPECT_EQ(sig.size(), 64U);
  EXPECT_TRUE(evp_verifies(independent.get(), EVP_md5(), kData, sig));
  // The same signature under another digest has to fail, which shows that the check above depends
  // on MD5.
  EXPECT_FALSE(evp_verifies(independent.get(), EVP_sha1(), kData, sig));

  // Now the other direction: libcrypto signs with the private key held in material, which is an
  // EVP_PKEY for this algorithm, and the toolkit verifies.
  const bytes theirs =
      evp_sign(static_cast<EVP_PKEY*>(key->material), EVP_md5(), kData);
  EXPECT_EQ(dst_verify(key, kData, theirs), 0);
  bytes changed = theirs;
  // One flipped bit leaves the length as it was, so the refusal comes from the value of the
  // signature.
  changed[10] ^= 0x40;
  EXPECT_EQ(dst_verify(key, kData, changed), DST_VERIFY_FAILED);
  EXPECT_EQ(dst_verify(key, from_text("another message"), theirs),
            DST_VERIFY_FAILED);

  // One byte less than the 64 that a 512-bit modulus needs.
  unsigned char small[63];
  void* ctx = nullptr;
  EXPECT_EQ(dst_sign_data(SIG_MODE_ALL, key, &ctx, kData.data(), 4, small,
                          sizeof small),
            DST_SIGNATURE_ROOM);
}

TEST(DsaSha1, SignaturesCheckedByLibcrypto) {
  dst_key_rec* key = shared_dsa_key();
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->size, 512);
  const bytes rdata = dnskey_of(key);
  // 217 bytes: the header, T, Q, and three 64-byte numbers.
  ASSERT_EQ(rdata.size(), 4U + 1 + 20 + 3 * 64);
  EXPECT_EQ(rdata[4], 0);  // T
  const evp_key independent = dsa_from_rfc2536(rdata);
  ASSERT_NE(independent, nullptr);

  const bytes sig = dst_sign(key, kData);
  ASSERT_EQ(sig.size(), 40U);
  EXPECT_TRUE(
      evp_verifies(independent.get(), EVP_sha1(), kData, der_from_rs(sig)));

  const bytes theirs = rs_from_der(
      evp_sign(static_cast<EVP_PKEY*>(key->material), EVP_sha1(), kData));
  EXPECT_EQ(dst_verify(key, kData, theirs), 0);
  bytes changed = theirs;
  // Byte 30 lies in s, which takes bytes 20 to 39; r is left as it was.
  changed[30] ^= 1;
  EXPECT_EQ(dst_verify(key, kData, changed), DST_VERIFY_FAILED);
  EXPECT_EQ(dst_verify(key, kData, slice(theirs, 0, 39)), DST_VERIFY_FAILED);
}

TEST(DsaSha1, GeneratedWithShortSubprime) {
  // libcrypto's own choice for 1024-bit keys would be a 256-bit q.
  const key_ptr key(
      dst_generate_key("dsa1024.example.", 1024, 0, 0x0200, 3, KEY_DSA));
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->size, 1024);
  // Starting from null makes EVP_PKEY_get_bn_param allocate the number, so it has to be freed
  // below.
  BIGNUM* q = nullptr;
  ASSERT_EQ(EVP_PKEY_get_bn_param(static_cast<EVP_PKEY*>(key->material),
                                  OSSL_PKEY_PARAM_FFC_Q, &q),
            1);
  // The DNS layout has exactly 20 bytes for Q, so a longer subprime could not be published.
  EXPECT_EQ(BN_num_bits(q), 160);
  BN_free(q);
  const bytes rdata = dnskey_of(key.get());
  // 409 bytes in total. The 128-byte numbers give T = (128 - 64) / 8 = 8, the largest T the reader
  // accepts.
  ASSERT_EQ(rdata.size(), 4U + 1 + 20 + 3 * 128);
  EXPECT_EQ(rdata[4], 8);  // T
  const bytes sig = dst_sign(key.get(), kData);
  EXPECT_TRUE(evp_verifies(dsa_from_rfc2536(rdata).get(), EVP_sha1(), kData,
                           der_from_rs(sig)));
}

TEST(PublicKeys, RefusedGenerations) {
  struct refused {
    const char* what;
    int alg;
    int bits;
    int exp;
  };
  // Each size breaks one rule at a time: 448 and 1088 are multiples of 64 and fail by range, while
  // 520 is within range and fails as no multiple of 64.
  const refused cases[] = {
      {"rsa below 512 bits", KEY_RSA, 256, 0},
      {"rsa above 4096 bits", KEY_RSA, 4097, 0},
      {"rsa even exponent", KEY_RSA, 512, 4},
      {"rsa exponent 1", KEY_RSA, 512, 1},
      {"dsa below 512 bits", KEY_DSA, 448, 0},
      {"dsa above 1024 bits", KEY_DSA, 1088, 0},
      {"dsa not a multiple of 64", KEY_DSA, 520, 0},
      {"hmac negative size", KEY_HMAC_MD5, -8, 0},
      {"unknown algorithm", 2, 512, 0},
  };
  for (const refused& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(dst_generate_key("refused.", c.bits, c.exp, 0, 3, c.alg),
              nullptr);
  }
  EXPECT_EQ(dst_generate_key(nullptr, 128, 0, 0, 3, KEY_HMAC_MD5), nullptr);
}

TEST(PublicKeys, DnsKeyDataRoundTrips) {
  for (dst_key_rec* key : {shared_rsa_key(), shared_dsa_key()}) {
    ASSERT_NE(key, nullptr);
    SCOPED_TRACE(key->name);
    const bytes rdata = dnskey_of(key);
    const key_ptr back(dst_dnskey_to_key(key->name, rdata.data(),
                                         static_cast<int>(rdata.size())));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->id, key->id);
    EXPECT_EQ(back->size, key->size);
    // Equality does not need the private half: the copy holds public data, and the original can
    // also sign.
    EXPECT_EQ(dst_compare_keys(back.get(), key), 0);
    EXPECT_EQ(dnskey_of(back.get()), rdata);
    // A key read from public data verifies but cannot sign.
    const bytes sig = dst_sign(key, kData);
    EXPECT_EQ(dst_verify(back.get(), kData, sig), 0);
    bytes out(1024);
    void* ctx = nullptr;
    EXPECT_LT(dst_sign_data(SIG_MODE_ALL, back.get(), &ctx, kData.data(), 4,
                            out.data(), static_cast<int>(out.size())),
              0);
    // A refused signing leaves no context behind that the caller would have to release.
    EXPECT_EQ(ctx, nullptr);
    // The data after the header, alone.
    const int n =
        dst_key_to_buffer(key, out.data(), static_cast<int>(out.size()));
    EXPECT_EQ(bytes(out.begin(), out.begin() + n),
              slice(rdata, 4, rdata.size() - 4));
    // Twenty bytes are too few for either key, whose data alone takes 68 bytes for RSA and 213 for
    // DSA.
    EXPECT_EQ(dst_key_to_dnskey(key, out.data(), 20), DST_BAD_ARGUMENT);
  }
}

TEST(PublicKeys, MalformedDnsKeyData) {
  const bytes rsa = dnskey_of(shared_rsa_key());
  const bytes dsa = dnskey_of(shared_dsa_key());
  // Takes its data by value, so the well-formed keys stay intact for the other cases.
  auto with_byte = [](bytes data, std::size_t at, unsigned char value) {
    data.at(at) = value;
    return data;
  };
  struct malformed {
    const char* what;
    bytes rdata;
  };
  // Most cases start from a good key and break one thing. Cutting two bytes leaves a modulus of 62
  // bytes, 496 bits; T = 1 calls for 21 + 3 * 72 = 237 bytes where the data has 213.
  const malformed cases[] = {
      {"shorter than the header", {0x01, 0x00, 0x03}},
      {"unknown algorithm", {0x01, 0x00, 0x03, 0x02, 0x01}},
      {"rsa exponent past the end", with_byte(rsa, 4, 200)},
      {"rsa two-byte exponent length past the end",
       {0x01, 0x00, 0x03, 0x01, 0x00, 0x01, 0x00}},
      {"rsa modulus below 512 bits", slice(rsa, 0, rsa.size() - 2)},
      {"rsa modulus above 4096 bits",
       [&] {
         bytes big = rsa;
         // The modulus runs to the end of the data, so the added bytes make it 64 + 512 = 576
         // bytes long, 4608 bits.
         big.insert(big.end(), 512, 0xAB);
         return big;
       }()},
      {"dsa T above 8", with_byte(dsa, 4, 9)},
      {"dsa length not of its T", slice(dsa, 0, dsa.size() - 1)},
      {"dsa T of another length", with_byte(dsa, 4, 1)},
      {"dsa prime shorter than its T",
       [&] {
         // T = 1, each 64-byte number behind 8 zero bytes.
         bytes longer = slice(dsa, 0, 25);
         longer[4] = 1;
         // Offset 25 is where P starts, after the header, T and Q; the steps of 64 then reach G
         // and Y. The total length now fits T = 1, so the length check cannot be what refuses it.
         for (std::size_t at = 25; at < dsa.size(); at += 64) {
           longer.insert(longer.end(), 8, 0);
           const bytes number = slice(dsa, at, 64);
           longer.insert(longer.end(), number.begin(), number.end());
         }
         return longer;
       }()},
  };
  for (const malformed& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(dst_dnskey_to_key("bad.", c.rdata.data(),
                                static_cast<int>(c.rdata.size())),
              nullptr);
  }
  // Header only: a key without material.
  const bytes empty = {0xC1, 0x00, 0x03, 0x01};
  const key_ptr none(dst_dnskey_to_key("none.", empty.data(), 4));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->material, nullptr);
  EXPECT_EQ(none->flags, 0xC100U);
}

TEST(PublicKeys, ExtendedFlags) {
  const bytes secret = from_text("extended");
  struct flags_case {
    std::uint32_t flags;
    bytes header;
  };
  // The upper 16 bits of the flags travel as two extra bytes after the header: 0xABCD0000 with the
  // extend bit is written as 10 00, protocol 3, algorithm 157, then AB CD.
  const flags_case cases[] = {
      {0xABCD0000U | DST_EXTEND_FLAG, {0x10, 0x00, 3, 157, 0xAB, 0xCD}},
      // Announced but zero: still written, or a reader would take key bytes
      // for the extended flags.
      {DST_EXTEND_FLAG, {0x10, 0x00, 3, 157, 0x00, 0x00}},
  };
  for (const flags_case& c : cases) {
    SCOPED_TRACE(c.flags);
    const key_ptr key(
        dst_buffer_to_key("ext.", KEY_HMAC_MD5, c.flags, 3, secret.data(), 8));
    ASSERT_NE(key, nullptr);
    const bytes rdata = dnskey_of(key.get());
    ASSERT_EQ(rdata.size(), 6U + 8);
    EXPECT_EQ(slice(rdata, 0, 6), c.header);
    const key_ptr back(dst_dnskey_to_key("ext.", rdata.data(), 14));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->flags, c.flags);
    EXPECT_EQ(dst_compare_keys(back.get(), key.get()), 0);
  }
}

TEST(PublicKeys, CompareAndSizes) {
  dst_key_rec* rsa = shared_rsa_key();
  dst_key_rec* dsa = shared_dsa_key();
  ASSERT_NE(rsa, nullptr);
  ASSERT_NE(dsa, nullptr);
  const bytes a = from_text("aaaaaaaaaaaaaaaa");
  const bytes b = from_text("aaaaaaaaaaaaaaab");
  const key_ptr hmac_a(
      dst_buffer_to_key("h.", KEY_HMAC_MD5, 0, 3, a.data(), 16));
  const key_ptr hmac_b(
      dst_buffer_to_key("h.", KEY_HMAC_MD5, 0, 3, b.data(), 16));
  const key_ptr hmac_short(
      dst_buffer_to_key("h.", KEY_HMAC_MD5, 0, 3, a.data(), 15));
  EXPECT_EQ(dst_compare_keys(rsa, rsa), 0);
  EXPECT_EQ(dst_compare_keys(rsa, nullptr), 4);
  // Both keys have 512 bits, so the result 1 does not come from a difference in size.
  EXPECT_EQ(dst_compare_keys(rsa, dsa), 1);
  // One byte shorter gives 2; the same length with a different last byte gives 3.
  EXPECT_EQ(dst_compare_keys(hmac_a.get(), hmac_short.get()), 2);
  EXPECT_EQ(dst_compare_keys(hmac_a.get(), hmac_b.get()), 3);

  EXPECT_EQ(dst_sig_size(rsa), 64);
  EXPECT_EQ(dst_sig_size(dsa), 40);
  EXPECT_EQ(dst_sig_size(hmac_a.get()), 16);
  EXPECT_EQ(dst_sig_size(nullptr), -1);
  // A record with nothing but its algorithm set: the size of 20 for 158 comes from the number
  // alone, even though dst_check_algorithm reports 158 as not available.
  dst_key_rec other{};
  other.alg = 158;
  EXPECT_EQ(dst_sig_size(&other), 20);
  other.alg = 2;
  EXPECT_EQ(dst_sig_size(&other), -1);
  EXPECT_EQ(dst_check_algorithm(KEY_RSA), 1);
  EXPECT_EQ(dst_check_algorithm(KEY_DSA), 1);
  EXPECT_EQ(dst_check_algorithm(KEY_HMAC_MD5), 1);
  EXPECT_EQ(dst_check_algorithm(158), 0);
  EXPECT_EQ(dst_check_algorithm(2), 0);
  EXPECT_EQ(dst_check_algorithm(-1), 0);
}

}  // namespace
}  // namespace nsw::test
