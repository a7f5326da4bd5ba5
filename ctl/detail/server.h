// The records of the control server and the steps its two halves (the
// listener in server.cpp, the sessions in session.cpp) share.
#pragma once

#include <time.h>

#include <cstddef>

#include <nsw/ctl/ctl.h>
#include <nsw/events/event_library.h>
#include <nsw/support/internal/list.h>
#include <nsw/support/pooled.h>

namespace nsw {

// Session states; the numbering is that of the names in the trace.
enum ctl_state : int {
  ctl_available = 0,
  ctl_initializing = 1,
  ctl_writing = 2,
  ctl_reading = 3,
  ctl_reading_data = 4,  // named only; no transition enters it
  ctl_processing = 5,
  ctl_idling = 6,
  ctl_quitting = 7,  // named only; no transition enters it
  ctl_closing = 8,
};

// Room for "[255.255.255.255].65535" and its terminator.
inline constexpr std::size_t ctl_address_text_size = 24;

struct ctl_session final : pooled<ctl_session> {
  ctl_session() = default;
  ~ctl_session();
  ctl_session(const ctl_session&) = delete;
  ctl_session& operator=(const ctl_session&) = delete;

  detail::list_link<ctl_session> link;  // place in the server's sessions
  ctl_srv_ctx* ctx = nullptr;
  ctl_state state = ctl_available;
  int sock = -1;
  // The peer's address (the local one for a local-domain peer) and its text,
  // made once since every log line of the session shows it.
  sockaddr sa{};
  const char* satext = nullptr;
  char satext_buf[ctl_address_text_size] = {};
  evFileID rdID = nullptr;     // read selection while reading
  evStreamID wrID = nullptr;   // write stream while writing
  evTimerID rdtiID = nullptr;  // read idle timer while reading
  evTimerID wrtiID = nullptr;  // write idle timer while writing
  ctl_line_buf inbuf;          // released with the record, or when emptied
  ctl_line_buf outbuf;
  const ctl_verb_entry* verb = nullptr;  // verb of the current exchange
  unsigned helpcode = 0;
  const void* respctx = nullptr;    // stored by the last response
  unsigned respflags = 0;           // flags of the last response
  ctl_srvrdone donefunc = nullptr;  // pending done notification
  void* uap = nullptr;
  void* csctx = nullptr;
  // Verb calls under way. A session closed inside one is torn down at once
  // but its record is released only when the outermost call returns, so
  // the caller can still see that it is closed.
  int callbacks = 0;
};

struct ctl_srv_ctx final : pooled<ctl_srv_ctx> {
  evContext ev = nullptr;
  void* uctx = nullptr;
  unsigned unkncode = 0;
  unsigned timeoutcode = 0;
  const ctl_verb_entry* verbs = nullptr;
  const ctl_verb_entry* connverb = nullptr;
  int sock = -1;  // listening socket, -1 once closed
  int max_sess = 0;
  int cur_sess = 0;
  timespec timeout{};
  ctl_logfunc logger = nullptr;
  evConnID acID = nullptr;  // the listener, null once cancelled
  // Open sessions, oldest first.
  detail::intrusive_list<ctl_session, &ctl_session::link> sessions;
};

namespace detail {

// Sets up a session for the accepted socket fd and calls the connection
// verb with `remote`. The socket is the session's from here on, even on
// failure. `address` is the one shown in the session's log lines, which
// speak for `caller`, the listener's callback.
void ctl_start_session(ctl_srv_ctx* ctx, int fd, const sockaddr* address,
                       const void* remote,
                       const char* caller = __builtin_FUNCTION());

// Tears a session down (giving its pending done notification) and releases
// it unless a verb call is under way on it.
void ctl_close(ctl_session* sess);

}  // namespace detail

}  // namespace nsw
