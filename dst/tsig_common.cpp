/*
 * Feeds the parts of a TSIG-signed DNS message into a running HMAC, for signing and verifying
 * alike, and looks up algorithms by key number or name. The digest helpers share one caller-held
 * context pointer and must be called in the order the parts are to be hashed: the first call finds
 * it null and begins the digest, later calls extend it, and finishing is left to the caller. For a
 * TCP stream, tsig_tcp_state carries the context and the last MAC between messages, and
 * tsig_stream_start must fill it before tsig_stream_chain runs.
 */
#include <nsw/dst/detail/tsig_common.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include <nsw/dnswire/internal/wire_writer.h>
#include <nsw/dnswire/ns_name.h>
#include <nsw/dnswire/ns_parse.h>
#include <nsw/dst/detail/digest_steps.h>
#include <nsw/dst/detail/dst_internal.h>

namespace nsw::detail {

namespace {

// The names in wire form, as written and in lower case.
constexpr unsigned char kMd5Wire[] = "\x08HMAC-MD5\x07SIG-ALG\x03REG\x03INT";
constexpr unsigned char kMd5Canonical[] =
    "\x08hmac-md5\x07sig-alg\x03reg\x03int";
constexpr unsigned char kSha1[] = "\x09hmac-sha1";
constexpr unsigned char kSha224[] = "\x0bhmac-sha224";
constexpr unsigned char kSha256[] = "\x0bhmac-sha256";
constexpr unsigned char kSha384[] = "\x0bhmac-sha384";
constexpr unsigned char kSha512[] = "\x0bhmac-sha512";

// A wire name literal with its root byte (the literal's NUL).
template <std::size_t N>
constexpr wire_bytes name_of(const unsigned char (&literal)[N]) {
  // N counts the closing NUL: for kSha1 it is 1 + 9 + 1 = 11 bytes.
  return wire_bytes(literal, N);
}

// Lookups return pointers into this table, valid for the life of the program. Only the MD5 name
// has capitals, so the other entries use one literal for both forms.
constexpr std::array<tsig_algorithm, 6> kAlgorithms = {{
    {KEY_HMAC_MD5, name_of(kMd5Wire), name_of(kMd5Canonical)},
    {KEY_HMAC_SHA1, name_of(kSha1), name_of(kSha1)},
    {KEY_HMAC_SHA224, name_of(kSha224), name_of(kSha224)},
    {KEY_HMAC_SHA256, name_of(kSha256), name_of(kSha256)},
    {KEY_HMAC_SHA384, name_of(kSha384), name_of(kSha384)},
    {KEY_HMAC_SHA512, name_of(kSha512), name_of(kSha512)},
}};

std::time_t system_clock() { return std::time(nullptr); }

std::atomic<tsig_clock> clock_now{system_clock};

// The dst calls take an int, so len must not exceed INT_MAX. No signature buffer is passed: these
// steps begin or extend a digest but do not finish it.
int dst_step(tsig_use use, int mode, dst_key_rec* key, void** ctx,
             const unsigned char* data, std::size_t len) {
  const int n = static_cast<int>(len);
  return use == tsig_use::sign
             ? dst_sign_data(mode, key, ctx, data, n, nullptr, 0)
             : dst_verify_data(mode, key, ctx, data, n, nullptr, 0);
}

}  // namespace

const tsig_algorithm* tsig_algorithm_of(int alg) {
  for (const tsig_algorithm& algorithm : kAlgorithms) {
    if (algorithm.alg == alg) {
      return &algorithm;
    }
  }
  return nullptr;
}

// A name that ns_name_ntol rejects equals nothing, not even itself. Lengths are compared first, so
// memcmp reads only bytes that both conversions wrote.
bool tsig_same_name(const unsigned char* a, const unsigned char* b) {
  unsigned char lower_a[NS_MAXCDNAME];
  unsigned char lower_b[NS_MAXCDNAME];
  const int n = ns_name_ntol(a, lower_a, sizeof lower_a);
  return n >= 0 && ns_name_ntol(b, lower_b, sizeof lower_b) == n &&
         std::memcmp(lower_a, lower_b, static_cast<std::size_t>(n)) == 0;
}

const tsig_algorithm* tsig_algorithm_named(const unsigned char* name) {
  // The name in lower case once, against names already in lower case.
  unsigned char lower[NS_MAXCDNAME];
  const int n = ns_name_ntol(name, lower, sizeof lower);
  if (n < 0) {
    return nullptr;
  }
  const wire_bytes wanted(lower, static_cast<std::size_t>(n));
  for (const tsig_algorithm& algorithm : kAlgorithms) {
    if (std::ranges::equal(algorithm.canonical, wanted)) {
      return &algorithm;
    }
  }
  return nullptr;
}

const tsig_algorithm* tsig_algorithm_text(const char* name) {
  unsigned char wire[NS_MAXCDNAME];
  if (name == nullptr || ns_name_pton(name, wire, sizeof wire) < 0) {
    return nullptr;
  }
  return tsig_algorithm_named(wire);
}

std::time_t tsig_now() { return clock_now.load(std::memory_order_relaxed)(); }

// Null restores the system clock, so tsig_now has a function to call at any time. Relaxed order is
// enough because the pointer publishes no other data.
void tsig_set_clock(tsig_clock clock) {
  clock_now.store(clock != nullptr ? clock : system_clock,
                  std::memory_order_relaxed);
}

void tsig_context::release(void** ctx) {
  if (*ctx != nullptr) {
    dst_s_refuse_steps(SIG_MODE_FINAL, ctx, 0);
  }
}

int tsig_digest(tsig_use use, dst_key_rec* key, void** ctx,
                const unsigned char* data, std::size_t len) {
  // A null context is the only mark of a fresh digest; callers keep no flag of their own.
  const int mode = SIG_MODE_UPDATE | (*ctx == nullptr ? SIG_MODE_INIT : 0);
  return dst_step(use, mode, key, ctx, data, len);
}

int tsig_digest_mac(tsig_use use, dst_key_rec* key, void** ctx,
                    const unsigned char* mac, std::size_t len) {
  // The length is hashed first, in two bytes: a 32-byte MAC goes in as 00 20 and then its 32
  // bytes.
  unsigned char length[NS_INT16SZ];
  ns_put16(static_cast<unsigned>(len), length);
  const int r = tsig_digest(use, key, ctx, length, sizeof length);
  return r < 0 ? r : tsig_digest(use, key, ctx, mac, len);
}

int tsig_digest_unsigned(tsig_use use, dst_key_rec* key, void** ctx,
                         const unsigned char* msg, std::size_t length) {
  unsigned char header[NS_HFIXEDSZ];
  // The MAC covers the message as it was before the TSIG record was added, so the count drops by
  // one, in a copy that leaves msg intact. With arcount 1 and length 100, a header with count 0 is
  // hashed, then 88 bytes. length must be at least NS_HFIXEDSZ and arcount at least 1.
  std::memcpy(header, msg, sizeof header);
  dns_header::set_count(header, ns_s_ar, dns_header::arcount(header) - 1);
  const int r = tsig_digest(use, key, ctx, header, sizeof header);
  return r < 0 ? r
               : tsig_digest(use, key, ctx, msg + NS_HFIXEDSZ,
                             length - NS_HFIXEDSZ);
}

int tsig_digest_variables(tsig_use use, dst_key_rec* key, void** ctx,
                          const tsig_variables& fields) {
  // Owner, class and TTL, algorithm, timers, error, other length and data.
  unsigned char buf[NS_MAXCDNAME + 6 + NS_MAXCDNAME + 8 + 4];
  // Lower case keeps the digest independent of how the owner was spelled. The name lands at the
  // front of buf, so the writer only steps over it.
  const int owner = ns_name_ntol(fields.owner, buf, NS_MAXCDNAME);
  if (owner < 0) {
    return -1;
  }
  detail::wire_writer out(buf, sizeof buf);
  out.skip(static_cast<std::size_t>(owner));
  out.bytes(fields.class_ttl, 6);
  const wire_bytes alg = fields.algorithm->canonical;
  out.bytes(alg.data(), alg.size());
  out.bytes(fields.timers, 8);
  out.u16(fields.error);
  out.u16(static_cast<unsigned>(fields.other.size()));
  const int r = tsig_digest(use, key, ctx, buf, out.length());
  return r < 0 || fields.other.empty()
             ? r
             : tsig_digest(use, key, ctx, fields.other.data(),
                           fields.other.size());
}

void tsig_put_timers(std::uint64_t time_signed, unsigned fudge,
                     unsigned char* out) {
  // 48 bits of time, then the fudge: time 0x100000002 with fudge 300 gives 00 01, 00 00 00 02, 01
  // 2C.
  detail::wire_writer timers(out, 8);
  timers.u16(static_cast<unsigned>((time_signed >> 32) & 0xFFFF));
  timers.u32(static_cast<std::uint32_t>(time_signed & 0xFFFFFFFF));
  timers.u16(fudge);
}

int tsig_stream_start(dst_key_rec* key, const unsigned char* querysig,
                      int querysiglen, tsig_tcp_state* state) {
  dst_init();
  // Arguments and algorithm are checked before the state is touched, so a refused start leaves an
  // earlier stream as it was.
  if (state == nullptr || key == nullptr || querysiglen < 0 ||
      static_cast<std::size_t>(querysiglen) > NS_TSIG_MAX_MAC ||
      (querysiglen > 0 && querysig == nullptr)) {
    return -1;
  }
  if (tsig_algorithm_of(key->alg) == nullptr) {
    return -ns_r_badkey;
  }
  tsig_context::release(&state->ctx);
  state->counter = -1;
  state->key = key;
  if (querysiglen > 0) {
    // memmove, since querysig may point into state->sig itself.
    std::memmove(state->sig, querysig, static_cast<std::size_t>(querysiglen));
  }
  state->siglen = querysiglen;
  return 0;
}

int tsig_stream_chain(tsig_use use, tsig_tcp_state* state) {
  if (state->siglen <= 0) {
    return 0;
  }
  tsig_context::release(&state->ctx);
  const int r = tsig_digest_mac(use, state->key, &state->ctx, state->sig,
                                static_cast<std::size_t>(state->siglen));
  // The MAC is used up even on failure: another call before a new one is stored returns 0 and
  // leaves the running digest alone.
  state->siglen = 0;
  return r < 0 ? -ns_r_badkey : 0;
}

}  // namespace nsw::detail

namespace nsw {

int ns_tsig_algorithm(const char* name) {
  const detail::tsig_algorithm* algorithm = detail::tsig_algorithm_text(name);
  return algorithm != nullptr ? algorithm->alg : -1;
}

tsig_tcp_state::~tsig_tcp_state() {
  detail::tsig_context::release(&ctx);
  // Unlike a plain memset, this wipe is not optimized away in a dying object.
  OPENSSL_cleanse(sig, sizeof sig);
}

}  // namespace nsw
