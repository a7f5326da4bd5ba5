/*
 * Handlers that a control server calls for its commands, and the table that names them. A plain
 * handler answers at once with one response. The paged and the data handlers are entered again for
 * the same command, tell the entries apart by the response flags, and carry their progress as a
 * number inside a context pointer. Two handlers use the host passed as uctx, one for its event
 * context and one to end the server.
 */
#include "tests/ctl/ctl_verbs.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>


namespace nsw::test {

// Atomic because the done function may run on the server's loop thread while another thread reads
// the count.
std::atomic<int> ctl_done_calls{0};

namespace {

void count_done(ctl_srv_ctx*, ctl_session*, void*) { ++ctl_done_calls; }

// Has neither body nor done function, so it leaves ctl_done_calls alone.
void respond(ctl_session* sess, unsigned code, const char* text,
             unsigned flags = 0) {
  ctl_response(sess, code, text, flags, nullptr, nullptr, nullptr, nullptr, 0);
}

// Valid only if the server was given a CtlVerbHost pointer as its uctx, not a pointer to the
// derived class.
CtlVerbHost* host_of(void* uctx) { return static_cast<CtlVerbHost*>(uctx); }

void greet(ctl_srv_ctx*, ctl_session* sess, const ctl_verb_entry*, const char*,
           unsigned, const void*, void*) {
  respond(sess, 220, "hello");
}

void help(ctl_srv_ctx*, ctl_session* sess, const ctl_verb_entry*, const char*,
          unsigned, const void*, void*) {
  ctl_sendhelp(sess, 214);
}

void echo(ctl_srv_ctx*, ctl_session* sess, const ctl_verb_entry*,
          const char* text, unsigned, const void*, void*) {
  respond(sess, 200, text);
}

// "say CODE LENGTH": a text of LENGTH x's (at most 4096) with the code CODE.
void say(ctl_srv_ctx*, ctl_session* sess, const ctl_verb_entry*,
         const char* text, unsigned, const void*, void*) {
  unsigned code = 0;
  std::size_t length = 0;
  std::sscanf(text, "%u %zu", &code, &length);
  // Capped before the string is built, so a huge LENGTH costs no more than 4096 bytes.
  respond(sess, code,
          std::string(std::min<std::size_t>(length, 4096), 'x').c_str());
}

void body(ctl_srv_ctx*, ctl_session* sess, const ctl_verb_entry*, const char*,
          unsigned, const void*, void*) {
  // The size leaves out the array's closing NUL: 10 bytes are sent.
  ctl_response(sess, 250, "body follows", 0, nullptr, count_done, nullptr,
               ctl_body_text, sizeof ctl_body_text - 1);
}

void big(ctl_srv_ctx*, ctl_session* sess, const ctl_verb_entry*, const char*,
         unsigned, const void*, void*) {
  ctl_response(sess, 251, "big", 0, nullptr, count_done, nullptr,
               ctl_big_body().data(), ctl_big_body().size());
}

// "pages": three lines; the first two share a body and its done function,
// the last has neither.
void pages(ctl_srv_ctx*, ctl_session* sess, const ctl_verb_entry*, const char*,
           unsigned respflags, const void* respctx, void*) {
  // Only its address is used, so that both pages hand the same argument to the done function.
  static int owner = 0;
  const auto line = reinterpret_cast<std::uintptr_t>(respctx);
  // The context holds the number of pages sent. The first entry has no CTL_MORE and sends a page
  // with context 1, the next sends one with 2, and the third finds 2 and sends the last line.
  if ((respflags & CTL_MORE) == 0 || line < 2) {
    ctl_response(sess, 260, "page", CTL_MORE,
                 reinterpret_cast<const void*>(line + 1), count_done, &owner,
                 ctl_page_text, sizeof ctl_page_text - 1);
    return;
  }
  respond(sess, 260, "last");
}

void quit(ctl_srv_ctx*, ctl_session* sess, const ctl_verb_entry*, const char*,
          unsigned, const void*, void*) {
  respond(sess, 221, "bye", CTL_EXIT);
}

// "data": the lines up to one holding "." are counted in the session's own
// value, and the count is the answer.
void data(ctl_srv_ctx*, ctl_session* sess, const ctl_verb_entry*,
          const char* text, unsigned respflags, const void*, void*) {
  // Without CTL_DATA this is the command itself: the count is reset to zero, so an earlier run in
  // the session does not add to it.
  if ((respflags & CTL_DATA) == 0) {
    ctl_setcsctx(sess, nullptr);
    respond(sess, 354, "send data", CTL_DATA);
    return;
  }
  // The pointer is the count itself and is never followed. Lines "a", "b" and "." give "2 lines",
  // the dot not being counted.
  const auto lines = reinterpret_cast<std::uintptr_t>(ctl_getcsctx(sess));
  if (std::strcmp(text, ".") != 0) {
    ctl_setcsctx(sess, reinterpret_cast<void*>(lines + 1));
    return;
  }
  respond(sess, 250, (std::to_string(lines) + " lines").c_str());
}

void answer_later(evContext, void* uap, timespec, timespec) {
  respond(static_cast<ctl_session*>(uap), 200, "later");
}

// Answers from a timer of the loop, after the verb has returned.
void later(ctl_srv_ctx*, ctl_session* sess, const ctl_verb_entry*, const char*,
           unsigned, const void*, void* uctx) {
  const evContext ev = host_of(uctx)->ev();
  // Due 50 ms after the loop's last event time, thus on the loop's own clock; the zero interval
  // makes it fire once.
  evSetTimer(ev, answer_later, sess,
             evAddTime(evLastEventTime(ev), evConsTime(0, 50'000'000)),
             evConsTime(0, 0), nullptr);
}

// Ends the whole server from inside a verb.
void stop(ctl_srv_ctx*, ctl_session*, const ctl_verb_entry*, const char*,
          unsigned, const void*, void* uctx) {
  host_of(uctx)->end_server();
}

}  // namespace

// The entry with the empty name is the connection verb, and the null row ends the table.
const ctl_verb_entry ctl_test_verbs[] = {
    {"help", help, "help: this list"},
    {"", greet, "(the greeting)"},
    {"echo", echo, "echo TEXT"},
    {"say", say, "say CODE LENGTH"},
    {"body", body, "body: two lines of body"},
    {"big", big, "big: a body too big to buffer"},
    {"data", data, "data: count lines up to ."},
    {"later", later, "later: answer from a timer"},
    {"stop", stop, "stop: end the server"},
    {"pages", pages, "pages: two pages with one owner"},
    {"quit", quit, "quit"},
    {nullptr, nullptr, nullptr},
};

const std::string& ctl_big_body() {
  // Static, so the 16 MiB stay in place while a response is still being written from them.
  static const std::string body(16 << 20, 'b');
  return body;
}

}  // namespace nsw::test
