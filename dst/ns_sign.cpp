// Signing: the TSIG record appended to one message, and to the messages of
// a TCP stream.
#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>

#include <nsw/dnswire/internal/wire_writer.h>
#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_name.h>
#include <nsw/dst/detail/hmac.h>
#include <nsw/dst/detail/tsig_common.h>
#include <nsw/dst/tsig.h>

namespace nsw {

namespace {

using detail::tsig_algorithm;
using detail::tsig_context;
using detail::tsig_use;

constexpr unsigned char kRoot[] = {0};
// Class ANY and TTL 0, as the record carries them.
constexpr unsigned char kClassTtl[] = {0, 255, 0, 0, 0, 0};
constexpr std::size_t kOtherTime = 6;

// One TSIG record to append.
struct tsig_out {
  unsigned char owner[NS_MAXCDNAME] = {};     // wire name; the root at first
  const tsig_algorithm* algorithm = nullptr;  // null: the root name
  unsigned char timers[8] = {};               // time signed and fudge
  unsigned error = 0;
  unsigned char other[kOtherTime] = {};
  std::size_t other_len = 0;
  unsigned char mac[kHmacMaxMac] = {};
  std::size_t mac_len = 0;

  tsig_out() = default;
  ~tsig_out() { OPENSSL_cleanse(mac, sizeof mac); }
  tsig_out(const tsig_out&) = delete;
  tsig_out& operator=(const tsig_out&) = delete;
};

// The key's name and algorithm as the record's; false (bad key) when the
// key is not an HMAC key or its name is not a name.
bool set_key_fields(const dst_key_rec* key, tsig_out* record) {
  record->algorithm = detail::tsig_algorithm_of(key->alg);
  return record->algorithm != nullptr && key->name != nullptr &&
         ns_name_pton(key->name, record->owner, NS_MAXCDNAME) >= 0;
}

// Time signed now, or `in_timesigned` for a BADTIME answer, which carries
// the signer's time as other data.
void set_time_fields(int error, std::time_t in_timesigned, tsig_out* record) {
  const std::time_t now = detail::tsig_now();
  const std::time_t signed_at = error == ns_r_badtime ? in_timesigned : now;
  detail::tsig_put_timers(static_cast<std::uint64_t>(signed_at), NS_TSIG_FUDGE,
                          record->timers);
  record->error = static_cast<unsigned>(error) & 0xFFFF;
  if (error == ns_r_badtime) {
    detail::tsig_put_timers(static_cast<std::uint64_t>(now), 0, record->other);
    record->other_len = kOtherTime;
  }
}

detail::tsig_variables variables_of(const tsig_out& record) {
  return {record.owner,     kClassTtl,
          record.algorithm, record.timers,
          record.error,     detail::wire_bytes(record.other, record.other_len)};
}

// Appends the record at *msglen and counts it. 0, or -11 with EMSGSIZE.
int append_record(unsigned char* msg, int* msglen, int msgsize,
                  const tsig_out& record) {
  detail::wire_writer out(msg, static_cast<std::size_t>(msgsize));
  out.skip(static_cast<std::size_t>(*msglen));
  out.wire_name(record.owner, NS_RRFIXEDSZ);
  out.u16(ns_t_tsig);
  out.bytes(kClassTtl, sizeof kClassTtl);
  const std::size_t length_at = out.length();
  out.u16(0);
  const std::size_t data_at = out.length();
  out.wire_name(record.algorithm != nullptr ? record.algorithm->wire.data()
                                            : kRoot);
  out.bytes(record.timers, sizeof record.timers);
  out.u16(static_cast<unsigned>(record.mac_len));
  out.bytes(record.mac, record.mac_len);
  out.u16(dns_header::id(msg));
  out.u16(record.error);
  out.u16(static_cast<unsigned>(record.other_len));
  out.bytes(record.other, record.other_len);
  out.add_count(ns_s_ar);
  if (!out.ok()) {
    errno = EMSGSIZE;
    return NS_TSIG_ERROR_NO_SPACE;
  }
  ns_put16(static_cast<unsigned>(out.length() - data_at), msg + length_at);
  *msglen = static_cast<int>(out.length());
  return 0;
}

// Finishes the digest into the record's MAC; -17 when the key layer fails.
int finish_mac(dst_key_rec* key, void** ctx, tsig_out* record) {
  const int n = dst_sign_data(SIG_MODE_FINAL, key, ctx, nullptr, 0, record->mac,
                              sizeof record->mac);
  if (n <= 0) {
    return -ns_r_badkey;
  }
  record->mac_len = static_cast<std::size_t>(n);
  return 0;
}

// The MAC of a single message, or of the first of a stream.
int sign_message(const unsigned char* msg, int msglen, dst_key_rec* key,
                 const unsigned char* querysig, int querysiglen,
                 tsig_out* record) {
  tsig_context ctx;
  if (querysiglen > 0 &&
      detail::tsig_digest_mac(tsig_use::sign, key, ctx.get(), querysig,
                              static_cast<std::size_t>(querysiglen)) < 0) {
    return -ns_r_badkey;
  }
  if (detail::tsig_digest(tsig_use::sign, key, ctx.get(), msg,
                          static_cast<std::size_t>(msglen)) < 0 ||
      detail::tsig_digest_variables(tsig_use::sign, key, ctx.get(),
                                    variables_of(*record)) < 0) {
    return -ns_r_badkey;
  }
  return finish_mac(key, ctx.get(), record);
}

bool bad_message(const unsigned char* msg, const int* msglen, int msgsize) {
  return msg == nullptr || msglen == nullptr ||
         *msglen < static_cast<int>(NS_HFIXEDSZ) || *msglen > msgsize;
}

// Copies the MAC out; -17 when the caller's buffer is too small for it.
int give_mac(const tsig_out& record, unsigned char* sig, int* siglen) {
  if (record.mac_len > static_cast<std::size_t>(*siglen)) {
    return -ns_r_badkey;
  }
  if (record.mac_len > 0) {
    std::memmove(sig, record.mac, record.mac_len);
  }
  *siglen = static_cast<int>(record.mac_len);
  return 0;
}

// The record of a later message of a stream, whose MAC covers the digest
// so far and only the timers of the record.
int sign_later_message(unsigned char* msg, int* msglen, int msgsize, int error,
                       tsig_tcp_state* state) {
  tsig_out record;
  if (!set_key_fields(state->key, &record)) {
    return -ns_r_badkey;
  }
  set_time_fields(0, 0, &record);
  record.error = static_cast<unsigned>(error) & 0xFFFF;
  if (detail::tsig_digest(tsig_use::sign, state->key, &state->ctx,
                          record.timers, sizeof record.timers) < 0) {
    return -ns_r_badkey;
  }
  int r = finish_mac(state->key, &state->ctx, &record);
  if (r < 0 || (r = append_record(msg, msglen, msgsize, record)) < 0) {
    return r;
  }
  std::memcpy(state->sig, record.mac, record.mac_len);
  state->siglen = static_cast<int>(record.mac_len);
  return 0;
}

}  // namespace

int ns_sign(unsigned char* msg, int* msglen, int msgsize, int error,
            dst_key_rec* key, const unsigned char* querysig, int querysiglen,
            unsigned char* sig, int* siglen, std::time_t in_timesigned) {
  dst_init();
  if (bad_message(msg, msglen, msgsize) || sig == nullptr ||
      siglen == nullptr || querysiglen < 0 || querysiglen > 0xFFFF ||
      (querysiglen > 0 && querysig == nullptr)) {
    return -1;
  }
  tsig_out record;
  const bool use_key =
      key != nullptr && error != ns_r_badsig && error != ns_r_badkey;
  if (use_key && !set_key_fields(key, &record)) {
    return -ns_r_badkey;
  }
  set_time_fields(error, in_timesigned, &record);
  if (use_key) {
    int r = sign_message(msg, *msglen, key, querysig, querysiglen, &record);
    if (r < 0 || (r = give_mac(record, sig, siglen)) < 0) {
      return r;
    }
  } else {
    *siglen = 0;
  }
  return append_record(msg, msglen, msgsize, record);
}

int ns_sign_tcp_init(dst_key_rec* key, const unsigned char* querysig,
                     int querysiglen, tsig_tcp_state* state) {
  return detail::tsig_stream_start(key, querysig, querysiglen, state);
}

int ns_sign_tcp(unsigned char* msg, int* msglen, int msgsize, int error,
                tsig_tcp_state* state, int done) {
  dst_init();
  if (bad_message(msg, msglen, msgsize) || state == nullptr ||
      state->key == nullptr) {
    return -1;
  }
  dst_key_rec* key = state->key;
  if (++state->counter == 0) {
    int siglen = static_cast<int>(sizeof state->sig);
    const int r = ns_sign(msg, msglen, msgsize, error, key, state->sig,
                          state->siglen, state->sig, &siglen, 0);
    state->siglen = r == 0 ? siglen : 0;
    return r;
  }
  if (detail::tsig_stream_chain(tsig_use::sign, state) != 0) {
    return -ns_r_badkey;
  }
  if (detail::tsig_digest(tsig_use::sign, key, &state->ctx, msg,
                          static_cast<std::size_t>(*msglen)) < 0) {
    return -ns_r_badkey;
  }
  if (!done && state->counter % NS_TSIG_TCP_COUNT != 0) {
    return 0;
  }
  return sign_later_message(msg, msglen, msgsize, error, state);
}

}  // namespace nsw
