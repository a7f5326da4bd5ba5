// Control sessions: reading command lines, handing them to verbs, writing
// responses, idle timeouts and closing.
//
// Every event callback of a session holds the session for its duration
// (session_hold): a verb may close the session, or end the whole server,
// while the callback is still under way, and the record then stays until
// the callback has seen that and unwound. Code after anything that can
// close the session checks hold.closed() and touches nothing else, not
// even the server, which may be gone.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>

#include <nsw/ctl/ctl.h>
#include <nsw/ctl/detail/log.h>
#include <nsw/ctl/detail/server.h>
#include <nsw/ctl/line.h>
#include <nsw/events/event_library.h>
#include <nsw/support/assertions.h>

namespace nsw {

ctl_session::~ctl_session() {
  if (allocated_p(inbuf)) {
    ctl_bufput(&inbuf);
  }
  if (allocated_p(outbuf)) {
    ctl_bufput(&outbuf);
  }
}

namespace {

using detail::ctl_close;

const char* const state_names[] = {
    "available",  "initializing", "writing",  "reading", "reading_data",
    "processing", "idling",       "quitting", "closing",
};

constexpr char body_end[] = ".\r\n";

class session_hold {
 public:
  explicit session_hold(ctl_session* sess) : sess_(sess) { ++sess_->callbacks; }
  ~session_hold() {
    if (--sess_->callbacks == 0 && closed()) {
      delete sess_;
    }
  }
  session_hold(const session_hold&) = delete;
  session_hold& operator=(const session_hold&) = delete;

  bool closed() const { return sess_->state == ctl_closing; }

 private:
  ctl_session* sess_;
};

// A set of session states that the code tests together.
class ctl_state_set {
 public:
  constexpr ctl_state_set(std::initializer_list<ctl_state> states) {
    for (const ctl_state state : states) {
      bits_ |= 1U << state;
    }
  }
  constexpr bool contains(ctl_state state) const {
    return ((bits_ >> state) & 1U) != 0;
  }

