// Several questions in one round trip: the transport sends the queries of
// a call together and matches the answers to them as they arrive, and the
// search walks the candidate names for two types at once. Shared with the
// DNS host source, which asks for A and AAAA records together.
#pragma once

#include <nsw/resolver/resolv.h>

namespace nsw {

// The answer buffer a lookup of `state` hands the resolver: `classic`
// bytes, or with RES_USE_EDNS0 at least the payload its queries offer, so
// that the larger datagram answers are taken whole.
int res_answer_size(const res_state& state, int classic);

// The most queries res_nsend_many sends together.
inline constexpr int RES_MAX_TOGETHER = 2;

// One query of res_nsend_many and what became of it.
struct res_send_query {
  const unsigned char* query = nullptr;
  int query_length = 0;
  unsigned char* answer = nullptr;
  int answer_size = 0;
  int result = -1;  // out: as res_nsend returns
  int error = 0;    // out: errno of a failure (result -1)
};

// res_nsend for up to RES_MAX_TOGETHER queries at once. Every datagram
// exchange with a server carries the queries still unanswered on one
// socket, and the answers are matched to them (id, sender, question) in
// whatever order they come; each query goes on through the servers, the
// passes, a truncation (stream) or a rejection on its own, as res_nsend
// would take it, and a query answered is not asked again. The call rotates
// the servers once. With a query or response hook set the queries go one
// after the other through res_nsend. Returns the number of queries
// answered, or -1 with errno EINVAL when `count` is not 1 to
// RES_MAX_TOGETHER; errno is otherwise left alone.
int res_nsend_many(res_state* state, res_send_query* queries, int count);

// One type of res_nsearch_both and its outcome.
struct res_search_answer {
  int type = 0;
  unsigned char* answer = nullptr;
  int anslen = 0;
  int result = -1;  // out: as res_nsearch returns
  int h_error = 0;  // out: the h_errno res_nsearch would leave
  int error = 0;    // out: the errno res_nsearch would leave
};

// res_nsearch for two types of the name at once: both searches walk the
// same candidate names (host alias, the name itself, the search list) and
// decide each step on their own answers, as res_nsearch would; the steps
// they take together go out in one round trip. Leaves h_errno (and the
// state's last_h_errno) and errno as the search of answers[0] leaves them.
void res_nsearch_both(res_state* state, const char* name, int rr_class,
                      res_search_answer answers[2]);

}  // namespace nsw
