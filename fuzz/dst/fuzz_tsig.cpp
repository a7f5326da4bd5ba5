// Checks the TSIG record of arbitrary messages with fixed keys (HMAC-MD5 and
// HMAC-SHA256, both named "fuzz.tsig."), without a key, keeping and
// stripping the record, at a fixed time (the seeds' time signed).
// Properties: no access outside the message; a record is found only inside
// the message; every result is one of the documented codes; a refused
// message is left exactly as it was; an accepted one loses exactly its
// last record when stripped.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <nsw/dnswire/nameser.h>
#include <nsw/dst/detail/tsig_common.h>
#include <nsw/dst/dst.h>
#include <nsw/dst/tsig.h>
#include "fuzz/dnswire/fuzz_check.h"

namespace {

constexpr std::time_t kSeedTime = 1700000000;
constexpr unsigned char kSecret[] = "fuzzing secret";

struct fixed_keys {
  nsw::dst_key_rec* md5;
  nsw::dst_key_rec* sha256;
};

const fixed_keys& keys() {
  static const fixed_keys made = [] {
    nsw::detail::tsig_set_clock([] { return kSeedTime; });
    const int len = sizeof kSecret - 1;
    return fixed_keys{nsw::dst_buffer_to_key("fuzz.tsig.", nsw::KEY_HMAC_MD5,
                                             0x4000, 255, kSecret, len),
                      nsw::dst_buffer_to_key("fuzz.tsig.", nsw::KEY_HMAC_SHA256,
                                             0x4000, 255, kSecret, len)};
  }();
  return made;
}

bool documented(int r) {
  return r >= 0 || r == -1 || r == -10 || r == -11 || r == -12 || r == -16 ||
         r == -17 || r == -18;
}

void check_verify(const std::uint8_t* data, std::size_t size,
                  nsw::dst_key_rec* key, int nostrip) {
  // Copied exactly, so reads past the end are seen.
  std::vector<unsigned char> msg(data, data + size);
  const unsigned char* found = nsw::ns_find_tsig(msg.data(), msg.data() + size);
  int length = static_cast<int>(size);
  unsigned char sig[64];
  int siglen = sizeof sig;
  std::time_t when = 0;
  const int r = nsw::ns_verify(msg.data(), &length, key, nullptr, 0, sig,
                               &siglen, &when, nostrip);
  FUZZ_CHECK(documented(r));
  FUZZ_CHECK(r == -10 || r == -1 || found != nullptr);
  if (r < 0 || nostrip != 0) {
    FUZZ_CHECK(length == static_cast<int>(size));
    FUZZ_CHECK(size == 0 || std::memcmp(msg.data(), data, size) == 0);
    return;
  }
  FUZZ_CHECK(length == found - msg.data());
  FUZZ_CHECK(nsw::dns_header::arcount(msg.data()) + 1 ==
             nsw::dns_header::arcount(data));
  FUZZ_CHECK(siglen >= 0 && siglen <= 64);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size > 65535) {
    return 0;
  }
  const std::vector<unsigned char> copy(data, data + size);
  const unsigned char* found =
      nsw::ns_find_tsig(copy.data(), copy.data() + size);
  if (found != nullptr) {
    FUZZ_CHECK(found >= copy.data() + nsw::NS_HFIXEDSZ);
    FUZZ_CHECK(found < copy.data() + size);
  }
  for (nsw::dst_key_rec* key :
       {keys().md5, keys().sha256, static_cast<nsw::dst_key_rec*>(nullptr)}) {
    check_verify(data, size, key, 0);
    check_verify(data, size, key, 1);
  }
  return 0;
}
