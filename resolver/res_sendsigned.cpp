// Signed queries: res_nsend on a private copy of the state, with a TSIG
// record on the query and one checked on the answer.
#include <nsw/resolver/res_sendsigned.h>

#include <string.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/symbols.h>
#include <nsw/dst/dst.h>
#include <nsw/resolver/detail/res_debug.h>
#include <nsw/support/internal/failure.h>

namespace nsw {

namespace {

// Room for the TSIG record after the query.
constexpr int kRecordRoom = 1024;
constexpr int kMacRoom = 64;

struct free_deleter {
  void operator()(unsigned char* block) const { std::free(block); }
};

// Everything one call owns, released on every path: the state copy with
// its sockets, the signed query, the key and its request MAC.
struct signed_send {
  // The caller's state without its sockets, asking only its first server.
  explicit signed_send(const res_state& from) : state(from) {
    state.stream_socket = -1;
    state.private_flags = 0;
    state.server_cache = res_server_cache{};
    state.nameserver_count = std::min(state.nameserver_count, 1);
  }
  ~signed_send() {
    const errno_keeper keep;  // the errno the call reports
    res_nclose(&state);
    dst_free_key(key);
    explicit_bzero(mac, sizeof mac);
  }
  signed_send(const signed_send&) = delete;
  signed_send& operator=(const signed_send&) = delete;

  res_state state;
  std::unique_ptr<unsigned char, free_deleter> query;
  int query_length = 0;
  int query_size = 0;
  dst_key_rec* key = nullptr;
  unsigned char mac[kMacRoom] = {};
  int mac_length = kMacRoom;
};

bool copy_query(const unsigned char* msg, int msglen, signed_send* call) {
  call->query_size = msglen + kRecordRoom;
  call->query.reset(static_cast<unsigned char*>(
      std::malloc(static_cast<std::size_t>(call->query_size))));
  if (call->query == nullptr) {
    return false;
  }
  std::memcpy(call->query.get(), msg, static_cast<std::size_t>(msglen));
  call->query_length = msglen;
  return true;
}

// The rcode name of a verification result, for the trace line.
const char* result_name(int result) { return p_rcode(std::abs(result)); }

// Checks the answer of `length` bytes (at most the buffer's size): its
// length without the record, or -1 with errno.
int check_answer(signed_send& call, unsigned char* answer, int length) {
  const res_state* state = &call.state;
  const int nostrip = (state->options & RES_KEEPTSIG) != 0 ? 1 : 0;
  const int r = ns_verify(answer, &length, call.key, call.mac, call.mac_length,
                          nullptr, nullptr, nullptr, nostrip);
  const bool tracing = (state->print_flags & RES_PRF_REPLY) != 0;
  if (r != 0) {
    if (tracing) {
      res_trace(";; TSIG invalid (%s)\n", result_name(r));
    }
    return fail_int(r == -1 ? EINVAL : ENOTTY);
  }
  if (tracing) {
    res_trace(";; TSIG ok\n");
  }
  return length;
}

int sign_query(signed_send& call) {
  const int r = ns_sign(call.query.get(), &call.query_length, call.query_size,
                        0, call.key, nullptr, 0, call.mac, &call.mac_length, 0);
  if (r < 0) {
    errno = r == NS_TSIG_ERROR_NO_SPACE ? EMSGSIZE : EINVAL;
  }
  return r;
}

}  // namespace

int res_nsendsigned(res_state* statp, const unsigned char* msg, int msglen,
                    const ns_tsig_key* key, unsigned char* answer, int anslen) {
  if (statp == nullptr || msg == nullptr || key == nullptr ||
      answer == nullptr || msglen < static_cast<int>(NS_HFIXEDSZ) ||
      msglen > 0xFFFF || anslen < 0 || key->len < 0 ||
      (key->data == nullptr && key->len > 0)) {
    return fail_int(EINVAL);
  }
  signed_send call(*statp);
  if (!copy_query(msg, msglen, &call)) {
    return fail_int(ENOMEM);
  }
  const int alg = ns_tsig_algorithm(key->alg);
  call.key = alg < 0 ? nullptr
                     : dst_buffer_to_key(key->name, alg, 0x4000, 255, key->data,
                                         key->len);
  if (call.key == nullptr) {
    return fail_int(EINVAL);
  }
  if (const int r = sign_query(call); r < 0) {
    return r;
  }
  res_state* state = &call.state;
  bool stream = call.query_length > static_cast<int>(NS_PACKETSZ) ||
                (state->options & RES_IGNTC) != 0;
  state->options |= stream ? RES_USEVC : RES_IGNTC;
  for (;;) {
    const int n =
        res_nsend(state, call.query.get(), call.query_length, answer, anslen);
    if (n < 0) {
      return n;
    }
    const int length = check_answer(call, answer, std::min(n, anslen));
    if (length < 0 || stream || !dns_header::tc(answer)) {
      return length;
    }
    stream = true;
    state->options = (state->options & ~RES_IGNTC) | RES_USEVC;
  }
}

}  // namespace nsw