 private:
  unsigned bits_ = 0;
};

// Reading lines: the read selection and its idle timer are set.
constexpr ctl_state_set reading_states{ctl_reading, ctl_reading_data};
// Neither reading nor closed, with no read selection: reading may start.
constexpr ctl_state_set may_start_reading{ctl_initializing, ctl_writing,
                                          ctl_processing, ctl_idling};
// Where a verb may respond; in data mode, ctl_reading too.
constexpr ctl_state_set may_respond{ctl_initializing, ctl_processing,
                                    ctl_reading_data, ctl_writing};
// Accepted and not yet closed.
constexpr ctl_state_set open_states{ctl_initializing, ctl_writing,
                                    ctl_reading,      ctl_reading_data,
                                    ctl_processing,   ctl_idling};

ctl_logfunc logger_of(const ctl_session* sess) { return sess->ctx->logger; }

// Logs the change of state with its reason: by default the name of the
// function that makes it.
void ctl_new_state(ctl_session* sess, ctl_state state,
                   const char* reason = __builtin_FUNCTION()) {
  CTL_SESSION_LOG(sess, ctl_debug, "%s -> %s (%s)", state_names[sess->state],
                  state_names[state], reason);
  sess->state = state;
}

// Cleared before the call, so that the notification is given once whatever
// the done function does.
void give_done(ctl_session* sess) {
  const ctl_srvrdone donefunc = sess->donefunc;
  if (donefunc != nullptr) {
    sess->donefunc = nullptr;
    donefunc(sess->ctx, sess, sess->uap);
  }
}

void call_verb(ctl_session* sess, const ctl_verb_entry* verb, const char* text,
               unsigned respflags, const void* respctx) {
  verb->func(sess->ctx, sess, verb, text, respflags, respctx, sess->ctx->uctx);
}

bool lastverb_p(const ctl_verb_entry* verb) {
  return verb->name == nullptr || verb->func == nullptr;
}

const ctl_verb_entry* find_verb(const ctl_verb_entry* verbs, const char* name) {
  for (const ctl_verb_entry* verb = verbs; !lastverb_p(verb); ++verb) {
    if (verb->name[0] != '\0' && strcasecmp(verb->name, name) == 0) {
      return verb;
    }
  }
  return nullptr;
}

// Logs that `caller` could not register `what` with the event library,
// closes the session and returns false.
bool setup_failed(ctl_session* sess, const char* what,
                  const char* caller = __builtin_FUNCTION()) {
  const int error = errno;
  CTL_SESSION_LOG_AS(caller, sess, ctl_error, "%s: %s", what,
                     std::strerror(error));
  ctl_close(sess);
  return false;
}

// --- Reading -----------------------------------------------------------------

void ctl_readable(evContext ev, void* uap, int fd, int evmask);
void ctl_rdtimeout(evContext ev, void* uap, timespec due, timespec inter);

void ctl_stop_read(ctl_session* sess) {
  REQUIRE(reading_states.contains(sess->state) && sess->rdID != nullptr);
  evContext ev = sess->ctx->ev;
  evDeselectFD(ev, sess->rdID);
  sess->rdID = nullptr;
  if (sess->rdtiID != nullptr) {
    evClearIdleTimer(ev, sess->rdtiID);
    sess->rdtiID = nullptr;
  }
  ctl_new_state(sess, ctl_idling);
}

// False when the session was closed because reading could not start.
bool ctl_start_read(ctl_session* sess) {
  REQUIRE(may_start_reading.contains(sess->state) && sess->rdtiID == nullptr &&
          sess->rdID == nullptr);
  ctl_srv_ctx* ctx = sess->ctx;
  if (evSetIdleTimer(ctx->ev, ctl_rdtimeout, sess, ctx->timeout,
                     &sess->rdtiID) < 0) {
    return setup_failed(sess, "evSetIdleTimer");
  }
  if (evSelectFD(ctx->ev, sess->sock, EV_READ, ctl_readable, sess,
                 &sess->rdID) < 0) {
    return setup_failed(sess, "evSelectFD");
  }
  ctl_new_state(sess, ctl_reading);
  return true;
}

// Removes the first line and its CR LF from the input buffer.
void drop_line(ctl_session* sess, std::size_t length) {
  ctl_line_buf& in = sess->inbuf;
  const std::size_t consumed = length + 2;
  if (consumed == in.used) {
    ctl_bufput(&in);
    return;
  }
  std::memmove(in.text, in.text + consumed, in.used - consumed);
  in.used -= consumed;
}

void send_unknown(ctl_session* sess, const ctl_command& command,
                  const char* caller = __builtin_FUNCTION()) {
  // The verb and its arguments may together be as long as a whole line, so
  // the text is built where it can grow; ctl_response judges its length.
  std::string text;
  try {
    text.append("Unrecognized command \"")
        .append(command.verb)
        .append("\" (args \"")
        .append(command.args)
        .append("\")");
  } catch (const std::bad_alloc&) {
    CTL_SESSION_LOG_AS(caller, sess, ctl_error, "cant get an output buffer");
    ctl_close(sess);
    return;
  }
  ctl_response(sess, sess->ctx->unkncode, text.c_str(), 0, nullptr, nullptr,
               nullptr, nullptr, 0);
}

// `line` is the first `length` bytes of the input buffer, terminated.
void ctl_docommand(ctl_session* sess, char* line, std::size_t length) {
  REQUIRE(allocated_p(sess->inbuf));
  // Every byte of the line, a NUL inside it included, in a form that
  // cannot break the log line.
  char shown[4 * ctl_line_size + 1];
  CTL_SESSION_LOG(sess, ctl_debug, "\"%s\" [%u]",
                  ctl_log_text({line, length}, shown),
                  static_cast<unsigned>(sess->inbuf.used));
  ctl_new_state(sess, ctl_processing);
  const ctl_command command = ctl_split_command(line);
  const ctl_verb_entry* verb = find_verb(sess->ctx->verbs, command.verb);
  if (verb == nullptr) {
    send_unknown(sess, command);
    return;
  }
  sess->verb = verb;
  call_verb(sess, verb, command.args, 0, nullptr);
}

// Handles the whole lines waiting in the input buffer: in data mode every
// one goes to the verb while the session keeps reading; a command stops
// reading until its response is written. Runs from an event callback that
// holds the session: ctl_readable, or ctl_writedone for the lines that came
// during a response. An overlong line is the reader's failure, logged in
// its name from either.
void handle_input(ctl_session* sess, const session_hold& hold) {
  while (sess->state == ctl_reading) {
    ctl_line_buf& in = sess->inbuf;
    const long length = ctl_line_end(in.text, in.used);
    if (length < 0) {
      if (in.used == ctl_line_size) {
        CTL_SESSION_LOG_AS("ctl_readable", sess, ctl_error,
                           "line too long, closing");
        ctl_close(sess);
      }
      return;
    }
    const auto line_length = static_cast<std::size_t>(length);
    in.text[line_length] = '\0';
    if ((sess->respflags & CTL_DATA) != 0) {
      INSIST(sess->verb != nullptr);
      call_verb(sess, sess->verb, in.text, CTL_DATA, sess->respctx);
    } else {
      ctl_stop_read(sess);
      ctl_docommand(sess, in.text, line_length);
    }
    if (hold.closed()) {
      return;
    }
    drop_line(sess, line_length);
  }
}

bool nothing_yet(int error) {
  return error == EINTR || error == EAGAIN || error == EWOULDBLOCK;
}

// Reads what fits after the buffered bytes. False when the session was
// closed or nothing arrived.
bool fill_input(ctl_session* sess, const char* caller = __builtin_FUNCTION()) {
  ctl_line_buf& in = sess->inbuf;
  if (!allocated_p(in) && ctl_bufget(&in, logger_of(sess)) < 0) {
    CTL_SESSION_LOG_AS(caller, sess, ctl_error, "cant get an input buffer");
    ctl_close(sess);
    return false;
  }
  const ssize_t n =
      read(sess->sock, in.text + in.used, ctl_line_size - in.used);
  const int error = errno;
  if (n < 0 && nothing_yet(error)) {
    if (in.used == 0) {
      ctl_bufput(&in);
    }
    return false;
  }
  if (n <= 0) {
    CTL_SESSION_LOG_AS(caller, sess, ctl_debug, "read: %s",
                       n == 0 ? "Unexpected EOF" : std::strerror(error));
    ctl_close(sess);
    return false;
  }
  in.used += static_cast<std::size_t>(n);
  return true;
}

void ctl_readable(evContext ev, void* uap, int fd, int evmask) {
  auto* sess = static_cast<ctl_session*>(uap);
  REQUIRE(sess != nullptr && fd >= 0 && evmask == EV_READ &&
          reading_states.contains(sess->state));
  session_hold hold(sess);
  evTouchIdleTimer(ev, sess->rdtiID);
  if (fill_input(sess)) {
    handle_input(sess, hold);
  }
}

void ctl_rdtimeout(evContext /*ev*/, void* uap, timespec /*due*/,
                   timespec /*inter*/) {
  auto* sess = static_cast<ctl_session*>(uap);
  REQUIRE(sess->state == ctl_reading);
  session_hold hold(sess);
  // An expired idle timer ends by itself.
  sess->rdtiID = nullptr;
  CTL_SESSION_LOG(sess, ctl_warning, "timeout, closing");
  ctl_stop_read(sess);
  give_done(sess);
  ctl_new_state(sess, ctl_processing);
  ctl_response(sess, sess->ctx->timeoutcode, "Timeout.", CTL_EXIT, nullptr,
               nullptr, nullptr, nullptr, 0);
}

// --- Writing -----------------------------------------------------------------

void ctl_writedone(evContext ev, void* uap, int fd, int bytes) {
  const int error = errno;
  auto* sess = static_cast<ctl_session*>(uap);
  REQUIRE(sess->state == ctl_writing && fd == sess->sock &&
          sess->wrtiID != nullptr);
  session_hold hold(sess);
  // The finished stream is released by the event library.
  sess->wrID = nullptr;
  evClearIdleTimer(ev, sess->wrtiID);
  sess->wrtiID = nullptr;
  if (bytes < 0) {
    CTL_SESSION_LOG(sess, ctl_error, "%s", std::strerror(error));
    ctl_close(sess);
    return;
  }
  ctl_bufput(&sess->outbuf);
  if ((sess->respflags & CTL_EXIT) != 0) {
    give_done(sess);
    ctl_close(sess);
    return;
  }
  if ((sess->respflags & CTL_MORE) != 0) {
    call_verb(sess, sess->verb, "", CTL_MORE, sess->respctx);
    return;
  }
  give_done(sess);
  // Lines the client sent while this exchange was going on are handled now:
  // no more bytes may ever come to make the socket readable. The next
  // response is written from the loop, so this never nests deeper.
  if (!hold.closed() && ctl_start_read(sess)) {
    handle_input(sess, hold);
  }
}

void ctl_wrtimeout(evContext ev, void* uap, timespec /*due*/,
                   timespec /*inter*/) {
  auto* sess = static_cast<ctl_session*>(uap);
  REQUIRE(sess->state == ctl_writing);
  session_hold hold(sess);
  sess->wrtiID = nullptr;
  CTL_SESSION_LOG(sess, ctl_warning, "write timeout, closing");
  if (sess->wrID != nullptr) {
    evCancelRW(ev, sess->wrID);
    sess->wrID = nullptr;
  }
  give_done(sess);
  ctl_new_state(sess, ctl_processing);
  ctl_close(sess);
}

// Starts writing the formatted line and the body; false (after closing the
// session) when the write or its timer cannot be set up.
bool start_write(ctl_session* sess, const char* body, std::size_t bodylen,
                 const char* caller = __builtin_FUNCTION()) {
  ctl_srv_ctx* ctx = sess->ctx;
  iovec vector[3] = {
      evConsIovec(sess->outbuf.text, sess->outbuf.used),
      evConsIovec(const_cast<char*>(body), bodylen),
      evConsIovec(const_cast<char*>(body_end), sizeof body_end - 1),
  };
  const int count = body != nullptr ? 3 : 1;
  if (evWrite(ctx->ev, sess->sock, vector, count, ctl_writedone, sess,
              &sess->wrID) < 0) {
    return setup_failed(sess, "evWrite", caller);
  }
  if (evSetIdleTimer(ctx->ev, ctl_wrtimeout, sess, ctx->timeout,
                     &sess->wrtiID) < 0) {
    return setup_failed(sess, "evSetIdleTimer", caller);
  }
  if (evTimeRW(ctx->ev, sess->wrID, sess->wrtiID) < 0) {
    return setup_failed(sess, "evTimeRW", caller);
  }
  return true;
}

// --- The help pager ----------------------------------------------------------

void ctl_morehelp(ctl_srv_ctx* /*ctx*/, ctl_session* sess,
                  const ctl_verb_entry* /*verb*/, const char* /*text*/,
                  unsigned respflags, const void* respctx, void* /*uctx*/) {
  const auto* entry = static_cast<const ctl_verb_entry*>(respctx);
  REQUIRE(!lastverb_p(entry));
  REQUIRE((respflags & CTL_MORE) != 0);
  const ctl_verb_entry* next = entry + 1;
  const unsigned flags = lastverb_p(next) ? 0 : CTL_MORE;
  ctl_response(sess, sess->helpcode, entry->help != nullptr ? entry->help : "",
               flags, next, nullptr, nullptr, nullptr, 0);
}

constexpr ctl_verb_entry fakehelp_verb = {"fakehelp", ctl_morehelp, nullptr};

// --- Ending a session --------------------------------------------------------

// Whatever is still registered for the session goes, whatever its state.
void cancel_events(ctl_session* sess) {
  evContext ev = sess->ctx->ev;
  if (sess->wrID != nullptr) {
    evCancelRW(ev, sess->wrID);
    sess->wrID = nullptr;
  }
  if (sess->wrtiID != nullptr) {
    evClearIdleTimer(ev, sess->wrtiID);
    sess->wrtiID = nullptr;
  }
  if (sess->rdtiID != nullptr) {
    evClearIdleTimer(ev, sess->rdtiID);
    sess->rdtiID = nullptr;
  }
}

void set_descriptor_flags(ctl_srv_ctx* ctx, int fd, const char* caller) {
  // Non-blocking for the session's whole life, so that its selections leave
  // the mode alone instead of switching it at every turn.
  const int flags = fcntl(fd, F_GETFL);
  if (fcntl(fd, F_SETFD, FD_CLOEXEC) < 0 || flags < 0 ||
      fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    const int error = errno;
    CTL_LOG_AS(caller, ctx->logger, ctl_warning, "fcntl: %s",
               std::strerror(error));
  }
  // Every response line is written on its own once the one before it is
  // out; over TCP, holding small segments back for an acknowledgement would
  // stall each line of a multi-line response and each pipelined command.
  // Not a TCP socket: nothing to do.
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

namespace detail {

void ctl_start_session(ctl_srv_ctx* ctx, int fd, const sockaddr* address,
                       const void* remote, const char* caller) {
  auto* sess = new (std::nothrow) ctl_session;
  if (sess == nullptr) {
    CTL_LOG_AS(caller, ctx->logger, ctl_error, "memget: %s",
               std::strerror(ENOMEM));
    close(fd);
    return;
  }
  set_descriptor_flags(ctx, fd, caller);
  ctx->cur_sess += 1;
  ctx->sessions.push_back(sess);
  sess->ctx = ctx;
  sess->sock = fd;
  ctl_sa_copy(address, &sess->sa);
  sess->satext = ctl_sa_ntop(&sess->sa, sess->satext_buf,
                             sizeof sess->satext_buf, ctx->logger);
  session_hold hold(sess);
  ctl_new_state(sess, ctl_initializing, caller);
  sess->verb = ctx->connverb;
  CTL_SESSION_LOG_AS(caller, sess, ctl_debug, "accepting (fd %d)", fd);
  call_verb(sess, ctx->connverb, "", 0, remote);
}

void ctl_close(ctl_session* sess) {
  REQUIRE(open_states.contains(sess->state) && sess->sock != -1);
  ctl_srv_ctx* ctx = sess->ctx;
  if (reading_states.contains(sess->state)) {
    ctl_stop_read(sess);
  }
  cancel_events(sess);
  ctl_new_state(sess, ctl_closing);
  // A body handed to the pending response may be released by its owner
  // only from here on.
  give_done(sess);
  const int fd = sess->sock;
  close(fd);
  sess->sock = -1;
  CTL_SESSION_LOG(sess, ctl_debug, "closed (fd %d)", fd);
  ctx->sessions.remove(sess);
  ctx->cur_sess -= 1;
  if (sess->callbacks == 0) {
    delete sess;
  }
}

}  // namespace detail

void ctl_response(ctl_session* sess, unsigned code, const char* text,
                  unsigned flags, const void* respctx, ctl_srvrdone donefunc,
                  void* uap, const char* body, std::size_t bodylen) {
  // In data mode a verb answers while the session reads; the answer ends
  // data mode unless its flags keep it.
  const bool data_answer =
      sess->state == ctl_reading && (sess->respflags & CTL_DATA) != 0;
  REQUIRE((may_respond.contains(sess->state) || data_answer) &&
          sess->wrtiID == nullptr && sess->wrID == nullptr);
  if (data_answer) {
    ctl_stop_read(sess);
  }
  ctl_new_state(sess, ctl_writing);
  // A line sent with CTL_MORE leaves its notification pending while the
  // next line is asked for. A next line that registers another one (or
  // none) would otherwise lose it, and the owner of the body already
  // written would never hear of it; lines that share one keep it pending.
  if (sess->donefunc != donefunc || sess->uap != uap) {
    give_done(sess);
  }
  sess->donefunc = donefunc;
  sess->uap = uap;
  ctl_line_buf& out = sess->outbuf;
  if (!allocated_p(out) && ctl_bufget(&out, logger_of(sess)) < 0) {
    CTL_SESSION_LOG(sess, ctl_error, "cant get an output buffer");
    ctl_close(sess);
    return;
  }
  const int length =
      ctl_format_response(out.text, ctl_line_size, code,
                          (flags & CTL_MORE) != 0, text != nullptr ? text : "");
  if (length < 0) {
    CTL_SESSION_LOG(sess, ctl_error, "output buffer ovf, closing");
    ctl_close(sess);
    return;
  }
  out.used = static_cast<std::size_t>(length);
  CTL_LOG(logger_of(sess), ctl_debug, "[%d] %s", length, out.text);
  if (!start_write(sess, body, bodylen)) {
    return;
  }
  sess->respctx = respctx;
  sess->respflags = flags;
}

void ctl_sendhelp(ctl_session* sess, unsigned code) {
  sess->helpcode = code;
  sess->verb = &fakehelp_verb;
  ctl_morehelp(sess->ctx, sess, &fakehelp_verb, "", CTL_MORE, sess->ctx->verbs,
               sess->ctx->uctx);
}

void* ctl_getcsctx(ctl_session* sess) { return sess->csctx; }

void* ctl_setcsctx(ctl_session* sess, void* value) {
  void* previous = sess->csctx;
  sess->csctx = value;
  return previous;
}

}  // namespace nsw
