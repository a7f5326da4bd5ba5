// HMAC-MD5 as TSIG uses it: the toolkit's init/update/final steps against
// libcrypto's own HMAC (EVP_MAC) over the same key and message sizes.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstddef>
#include <vector>

#include <nsw/dst/dst.h>

namespace nsw {
namespace {

const std::vector<unsigned char> secret(16, 0x42);

void toolkit_hmac_md5(benchmark::State& state) {
  const std::vector<unsigned char> message(
      static_cast<std::size_t>(state.range(0)), 0x5A);
  // Made once outside the loop, so building the key from the buffer is not timed.
  dst_key_rec* key =
      dst_buffer_to_key("bench.", KEY_HMAC_MD5, 0x4000, 255, secret.data(),
                        static_cast<int>(secret.size()));
  unsigned char mac[16];
  for (auto _ : state) {
    // A null context with SIG_MODE_ALL makes each iteration a complete MAC in one call, carrying
    // nothing over.
    void* ctx = nullptr;
    const int n =
        dst_sign_data(SIG_MODE_ALL, key, &ctx, message.data(),
                      static_cast<int>(message.size()), mac, sizeof mac);
    benchmark::DoNotOptimize(n);
  }
  dst_free_key(key);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void libcrypto_hmac_md5(benchmark::State& state) {
  const std::vector<unsigned char> message(
      static_cast<std::size_t>(state.range(0)), 0x5A);
  // Fetching the algorithm stays outside the timing; creating and freeing a context does not.
  EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  // Writable because the parameter constructor takes a plain char pointer. params keeps that
  // pointer, so the array must outlive the loop.
  char digest[] = "MD5";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_end()};
  unsigned char mac[16];
  for (auto _ : state) {
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(hmac);
    std::size_t n = 0;
    // The key is set again for each message, so its setup is measured too.
    EVP_MAC_init(ctx, secret.data(), secret.size(), params);
    EVP_MAC_update(ctx, message.data(), message.size());
    EVP_MAC_final(ctx, mac, &n, sizeof mac);
    EVP_MAC_CTX_free(ctx);
    benchmark::DoNotOptimize(n);
  }
  EVP_MAC_free(hmac);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Both functions take the same sizes, so their rows pair up; the fixed cost per MAC weighs most at
// 64 bytes.
BENCHMARK(toolkit_hmac_md5)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(libcrypto_hmac_md5)->Arg(64)->Arg(512)->Arg(4096);

}  // namespace
}  // namespace nsw

BENCHMARK_MAIN();
