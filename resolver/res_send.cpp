// The query transport: requests to the configured servers, by datagram
// with retries over the server list, or by stream when asked for, when a
// request is long or when a datagram answer comes back truncated. One call
// carries one request (res_nsend) or a few sent together (res_nsend_many);
// this file walks the passes over the servers, runs the hooks and keeps
// the server cache.

#include <arpa/inet.h>
#include <sys/select.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <nsw/addrtext/inet.h>
#include <nsw/dnswire/nameser.h>
#include <nsw/events/evtime.h>
#include <nsw/resolver/detail/res_debug.h>
#include <nsw/resolver/detail/res_send.h>
#include <nsw/resolver/detail/res_send_call.h>
#include <nsw/resolver/detail/res_servers.h>
#include <nsw/resolver/internal/res_send_many.h>
#include <nsw/resolver/resolv.h>
#include <nsw/support/internal/failure.h>

namespace nsw {

namespace detail {

namespace {

constexpr int kMaxDescriptor = FD_SETSIZE - 1;
constexpr int kHookRepeats = 42;  // the 42nd hook_modified in a row fails

}  // namespace

// --- shared by the exchanges ---

void perror_line(const res_state* state, const char* what, int error) {
  if (state->options & RES_DEBUG) {
    errno_keeper keep;
    std::fprintf(stderr, "res_send: %s: %s\n", what, std::strerror(error));
  }
}

void aerror_line(const send_call& call, const char* what, int error) {
  if (call.state->options & RES_DEBUG) {
    errno_keeper keep;
    char text[INET6_ADDRSTRLEN];
    const res_sockaddr_union& server = call.server;
    const bool v6 = call.server_v6;
    const void* address = v6 ? static_cast<const void*>(&server.sin6.sin6_addr)
                             : &server.sin.sin_addr;
    if (nsw::inet_ntop(v6 ? AF_INET6 : AF_INET, address, text, sizeof text) ==
        nullptr) {
      std::strcpy(text, "?");
    }
    const in_port_t port = v6 ? server.sin6.sin6_port : server.sin.sin_port;
    std::fprintf(stderr, "res_send: %s ([%s].%u): %s\n", what, text,
                 static_cast<unsigned>(ntohs(port)), std::strerror(error));
  }
}

void close_all(res_state* state) {
  errno_keeper keep;
  res_nclose(state);
}

timespec wait_deadline(const send_call& call, int place) {
  long long seconds =
      res_wait_seconds(call.state->timeout, place, server_total(*call.state));
  return evAddTime(call.io.now(), evConsTime(static_cast<time_t>(seconds), 0));
}

wait_status wait_for(transport_io& io, int fd, bool for_write,
                     timespec deadline) {
  for (;;) {
    timespec now = io.now();
    timespec left = evCmpTime(deadline, now) > 0 ? evSubTime(deadline, now)
                                                 : evConsTime(0, 0);
    timeval tv = evTimeVal(left);
    int n = io.wait(fd, for_write, &tv);
    if (n > 0) {
      return wait_status::ready;
    }
    if (n == 0) {
      return wait_status::timed_out;
    }
    if (errno != EINTR) {
      return wait_status::failed;
    }
  }
}

bool deadline_passed(transport_io& io, timespec deadline) {
  return evCmpTime(deadline, io.now()) <= 0;
}

int open_socket(const send_call& call, int type) {
  int fd = call.io.socket(call.server_v6 ? AF_INET6 : AF_INET,
                          type | SOCK_CLOEXEC, 0);
  if (fd > kMaxDescriptor) {
    call.io.close(fd);
    res_nclose(call.state);
    errno = ENOTSOCK;
    return -1;
  }
  return fd;
}

int connect_server(const send_call& call, int fd) {
  return call.io.connect(
      fd, &call.server.sa,
      call.server_v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
}

namespace {

// --- the server cache and rotation ---

void refresh_server_cache(res_state* state) {
  res_server_cache& cache = state->server_cache;
  int total = server_total(*state);
  if (cache.count != 0) {
    bool changed = cache.count != total;
    for (int i = 0; i < cache.count && i < MAXNS && !changed; ++i) {
      changed = !same_address(cache.addresses[i], server_at(*state, i));
    }
    if (changed) {
      res_nclose(state);
      cache.count = 0;
    }
  }
  if (cache.count == 0) {
    for (int i = 0; i < total; ++i) {
      cache.addresses[i] = server_at(*state, i);
      cache.sockets[i] = -1;
    }
    cache.count = static_cast<std::uint16_t>(total);
  }
}

// Server 0 goes to the end with its socket. The cached addresses stay, so
// the next call sees a changed list and builds the cache again.
void rotate_servers(res_state* state) {
  int total = server_total(*state);
  if (total < 2) {
    return;
  }
  std::rotate(state->nameservers, state->nameservers + 1,
              state->nameservers + total);
  std::rotate(state->ext_nameservers, state->ext_nameservers + 1,
              state->ext_nameservers + total);
  int* sockets = state->server_cache.sockets;
  std::rotate(sockets, sockets + 1, sockets + total);
}

// --- hooks ---

// Runs a hook until it stops asking to be called again.
template <typename Hook>
hook_action run_hook(Hook&& hook) {
  for (int calls = 1;; ++calls) {
    hook_action action = hook();
    if (action != hook_modified) {
      return action;
    }
    if (calls >= kHookRepeats) {
      return hook_error;
    }
  }
}

// What the hooks see of server `place`: its entry in the state, an IPv6
// one as a sockaddr_in6 behind the classic pointer type.
sockaddr_in* hook_server(res_state* state, int place) {
  if (server_in_ext(*state, place)) {
    return reinterpret_cast<sockaddr_in*>(&state->ext_nameservers[place]);
  }
  return &state->nameservers[place];
}

void trace_server(const res_state* state, int place,
                  const sockaddr_in* server) {
  if (!(state->options & RES_DEBUG)) {
    return;
  }
  // The state's classic entry is a sockaddr_in whatever its family says; a
  // pointer from the hook says by its family what it points to.
  res_sockaddr_union address{};
  if (server == &state->nameservers[place]) {
    address.sin = *server;
  } else {
    address = address_behind(server);
  }
  char text[kServerTextSize];
  server_trace_text(address, text, sizeof text);
  res_trace(";; Querying server (# %d) address = %s\n", place + 1, text);
}

bool all_finished(const send_call& call) {
  return std::all_of(call.items, call.items + call.count,
                     [](const send_item& item) { return item.finished; });
}

bool any_asked(const send_call& call, bool stream_mode) {
  return std::any_of(call.items, call.items + call.count,
                     [stream_mode](const send_item& item) {
                       return item.ask_here && item.stream_mode == stream_mode;
                     });
}

// --- the passes ---

// An answer was accepted: once every query has one, close what is not to
// be kept; let the response hook see it.
step accept_answer(send_call& call, send_item& item, const sockaddr_in* server,
                   int length) {
  res_state* state = call.state;
  item.answer_length = length;
  item.finished = true;
  item.ask_here = false;
  NSW_TRACE_FLAGS(state, RES_PRF_REPLY | RES_PRF_HEAD1, ";; got answer:\n");
  NSW_DUMP_FLAGS(state, RES_PRF_REPLY, item.answer,
                 std::min(item.answer_length, item.answer_size));
  const bool any_stream =
      std::any_of(call.items, call.items + call.count,
                  [](const send_item& i) { return i.stream_mode; });
  if (all_finished(call) && ((any_stream && !(state->options & RES_USEVC)) ||
                             !(state->options & RES_STAYOPEN))) {
    res_nclose(state);
  }
  if (state->rhook != nullptr) {
    hook_action action = run_hook([&] {
      return state->rhook(server, item.query, item.query_length, item.answer,
                          item.answer_size, &item.answer_length);
    });
    if (action == hook_next_server) {
      res_nclose(state);
      item.finished = false;
      return {outcome::next_server};
    }
    if (action != hook_go_ahead && action != hook_done) {
      item.finished = false;
      return {outcome::fatal};
    }
  }
  return {outcome::answer};
}

// Takes what an exchange made of an item: an answer, the next server, or
// (to_stream, again) one more exchange with this server.
step take_result(send_call& call, send_item& item, const sockaddr_in* server) {
  switch (item.result.kind) {
    case outcome::answer:
      return accept_answer(call, item, server, item.result.length);
    case outcome::to_stream:
    case outcome::again:
      return {outcome::again};
    default:
      item.ask_here = false;
      return {outcome::next_server};
  }
}

// The query hook of a call of one query. fatal, done, next_server or
// answer (go ahead).
step run_query_hook(send_call& call, sockaddr_in*& server) {
  res_state* state = call.state;
  send_item& item = call.items[0];
  hook_action action = run_hook([&] {
    return state->qhook(&server, &item.query, &item.query_length, item.answer,
                        item.answer_size, &item.answer_length);
  });
  if (action == hook_next_server) {
    res_nclose(state);
    item.ask_here = false;
    return {outcome::next_server};
  }
  if (action == hook_done) {
    return {outcome::done, item.answer_length};
  }
  return {action == hook_go_ahead ? outcome::answer : outcome::fatal};
}

// One round with the server: the datagram queries together, or else each
// stream query in turn.
step exchange(send_call& call, int place, int pass, const sockaddr_in* server) {
  if (any_asked(call, false)) {
    if (send_datagrams(call, place).kind == outcome::fatal) {
      return {outcome::fatal};
    }
    for (int i = 0; i < call.count; ++i) {
      send_item& item = call.items[i];
      if (item.ask_here && !item.stream_mode &&
          take_result(call, item, server).kind == outcome::fatal) {
        return {outcome::fatal};
      }
    }
    return {outcome::answer};
  }
  for (int i = 0; i < call.count; ++i) {
    send_item& item = call.items[i];
    if (!item.ask_here) {
      continue;
    }
    item.last_pass = pass;  // this pass over the servers is its last
    item.result = send_stream(call, place, item);
    if (item.result.kind == outcome::fatal ||
        take_result(call, item, server).kind == outcome::fatal) {
      return {outcome::fatal};
    }
  }
  return {outcome::answer};
}

step ask_server(send_call& call, int place, int pass) {
  res_state* state = call.state;
  call.server = server_at(*state, place);
  call.server_v6 = server_in_ext(*state, place);
  sockaddr_in* server = hook_server(state, place);
  while (any_asked(call, false) || any_asked(call, true)) {
    if (state->qhook != nullptr) {
      step hooked = run_query_hook(call, server);
      if (hooked.kind != outcome::answer) {
        return hooked;
      }
    }
    trace_server(state, place, server);
    if (exchange(call, place, pass, server).kind == outcome::fatal) {
      return {outcome::fatal};
    }
  }
  return {outcome::next_server};
}

// Marks the queries to ask of the next server; false when there are none.
bool choose_queries(send_call& call, int pass) {
  bool any = false;
  for (int i = 0; i < call.count; ++i) {
    send_item& item = call.items[i];
    item.ask_here = !item.finished && pass <= item.last_pass;
    any |= item.ask_here;
  }
  return any;
}

// Every query left without an answer fails with the error of its mode.
void fail_unanswered(send_call& call) {
  for (int i = 0; i < call.count; ++i) {
    send_item& item = call.items[i];
    if (!item.finished) {
      item.error = item.stream_mode
                       ? item.stream_error
                       : (item.server_reached ? ETIMEDOUT : ECONNREFUSED);
    }
  }
}

void fail_all(send_call& call, int error) {
  for (int i = 0; i < call.count; ++i) {
    if (!call.items[i].finished) {
      call.items[i].error = error;
    }
  }
}

void run_passes(send_call& call) {
  res_state* state = call.state;
  const int total = server_total(*state);
  for (int pass = 0; pass < state->attempts; ++pass) {
    for (int place = 0; place < total; ++place) {
      if (!choose_queries(call, pass)) {
        break;
      }
      step got = ask_server(call, place, pass);
      if (got.kind == outcome::fatal) {
        close_all(state);
        fail_all(call, errno);
        return;
      }
      if (got.kind == outcome::done) {
        call.items[0].answer_length = got.length;
        call.items[0].finished = true;
        return;
      }
      if (all_finished(call)) {
        return;
      }
    }
  }
  res_nclose(state);
  fail_unanswered(call);
}

// The checks and preparations of every call; false with errno when the
// call fails before anything is sent.
bool start_call(res_state* state, const res_send_query* queries, int count) {
  if (server_total(*state) == 0) {
    errno = ESRCH;
    return false;
  }
  // The query's identifier is read from its header, so a query must have
  // one.
  for (int i = 0; i < count; ++i) {
    const res_send_query& q = queries[i];
    if (q.answer == nullptr || q.answer_size < static_cast<int>(NS_HFIXEDSZ) ||
        q.query == nullptr || q.query_length < static_cast<int>(NS_HFIXEDSZ)) {
      errno = EINVAL;
      return false;
    }
  }
  for (int i = 0; i < count; ++i) {
    NSW_TRACE_FLAGS(state, RES_PRF_QUERY, ";; res_send()\n");
    NSW_DUMP_FLAGS(state, RES_PRF_QUERY, queries[i].query,
                   queries[i].query_length);
  }
  refresh_server_cache(state);
  if ((state->options & RES_ROTATE) && !(state->options & RES_NOROTATE)) {
    rotate_servers(state);
  }
  return true;
}

// Sends the queries together and stores each one's result and error.
void send_together(res_state* state, res_send_query* queries, int count) {
  if (!start_call(state, queries, count)) {
    for (int i = 0; i < count; ++i) {
      queries[i].result = -1;
      queries[i].error = errno;
    }
    return;
  }
  send_item items[RES_MAX_TOGETHER];
  for (int i = 0; i < count; ++i) {
    send_item& item = items[i];
    item.query = queries[i].query;
    item.query_length = queries[i].query_length;
    item.answer = queries[i].answer;
    item.answer_size = queries[i].answer_size;
    item.stream_mode = (state->options & RES_USEVC) != 0 ||
                       item.query_length > static_cast<int>(NS_PACKETSZ);
  }
  send_call call{state, current_transport_io(), items, count};
  run_passes(call);
  for (int i = 0; i < count; ++i) {
    const bool answered = items[i].finished;
    queries[i].result = answered ? items[i].answer_length : -1;
    queries[i].error = answered ? 0 : items[i].error;
  }
}

}  // namespace

}  // namespace detail

int res_nsend(res_state* state, const unsigned char* buf, int buflen,
              unsigned char* ans, int anssiz) {
  res_send_query query{buf, buflen, ans, anssiz};
  // A server that failed before another one answered must not show through
  // errno: callers take ECONNREFUSED as "no server could be reached".
  const int entry_errno = errno;
  detail::send_together(state, &query, 1);
  errno = query.result >= 0 ? entry_errno : query.error;
  return query.result;
}

int res_nsend_many(res_state* state, res_send_query* queries, int count) {
  if (count < 1 || count > RES_MAX_TOGETHER) {
    errno = EINVAL;
    return -1;
  }
  const errno_keeper keep;
  if (state->qhook != nullptr || state->rhook != nullptr) {
    // A hook sees one query and one server at a time.
    for (int i = 0; i < count; ++i) {
      res_send_query& q = queries[i];
      q.result =
          res_nsend(state, q.query, q.query_length, q.answer, q.answer_size);
      q.error = q.result >= 0 ? 0 : errno;
    }
  } else {
    detail::send_together(state, queries, count);
  }
  return static_cast<int>(
      std::count_if(queries, queries + count,
                    [](const res_send_query& q) { return q.result >= 0; }));
}

long long res_wait_seconds(int timeout, int place, int server_count) {
  long long seconds = static_cast<long long>(timeout) << place;
  if (place > 0 && server_count > 0) {
    seconds /= server_count;
  }
  return seconds <= 0 ? 1 : seconds;
}

int res_max_descriptor() { return detail::kMaxDescriptor; }

}  // namespace nsw
