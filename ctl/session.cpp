// Control sessions: reading command lines, handing them to verbs, writing
// responses, idle timeouts and closing.
//
// Every event callback of a session holds the session for its duration
// (SessionHold): a verb may close the session, or end the whole server,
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
#include <new>
#include <string>

#include <nsw/ctl/ctl.h>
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

using ctl_detail::ctl_close;

const char* const state_names[] = {
    "available",  "initializing", "writing",  "reading", "reading_data",
    "processing", "idling",       "quitting", "closing",
};

constexpr char body_end[] = ".\r\n";

class SessionHold {
 public:
  explicit SessionHold(ctl_session* sess) : sess_(sess) { ++sess_->callbacks; }
  ~SessionHold() {
    if (--sess_->callbacks == 0 && closed()) {
      delete sess_;
    }
  }
  SessionHold(const SessionHold&) = delete;
  SessionHold& operator=(const SessionHold&) = delete;

  bool closed() const { return sess_->state == ctl_closing; }

 private:
  ctl_session* sess_;
};

ctl_logfunc logger_of(const ctl_session* sess) { return sess->ctx->logger; }

void new_state(ctl_session* sess, ctl_state state, const char* reason) {
  logger_of(sess)(ctl_debug, "%s: %s: %s -> %s (%s)", "ctl_new_state",
                  sess->satext, state_names[sess->state], state_names[state],
                  reason);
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

// Logs that `operation` could not register `what` with the event library,
// closes the session and returns false.
bool setup_failed(ctl_session* sess, const char* operation, const char* what) {
  const int error = errno;
  logger_of(sess)(ctl_error, "%s: %s: %s: %s", operation, sess->satext, what,
                  std::strerror(error));
  ctl_close(sess);
  return false;
}

// --- Reading -----------------------------------------------------------------

void ctl_readable(evContext ev, void* uap, int fd, int evmask);
void ctl_rdtimeout(evContext ev, void* uap, timespec due, timespec inter);

void stop_read(ctl_session* sess) {
  REQUIRE((sess->state == ctl_reading || sess->state == ctl_reading_data) &&
          sess->rdID != nullptr);
  evContext ev = sess->ctx->ev;
  evDeselectFD(ev, sess->rdID);
  sess->rdID = nullptr;
  if (sess->rdtiID != nullptr) {
    evClearIdleTimer(ev, sess->rdtiID);
    sess->rdtiID = nullptr;
  }
  new_state(sess, ctl_idling, "ctl_stop_read");
}

// False when the session was closed because reading could not start.
bool start_read(ctl_session* sess) {
  REQUIRE((sess->state == ctl_initializing || sess->state == ctl_writing ||
           sess->state == ctl_processing || sess->state == ctl_idling) &&
          sess->rdtiID == nullptr && sess->rdID == nullptr);
  ctl_srv_ctx* ctx = sess->ctx;
  if (evSetIdleTimer(ctx->ev, ctl_rdtimeout, sess, ctx->timeout,
                     &sess->rdtiID) < 0) {
    return setup_failed(sess, "ctl_start_read", "evSetIdleTimer");
  }
  if (evSelectFD(ctx->ev, sess->sock, EV_READ, ctl_readable, sess,
                 &sess->rdID) < 0) {
    return setup_failed(sess, "ctl_start_read", "evSelectFD");
  }
  new_state(sess, ctl_reading, "ctl_start_read");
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

void send_unknown(ctl_session* sess, const ctl_command& command) {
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
    logger_of(sess)(ctl_error, "%s: %s: cant get an output buffer",
                    "ctl_docommand", sess->satext);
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
  logger_of(sess)(ctl_debug, "%s: %s: \"%s\" [%u]", "ctl_docommand",
                  sess->satext, ctl_log_text({line, length}, shown),
                  static_cast<unsigned>(sess->inbuf.used));
  new_state(sess, ctl_processing, "ctl_docommand");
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
// holds the session.
void handle_input(ctl_session* sess, const SessionHold& hold) {
  while (sess->state == ctl_reading) {
    ctl_line_buf& in = sess->inbuf;
    const long length = ctl_line_end(in.text, in.used);
    if (length < 0) {
      if (in.used == ctl_line_size) {
        logger_of(sess)(ctl_error, "%s: %s: line too long, closing",
                        "ctl_readable", sess->satext);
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
      stop_read(sess);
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
bool fill_input(ctl_session* sess) {
  ctl_line_buf& in = sess->inbuf;
  if (!allocated_p(in) && ctl_bufget(&in, logger_of(sess)) < 0) {
    logger_of(sess)(ctl_error, "%s: %s: cant get an input buffer",
                    "ctl_readable", sess->satext);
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
    logger_of(sess)(ctl_debug, "%s: %s: read: %s", "ctl_readable", sess->satext,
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
          (sess->state == ctl_reading || sess->state == ctl_reading_data));
  SessionHold hold(sess);
  evTouchIdleTimer(ev, sess->rdtiID);
  if (fill_input(sess)) {
    handle_input(sess, hold);
  }
}

void ctl_rdtimeout(evContext /*ev*/, void* uap, timespec /*due*/,
                   timespec /*inter*/) {
  auto* sess = static_cast<ctl_session*>(uap);
  REQUIRE(sess->state == ctl_reading);
  SessionHold hold(sess);
  // An expired idle timer ends by itself.
  sess->rdtiID = nullptr;
  logger_of(sess)(ctl_warning, "%s: %s: timeout, closing", "ctl_rdtimeout",
                  sess->satext);
  stop_read(sess);
  give_done(sess);
  new_state(sess, ctl_processing, "ctl_rdtimeout");
  ctl_response(sess, sess->ctx->timeoutcode, "Timeout.", CTL_EXIT, nullptr,
               nullptr, nullptr, nullptr, 0);
}

// --- Writing -----------------------------------------------------------------

void ctl_writedone(evContext ev, void* uap, int fd, int bytes) {
  const int error = errno;
  auto* sess = static_cast<ctl_session*>(uap);
  REQUIRE(sess->state == ctl_writing && fd == sess->sock &&
          sess->wrtiID != nullptr);
  SessionHold hold(sess);
  // The finished stream is released by the event library.
  sess->wrID = nullptr;
  evClearIdleTimer(ev, sess->wrtiID);
  sess->wrtiID = nullptr;
  if (bytes < 0) {
    logger_of(sess)(ctl_error, "%s: %s: %s", "ctl_writedone", sess->satext,
                    std::strerror(error));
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
  if (!hold.closed() && start_read(sess)) {
    handle_input(sess, hold);
  }
}

void ctl_wrtimeout(evContext ev, void* uap, timespec /*due*/,
                   timespec /*inter*/) {
  auto* sess = static_cast<ctl_session*>(uap);
  REQUIRE(sess->state == ctl_writing);
  SessionHold hold(sess);
  sess->wrtiID = nullptr;
  logger_of(sess)(ctl_warning, "%s: %s: write timeout, closing",
                  "ctl_wrtimeout", sess->satext);
  if (sess->wrID != nullptr) {
    evCancelRW(ev, sess->wrID);
    sess->wrID = nullptr;
  }
  give_done(sess);
  new_state(sess, ctl_processing, "ctl_wrtimeout");
  ctl_close(sess);
}

// Starts writing the formatted line and the body; false (after closing the
// session) when the write or its timer cannot be set up.
bool start_write(ctl_session* sess, const char* body, std::size_t bodylen) {
  ctl_srv_ctx* ctx = sess->ctx;
  iovec vector[3] = {
      evConsIovec(sess->outbuf.text, sess->outbuf.used),
      evConsIovec(const_cast<char*>(body), bodylen),
      evConsIovec(const_cast<char*>(body_end), sizeof body_end - 1),
  };
  const int count = body != nullptr ? 3 : 1;
  if (evWrite(ctx->ev, sess->sock, vector, count, ctl_writedone, sess,
              &sess->wrID) < 0) {
    return setup_failed(sess, "ctl_response", "evWrite");
  }
  if (evSetIdleTimer(ctx->ev, ctl_wrtimeout, sess, ctx->timeout,
                     &sess->wrtiID) < 0) {
    return setup_failed(sess, "ctl_response", "evSetIdleTimer");
  }
  if (evTimeRW(ctx->ev, sess->wrID, sess->wrtiID) < 0) {
    return setup_failed(sess, "ctl_response", "evTimeRW");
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

void set_descriptor_flags(ctl_srv_ctx* ctx, int fd) {
  // Non-blocking for the session's whole life, so that its selections leave
  // the mode alone instead of switching it at every turn.
  const int flags = fcntl(fd, F_GETFL);
  if (fcntl(fd, F_SETFD, FD_CLOEXEC) < 0 || flags < 0 ||
      fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    const int error = errno;
    ctx->logger(ctl_warning, "%s: fcntl: %s", "ctl_accept",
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

namespace ctl_detail {

void ctl_start_session(ctl_srv_ctx* ctx, int fd, const sockaddr* address,
                       const void* remote) {
  auto* sess = new (std::nothrow) ctl_session;
  if (sess == nullptr) {
    ctx->logger(ctl_error, "%s: memget: %s", "ctl_accept",
                std::strerror(ENOMEM));
    close(fd);
    return;
  }
  set_descriptor_flags(ctx, fd);
  ctx->cur_sess += 1;
  ctx->sessions.push_back(sess);
  sess->ctx = ctx;
  sess->sock = fd;
  ctl_sa_copy(address, &sess->sa);
  sess->satext = ctl_sa_ntop(&sess->sa, sess->satext_buf,
                             sizeof sess->satext_buf, ctx->logger);
  SessionHold hold(sess);
  new_state(sess, ctl_initializing, "ctl_accept");
  sess->verb = ctx->connverb;
  ctx->logger(ctl_debug, "%s: %s: accepting (fd %d)", "ctl_accept",
              sess->satext, fd);
  call_verb(sess, ctx->connverb, "", 0, remote);
}

void ctl_close(ctl_session* sess) {
  REQUIRE((sess->state == ctl_initializing || sess->state == ctl_writing ||
           sess->state == ctl_reading || sess->state == ctl_processing ||
           sess->state == ctl_reading_data || sess->state == ctl_idling) &&
          sess->sock != -1);
  ctl_srv_ctx* ctx = sess->ctx;
  if (sess->state == ctl_reading || sess->state == ctl_reading_data) {
    stop_read(sess);
  }
  cancel_events(sess);
  new_state(sess, ctl_closing, "ctl_close");
  // A body handed to the pending response may be released by its owner
  // only from here on.
  give_done(sess);
  const int fd = sess->sock;
  close(fd);
  sess->sock = -1;
  ctx->logger(ctl_debug, "%s: %s: closed (fd %d)", "ctl_close", sess->satext,
              fd);
  ctx->sessions.remove(sess);
  ctx->cur_sess -= 1;
  if (sess->callbacks == 0) {
    delete sess;
  }
}

}  // namespace ctl_detail

void ctl_response(ctl_session* sess, unsigned code, const char* text,
                  unsigned flags, const void* respctx, ctl_srvrdone donefunc,
                  void* uap, const char* body, std::size_t bodylen) {
  // In data mode a verb answers while the session reads; the answer ends
  // data mode unless its flags keep it.
  const bool data_answer =
      sess->state == ctl_reading && (sess->respflags & CTL_DATA) != 0;
  REQUIRE((sess->state == ctl_initializing || sess->state == ctl_processing ||
           sess->state == ctl_reading_data || sess->state == ctl_writing ||
           data_answer) &&
          sess->wrtiID == nullptr && sess->wrID == nullptr);
  if (data_answer) {
    stop_read(sess);
  }
  new_state(sess, ctl_writing, "ctl_response");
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
    logger_of(sess)(ctl_error, "%s: %s: cant get an output buffer",
                    "ctl_response", sess->satext);
    ctl_close(sess);
    return;
  }
  const int length =
      ctl_format_response(out.text, ctl_line_size, code,
                          (flags & CTL_MORE) != 0, text != nullptr ? text : "");
  if (length < 0) {
    logger_of(sess)(ctl_error, "%s: %s: output buffer ovf, closing",
                    "ctl_response", sess->satext);
    ctl_close(sess);
    return;
  }
  out.used = static_cast<std::size_t>(length);
  logger_of(sess)(ctl_debug, "%s: [%d] %s", "ctl_response", length, out.text);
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
