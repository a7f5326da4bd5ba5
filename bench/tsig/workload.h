// What every library signs and verifies in the TSIG benchmarks, so nsw and
// ldns measure exactly the same inputs: the realistic response of the wire
// benchmarks, one key name and one secret, and the two algorithms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nsw::bench::tsig {

using Bytes = std::vector<std::uint8_t>;

inline constexpr const char* kKeyName = "bench.tsig.test.";
// 32 bytes, given to ldns as base64.
inline constexpr const char* kSecret = "0123456789abcdef0123456789abcdef";
inline constexpr const char* kSecretBase64 =
    "MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY=";

// Benchmark argument 0 is HMAC-MD5, 1 HMAC-SHA256.
inline constexpr const char* kAlgorithmNames[] = {"hmac-md5.sig-alg.reg.int.",
                                                  "hmac-sha256."};

// The message signed: the wire benchmarks' response to "www.example.org A".
const Bytes& message();

}  // namespace nsw::bench::tsig
