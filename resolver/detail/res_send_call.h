// One call of the query transport, shared by its parts: the passes over
// the servers (res_send.cpp), the datagram exchange (res_send_dgram.cpp),
// the stream exchange (res_send_stream.cpp) and the checks an answer must
// pass (res_match.cpp, res_edns.cpp).
#pragma once

#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <vector>

#include <nsw/resolver/detail/res_transport.h>
#include <nsw/resolver/resolv.h>

namespace nsw::detail {

enum class outcome {
  fatal,        // the call fails at once
  next_server,  // go on with the next server
  answer,       // `length` bytes of answer
  done,         // res_nsend returns `length`
  to_stream,    // the datagram answer was truncated: ask again by stream
  reset,        // the stream was reset: it may be opened again once
  again,        // ask the same server again: the query lost its OPT record
};

struct step {
  outcome kind;
  int length = 0;
};

// One query of a call and what has become of it.
struct send_item {
  const unsigned char* query = nullptr;
  int query_length = 0;
  unsigned char* answer = nullptr;
  int answer_size = 0;

  bool stream_mode = false;
  bool server_reached = false;
  int stream_error = ETIMEDOUT;
  int answer_length = 0;
  int error = 0;            // errno of a query that failed
  bool finished = false;    // answered
  bool ask_here = false;    // still to be asked of the current server
  int last_pass = INT_MAX;  // a query gone to a stream ends with its pass
  step result{outcome::next_server};  // of the exchange just made
  // The query without its OPT record, once a server refused it; the query
  // points here from then on.
  std::vector<unsigned char> plain;
  bool opt_dropped = false;
};

struct send_call {
  res_state* state;
  transport_io& io;
  send_item* items;
  int count;
  res_sockaddr_union server{};  // the server being asked
  // Whether it is an IPv6 server of the extended list. A classic entry is
  // a sockaddr_in whatever its family says (one that is not AF_INET fails
  // to connect).
  bool server_v6 = false;
};

// --- shared by the exchanges ---

// Diagnostics on standard error, only with RES_DEBUG; errno kept.
void perror_line(const res_state* state, const char* what, int error);
void aerror_line(const send_call& call, const char* what, int error);

// Closes every socket keeping errno, for the paths that report it.
void close_all(res_state* state);

// The deadline of an exchange with the server at `place`.
timespec wait_deadline(const send_call& call, int place);

enum class wait_status { ready, timed_out, failed };

// Waits until `fd` is readable (or writable) or the deadline passes; an
// interrupted wait goes on for the time that is left.
wait_status wait_for(transport_io& io, int fd, bool for_write,
                     timespec deadline);

bool deadline_passed(transport_io& io, timespec deadline);

// A new socket of the server's family and `type`, or -1 with errno;
// descriptors select cannot watch are refused (the state's other sockets
// are closed too).
int open_socket(const send_call& call, int type);

// Whether a socket could not be made because the system lacks the
// server's family (an IPv6 server on a system without IPv6): only that
// server is passed over, where any other failure to make a socket ends the
// call.
inline bool missing_family(int error) { return error == EAFNOSUPPORT; }

// Connects `fd` to the server being asked; as connect(2).
int connect_server(const send_call& call, int fd);

// --- the exchanges ---

// Asks the server at `place` for every item with ask_here set that is not
// in stream mode, on one socket, and sets each one's `result`: answer,
// next_server, to_stream or again. Returns fatal when the call must fail,
// else answer.
step send_datagrams(send_call& call, int place);

// Asks the server at `place` for `item` over the stream: answer (its
// length as the server sent it), next_server, again or fatal.
step send_stream(send_call& call, int place, send_item& item);

// --- the checks of an answer ---

// Whether the sender of a datagram is a configured server.
bool from_our_server(const res_state* state, const sockaddr_storage& from);

// Whether the answer at `answer` (`held` bytes of it in the buffer) asks
// what the item's query asked (always, with RES_INSECURE2).
bool asks_the_same(const res_state* state, const send_item& item,
                   const unsigned char* answer, int held);

// With RES_USE_EDNS0, an answer of FORMERR, NOTIMP or SERVFAIL to a query
// with an OPT record: the query is replaced by the one without it, once,
// and true is returned (ask again).
bool drop_refused_opt(const res_state* state, send_item& item,
                      const unsigned char* answer);

}  // namespace nsw::detail
