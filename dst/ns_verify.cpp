// Verifying: the TSIG record of one message, and of the messages of a TCP
// stream.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include <nsw/dnswire/internal/wire_reader.h>
#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_name.h>
#include <nsw/dnswire/ns_parse.h>
#include <nsw/dst/detail/dst_internal.h>
#include <nsw/dst/detail/tsig_common.h>
#include <nsw/dst/tsig.h>
#include <nsw/support/internal/failure.h>

namespace nsw {

namespace {

using detail::tsig_algorithm;
using detail::tsig_context;
using detail::tsig_use;

// A received TSIG record; the pointers lie in the message.
struct tsig_in {
  std::size_t start = 0;  // offset of its owner name
  unsigned char owner[NS_MAXCDNAME] = {};
  const unsigned char* class_ttl = nullptr;
  const tsig_algorithm* algorithm = nullptr;
  const unsigned char* timers = nullptr;  // time signed and fudge
  std::uint64_t time_signed = 0;
  unsigned fudge = 0;
  detail::wire_bytes mac;
  unsigned error = 0;
  detail::wire_bytes other;

  // Records answering a bad signature or an unknown key carry no MAC.
  bool unsigned_error() const {
    return error == ns_r_badsig || error == ns_r_badkey;
  }
  // Only a MAC of the algorithm's whole length is checked: truncated ones
  // are refused.
  bool whole_mac() const {
    return static_cast<int>(mac.size()) == dst_s_hmac_size(algorithm->alg);
  }
};

// The record's fields after its algorithm name.
int parse_fields(detail::wire_reader& in, tsig_in* rec) {
  rec->timers = in.bytes().data() + in.pos();
  const std::uint64_t high = in.u16();
  rec->time_signed = high << 32 | in.u32();
  rec->fudge = in.u16();
  rec->mac = in.span(in.u16());
  in.u16();  // the original id
  rec->error = in.u16();
  rec->other = in.span(in.u16());
  // Nothing may follow the other data: the record ends the message.
  return in.ok() && in.remaining() == 0 ? 0 : NS_TSIG_ERROR_FORMERR;
}

// Finds and reads the message's TSIG record: 0, -10, -12, or -17 for an
// algorithm it does not know.
int parse_record(const unsigned char* msg, std::size_t size, tsig_in* rec) {
  const unsigned char* eom = msg + size;
  const unsigned char* at = ns_find_tsig(msg, eom);
  if (at == nullptr) {
    return NS_TSIG_ERROR_NO_TSIG;
  }
  rec->start = static_cast<std::size_t>(at - msg);
  int n = ns_name_unpack(msg, eom, at, rec->owner, sizeof rec->owner);
  if (n < 0) {
    return NS_TSIG_ERROR_FORMERR;
  }
  detail::wire_reader in(detail::wire_bytes(msg, size),
                         rec->start + static_cast<std::size_t>(n));
  if (!in.has(NS_RRFIXEDSZ) || in.u16() != ns_t_tsig) {
    return NS_TSIG_ERROR_NO_TSIG;
  }
  rec->class_ttl = msg + in.pos();
  in.skip(6);
  if (in.u16() != in.remaining()) {
    return NS_TSIG_ERROR_FORMERR;
  }
  unsigned char alg[NS_MAXCDNAME];
  n = ns_name_unpack(msg, eom, msg + in.pos(), alg, sizeof alg);
  if (n < 0) {
    return NS_TSIG_ERROR_FORMERR;
  }
  in.skip(static_cast<std::size_t>(n));
  rec->algorithm = detail::tsig_algorithm_named(alg);
  if (rec->algorithm == nullptr) {
    return -ns_r_badkey;
  }
  return parse_fields(in, rec);
}

// The key must be of the record's algorithm and, unless the record answers
// a bad signature or key, have its owner's name. 0 or -17.
int check_key(const tsig_in& rec, const dst_key_rec* key) {
  if (detail::tsig_algorithm_of(key->alg) != rec.algorithm) {
    return -ns_r_badkey;
  }
  if (rec.unsigned_error()) {
    return 0;
  }
  unsigned char name[NS_MAXCDNAME];
  if (key->name == nullptr || ns_name_pton(key->name, name, sizeof name) < 0 ||
      !detail::tsig_same_name(name, rec.owner)) {
    return -ns_r_badkey;
  }
  return 0;
}

// Within min(fudge, 300) seconds of now: a signer cannot widen the window in
// which its message is accepted.
bool in_time(const tsig_in& rec) {
  const std::int64_t window = std::min<std::int64_t>(rec.fudge, NS_TSIG_FUDGE);
  const std::int64_t delta = static_cast<std::int64_t>(rec.time_signed) -
                             static_cast<std::int64_t>(detail::tsig_now());
  return delta <= window && delta >= -window;
}

// Ends the digest by checking the record's MAC: 0 or -16.
int finish_check(dst_key_rec* key, void** ctx, const tsig_in& rec) {
  return dst_verify_data(SIG_MODE_FINAL, key, ctx, nullptr, 0, rec.mac.data(),
                         static_cast<int>(rec.mac.size())) == 0
             ? 0
             : -ns_r_badsig;
}

// The MAC of a single message, or of the first of a stream: 0, -16, -17
// when the key layer fails, -1 for a name it cannot take.
int check_message(const unsigned char* msg, const tsig_in& rec,
                  dst_key_rec* key, const unsigned char* querysig,
                  int querysiglen) {
  if (!rec.whole_mac()) {
    return -ns_r_badsig;
  }
  tsig_context ctx;
  if ((querysiglen > 0 &&
       detail::tsig_digest_mac(tsig_use::verify, key, ctx.get(), querysig,
                               static_cast<std::size_t>(querysiglen)) < 0) ||
      detail::tsig_digest_unsigned(tsig_use::verify, key, ctx.get(), msg,
                                   rec.start) < 0) {
    return -ns_r_badkey;
  }
  const int r =
      detail::tsig_digest_variables(tsig_use::verify, key, ctx.get(),
                                    {rec.owner, rec.class_ttl, rec.algorithm,
                                     rec.timers, rec.error, rec.other});
  if (r < 0) {
    return r == -1 ? -1 : -ns_r_badkey;
  }
  return finish_check(key, ctx.get(), rec);
}

// Copies the received MAC out: 0, or -11 when it does not fit.
int give_mac(const tsig_in& rec, unsigned char* sig, int* siglen) {
  if (sig == nullptr || siglen == nullptr) {
    return 0;
  }
  if (*siglen < 0 || rec.mac.size() > static_cast<std::size_t>(*siglen)) {
    return NS_TSIG_ERROR_NO_SPACE;
  }
  if (!rec.mac.empty()) {
    std::memmove(sig, rec.mac.data(), rec.mac.size());
  }
  *siglen = static_cast<int>(rec.mac.size());
  return 0;
}

// Without a key, and in an answer to a bad signature or key, there is no
// MAC to check, and none may be there: 0 (and *siglen 0), or -12.
int expect_no_mac(const tsig_in& rec, int* siglen) {
  if (!rec.mac.empty()) {
    return NS_TSIG_ERROR_FORMERR;
  }
  if (siglen != nullptr) {
    *siglen = 0;
  }
  return 0;
}

// Removes the record from the message.
void strip(unsigned char* msg, int* msglen, const tsig_in& rec) {
  *msglen = static_cast<int>(rec.start);
  dns_header::set_count(msg, ns_s_ar, dns_header::arcount(msg) - 1);
}

// A later message of a stream carrying a TSIG record: its MAC covers the
// digest so far, the message and the record's timers.
int check_stream_message(unsigned char* msg, int* msglen, const tsig_in& rec,
                         tsig_tcp_state* state) {
  dst_key_rec* key = state->key;
  if (rec.unsigned_error()) {
    if (const int r = expect_no_mac(rec, nullptr); r != 0) {
      return r;
    }
  } else {
    if (!rec.whole_mac()) {
      return -ns_r_badsig;
    }
    if (detail::tsig_digest_unsigned(tsig_use::verify, key, &state->ctx, msg,
                                     rec.start) < 0 ||
        detail::tsig_digest(tsig_use::verify, key, &state->ctx, rec.timers, 8) <
            0) {
      return -ns_r_badkey;
    }
    if (finish_check(key, &state->ctx, rec) != 0) {
      return -ns_r_badsig;
    }
  }
  std::memcpy(state->sig, rec.mac.data(), rec.mac.size());
  state->siglen = static_cast<int>(rec.mac.size());
  state->counter = 0;  // counts the unsigned messages since
  strip(msg, msglen, rec);
  return in_time(rec) ? static_cast<int>(rec.error) : -ns_r_badtime;
}

}  // namespace

const unsigned char* ns_find_tsig(const unsigned char* msg,
                                  const unsigned char* eom) {
  const detail::wire_bytes message = detail::bytes_between(msg, eom);
  if (message.size() <= NS_HFIXEDSZ || dns_header::arcount(msg) == 0) {
    return nullptr;
  }
  const errno_keeper keep;  // a malformed message is no TSIG record
  const unsigned char* at = msg + NS_HFIXEDSZ;
  for (int section = ns_s_qd; section <= ns_s_ar; ++section) {
    int count = static_cast<int>(dns_header::count(msg, section));
    if (section == ns_s_ar) {
      --count;
    }
    const int n = ns_skiprr(at, eom, static_cast<ns_sect>(section), count);
    if (n < 0) {
      return nullptr;
    }
    at += n;
  }
  const unsigned char* owner = at;
  if (ns_name_skip(&at, eom) < 0 ||
      detail::wire_reader(detail::bytes_between(at, eom)).u16() != ns_t_tsig) {
    return nullptr;
  }
  return owner;
}

unsigned char* ns_find_tsig(unsigned char* msg, unsigned char* eom) {
  return const_cast<unsigned char*>(
      ns_find_tsig(static_cast<const unsigned char*>(msg),
                   static_cast<const unsigned char*>(eom)));
}

int ns_verify(unsigned char* msg, int* msglen, dst_key_rec* key,
              const unsigned char* querysig, int querysiglen,
              unsigned char* sig, int* siglen, std::time_t* timesigned,
              int nostrip) {
  dst_init();
  if (msg == nullptr || msglen == nullptr || *msglen < 0 || querysiglen < 0 ||
      (querysiglen > 0 && querysig == nullptr)) {
    return -1;
  }
  tsig_in rec;
  int r = parse_record(msg, static_cast<std::size_t>(*msglen), &rec);
  if (r != 0) {
    return r;
  }
  if (timesigned != nullptr) {
    *timesigned = static_cast<std::time_t>(rec.time_signed);
  }
  if (key != nullptr && (r = check_key(rec, key)) != 0) {
    return r;
  }
  if (key != nullptr && !rec.unsigned_error()) {
    r = check_message(msg, rec, key, querysig, querysiglen);
    if (r != 0 || (r = give_mac(rec, sig, siglen)) != 0) {
      return r;
    }
  } else if ((r = expect_no_mac(rec, siglen)) != 0) {
    return r;
  }
  if (!in_time(rec)) {
    return -ns_r_badtime;
  }
  if (nostrip == 0) {
    strip(msg, msglen, rec);
  }
  return static_cast<int>(rec.error);
}

int ns_verify_tcp_init(dst_key_rec* key, const unsigned char* querysig,
                       int querysiglen, tsig_tcp_state* state) {
  return detail::tsig_stream_start(key, querysig, querysiglen, state);
}

int ns_verify_tcp(unsigned char* msg, int* msglen, tsig_tcp_state* state,
                  int required) {
  dst_init();
  if (msg == nullptr || msglen == nullptr || *msglen < 0 || state == nullptr ||
      state->key == nullptr) {
    return -1;
  }
  dst_key_rec* key = state->key;
  if (++state->counter == 0) {
    int siglen = static_cast<int>(sizeof state->sig);
    const int r = ns_verify(msg, msglen, key, state->sig, state->siglen,
                            state->sig, &siglen, nullptr, 0);
    state->siglen = r >= 0 ? siglen : 0;
    return r;
  }
  if (detail::tsig_stream_chain(tsig_use::verify, state) != 0) {
    return -ns_r_badkey;
  }
  tsig_in rec;
  const int r = parse_record(msg, static_cast<std::size_t>(*msglen), &rec);
  if (r == NS_TSIG_ERROR_NO_TSIG) {
    // At most 99 messages in a row may go without a record.
    if (required != 0 || state->counter >= NS_TSIG_TCP_COUNT) {
      return NS_TSIG_ERROR_NO_TSIG;
    }
    return detail::tsig_digest(tsig_use::verify, key, &state->ctx, msg,
                               static_cast<std::size_t>(*msglen)) < 0
               ? -ns_r_badkey
               : 0;
  }
  if (r != 0) {
    return r;
  }
  const int key_check = check_key(rec, key);
  return key_check != 0 ? key_check
                        : check_stream_message(msg, msglen, rec, state);
}

}  // namespace nsw
