// The init and update steps shared by every provider's sign and verify.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <memory>

namespace nsw {

struct md_ctx_deleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using md_ctx_ptr = std::unique_ptr<EVP_MD_CTX, md_ctx_deleter>;

// Starts a digest context for a key; 1 on success as libcrypto reports.
using digest_start = int (*)(EVP_MD_CTX* ctx, const void* key);
// Absorbs data; 1 on success.
using digest_absorb = int (*)(EVP_MD_CTX* ctx, const void* data,
                              std::size_t len);

// Runs the init step (a new context started with `start` for `key`) and the
// update step (`absorb` of data when it is given and len > 0) of `mode`.
// Without the final step the context stays in *context and the result is 0;
// with it the context is handed to *final_ctx and *context is cleared. -1
// when no context exists for a step after init, -23 when libcrypto fails
// (the context is then released).
int dst_s_digest_steps(int mode, void** context, const unsigned char* data,
                       int len, digest_start start, const void* key,
                       digest_absorb absorb, md_ctx_ptr* final_ctx);

// A refused final step still ends the signing or verifying: the context
// that earlier steps of `mode` left in *context is released, since the
// caller has no other way to release it. Returns `result`.
int dst_s_refuse_steps(int mode, void** context, int result);

// Empties libcrypto's error queue and returns `result`.
int dst_s_kit_failed(int result);

}  // namespace nsw
