// Turns arbitrary DNS KEY record data into a key for every provider.
// Properties: no access outside the data; an accepted key encodes to data
// that decodes to an equal key with the same tag and encodes the same way
// again; an HMAC key also survives its private key file text.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <nsw/dst/dst.h>
#include "fuzz/dnswire/fuzz_check.h"

namespace {

std::vector<unsigned char> encode(const nsw::dst_key_rec* key) {
  std::vector<unsigned char> out(2048);
  const int n =
      nsw::dst_key_to_dnskey(key, out.data(), static_cast<int>(out.size()));
  FUZZ_CHECK(n >= 4);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

void check_reencoding(const nsw::dst_key_rec* key) {
  const std::vector<unsigned char> once = encode(key);
  nsw::dst_key_rec* again = nsw::dst_dnskey_to_key(
      key->name, once.data(), static_cast<int>(once.size()));
  FUZZ_CHECK(again != nullptr);
  // Only the tag may change: a long HMAC key is held as its digest, and the
  // tag of the shorter data differs.
  const int difference = nsw::dst_compare_keys(key, again);
  FUZZ_CHECK(difference == 0 || difference == 3);
  FUZZ_CHECK(again->id ==
             nsw::dst_s_dns_key_id(once.data(), static_cast<int>(once.size())));
  FUZZ_CHECK(encode(again) == once);
  nsw::dst_free_key(again);
}

// The private key file text gives back the same secret.
void check_file_text(const nsw::dst_key_rec* key) {
  char text[1024];
  const int n = key->ops->to_file_fmt(key, text, sizeof text);
  FUZZ_CHECK(n > 0);
  nsw::dst_key_rec* back = nsw::dst_buffer_to_key(
      key->name, key->alg, key->flags, key->proto, nullptr, 0);
  FUZZ_CHECK(back != nullptr);
  FUZZ_CHECK(back->ops->from_file_fmt(back, text, n) == 0);
  FUZZ_CHECK(back->ops->compare(key, back) == 0);
  nsw::dst_free_key(back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size > 4096) {
    return 0;
  }
  // The input copied exactly, so reads past its end are seen.
  const std::vector<unsigned char> rdata(data, data + size);
  nsw::dst_key_rec* key = nsw::dst_dnskey_to_key(
      "fuzz.", rdata.data(), static_cast<int>(rdata.size()));
  if (key == nullptr) {
    return 0;
  }
  FUZZ_CHECK(key->id ==
             nsw::dst_s_dns_key_id(rdata.data(), static_cast<int>(size)));
  check_reencoding(key);
  if (key->material != nullptr && key->alg == nsw::KEY_HMAC_MD5) {
    check_file_text(key);
  }
  nsw::dst_free_key(key);
  return 0;
}
