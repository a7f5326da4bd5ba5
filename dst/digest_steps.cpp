/*
 * Runs the init, update and final steps of a sign or verify call over one libcrypto digest
 * context, which waits in the caller's *context between calls. dst_s_digest_steps puts it back
 * there while more steps may follow and hands it to the provider through final_ctx after the final
 * one.
 */
#include <nsw/dst/detail/digest_steps.h>

#include <openssl/err.h>

#include <nsw/dst/dst.h>

namespace nsw {

int dst_s_kit_failed(int result) {
  // libcrypto's queue of errors is emptied, so its stale entries do not
  // confuse other callers in the process.
  ERR_clear_error();
  return result;
}

int dst_s_refuse_steps(int mode, void** context, int result) {
  if ((mode & SIG_MODE_FINAL) != 0 && (mode & SIG_MODE_INIT) == 0 &&
      context != nullptr) {
    const md_ctx_ptr abandoned(static_cast<EVP_MD_CTX*>(*context));
    *context = nullptr;
  }
  return result;
}

int dst_s_digest_steps(int mode, void** context, const unsigned char* data,
                       int len, digest_start start, const void* key,
                       digest_absorb absorb, md_ctx_ptr* final_ctx) {
  if (context == nullptr) {
    return DST_BAD_ARGUMENT;
  }
  md_ctx_ptr ctx;
  if ((mode & SIG_MODE_INIT) != 0) {
    ctx.reset(EVP_MD_CTX_new());
    if (ctx == nullptr || start(ctx.get(), key) != 1) {
      return dst_s_kit_failed(DST_CRYPTO_FAILED);
    }
  } else {
    // Ownership leaves *context before the update can fail, so a failed update frees the context
    // once and a later step finds null instead of a dangling pointer.
    ctx.reset(static_cast<EVP_MD_CTX*>(*context));
    *context = nullptr;
    if (ctx == nullptr) {
      return DST_BAD_ARGUMENT;
    }
  }
  if ((mode & SIG_MODE_UPDATE) != 0 && data != nullptr && len > 0 &&
      absorb(ctx.get(), data, static_cast<std::size_t>(len)) != 1) {
    return dst_s_kit_failed(DST_CRYPTO_FAILED);
  }
  if ((mode & SIG_MODE_FINAL) != 0) {
    *final_ctx = std::move(ctx);
  } else {
    *context = ctx.release();
  }
  return 0;
}

}  // namespace nsw
