// The control channel: a small line-oriented command server for
// administrative channels, run entirely from the callbacks of an event
// context, and the helpers it shares with control clients.
//
// A client sends command lines ended by CR LF: a verb and its arguments. The
// server looks the verb up (without regard to case) in the caller's verb
// table and calls its function, which answers with one or more numbered
// response lines "%03d%c%s\r\n" (code, "-" while more lines follow or a
// blank, text), optionally followed by a body ended by ".\r\n". Idle
// timeouts guard reading and writing; every step is reported through a
// logging function.
//
// One thread only, driven by the caller's evMainLoop (or evGetNext and
// evDispatch) on the context given to ctl_server.
#pragma once

#include <sys/socket.h>

#include <cstddef>

#include <nsw/events/event_library.h>

namespace nsw {

// --- Logging
// -------------------------------------------------------------------

// Severities of the logging function; ctl_sevnames holds their names
// ("debug", "warning", "error").
enum ctl_severity : int {
  ctl_debug = 0,
  ctl_warning = 1,
  ctl_error = 2,
};
extern const char* const ctl_sevnames[3];

// logger(severity, format, ...): one message, printf-style, without a
// trailing newline (the logger adds one if it wants lines). The attribute
// lets the compiler check every call's arguments against its format.
typedef void (*ctl_logfunc)(int severity, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The default logger: writes "ctl_logger(<severity name>): ", the message
// and a newline to standard error. A severity other than 0, 1 or 2 is a
// REQUIRE failure (and nothing is written if the handler returns).
void ctl_logger(int severity, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// --- Line buffers
// --------------------------------------------------------------

// The longest line in either direction, CR LF included, plus the
// terminator the server keeps after a response line.
inline constexpr std::size_t ctl_line_size = 990;

// A line buffer: `text` is null (not allocated) or ctl_line_size bytes from
// memget; `used` bytes of it are filled.
struct ctl_line_buf {
  char* text = nullptr;
  std::size_t used = 0;
};

inline bool allocated_p(const ctl_line_buf& buf) { return buf.text != nullptr; }

// Allocates an empty buffer. REQUIREs that it is neither allocated nor
// filled. 0; -1 after logger(2, "%s: getmem: %s", "ctl_bufget", error) when
// memory is short (a null logger selects ctl_logger).
int ctl_bufget(ctl_line_buf* buf, ctl_logfunc logger);
// Gives the area back and empties the buffer. REQUIREs it allocated.
void ctl_bufput(ctl_line_buf* buf);

// --- Socket addresses
// ----------------------------------------------------------

// "[a.b.c.d].port" for an IPv4 address, written into `text` (`size` bytes)
// and returned. Every other family gives the constant "[0].-1", as does a
// conversion failure or a `text` without room for the dotted address, the
// brackets, the point, five port digits and the terminator (both logged
// with severity 2 through `logger`; a null logger selects ctl_logger). The
// constant must not be written to. 24 bytes always suffice.
const char* ctl_sa_ntop(const sockaddr* address, char* text, std::size_t size,
                        ctl_logfunc logger);
// Copies the 16-byte socket address.
void ctl_sa_copy(const sockaddr* source, sockaddr* destination);

// --- The server
// ------------------------------------------------------------------

// Response flags.
inline constexpr unsigned CTL_MORE = 1;  // more lines follow; "-" separator
inline constexpr unsigned CTL_EXIT = 2;  // close once this line is written
inline constexpr unsigned CTL_DATA = 4;  // later lines go to the verb as data

struct ctl_srv_ctx;
struct ctl_session;
struct ctl_verb_entry;

// A verb function: called for a command (respflags 0, text the arguments,
// respctx null), for the next line of a response sent with CTL_MORE
// (CTL_MORE, text "", respctx as stored by that response), for a data line
// after a response with CTL_DATA (CTL_DATA, text the line), and, for the
// connection verb, once per new session (0, text "", respctx the peer's
// socket address, valid during the call). `text` is valid during the call
// only. The function must not block: it answers with ctl_response, now or
// later from another callback of the same context.
using ctl_verbfunc = void (*)(ctl_srv_ctx* server, ctl_session* session,
                              const ctl_verb_entry* verb, const char* text,
                              unsigned respflags, const void* respctx,
                              void* uctx);

// A done function: called exactly once for the response it was registered
// with, when that exchange is over: after the last line is written and
// before the session reads again, or when the session ends first (write
// error, timeout, close, ctl_endserver). Of a line sent with CTL_MORE, the
// exchange is over once the next line registers another function or uap
// (or none); lines that register the same pair share one call. The body
// given with the response may be released from here. It must not send a
// response, nor close the session or the server.
using ctl_srvrdone = void (*)(ctl_srv_ctx* server, ctl_session* session,
                              void* uap);

// The verb table is an array ended by an entry whose name or func is null.
// Exactly one entry has the empty name "": the connection verb, called for
// every new session (it should send a greeting) and never matched by a
// command. `help` is one line of help text (ctl_sendhelp).
struct ctl_verb_entry {
  const char* name;
  ctl_verbfunc func;
  const char* help;
};

// A server listening on `address` (a stream socket of its family, SO_REUSEADDR,
// close-on-exec), accepting up to max_sess sessions at once. Unknown verbs
// get `unkncode`; a session silent for `timeout` seconds gets `timeoutcode`
// "Timeout." and is closed, and one whose response cannot be written within
// `timeout` seconds is closed. A null logger selects ctl_logger; uctx is
// handed to every verb. The table and the context `ev` must outlive the
// server. Null after logging an error: no connection verb, memory short, or
// the socket, bind or listen failed (errno kept from that call).
ctl_srv_ctx* ctl_server(evContext ev, const sockaddr* address,
                        socklen_t address_length, const ctl_verb_entry* verbs,
                        unsigned unkncode, unsigned timeoutcode,
                        unsigned timeout, int backlog, int max_sess,
                        ctl_logfunc logger, void* uctx);

// Stops listening, closes every session (giving their pending done
// notifications) and releases the server. May be called from a verb.
void ctl_endserver(ctl_srv_ctx* server);

// Sends one response line "%03d%c%s\r\n" (bytes that are not printable ASCII
// go out as blanks) and, when body is not null, the bodylen bytes of the
// body unchanged and ".\r\n". Allowed while the connection verb or a command
// is being handled, from a CTL_MORE call, and in data mode (which ends
// unless the new flags keep CTL_DATA); REQUIREs that no response is being
// written. `text` is copied; `body` must stay valid until the done
// notification. respctx is handed back to the verb on the next CTL_MORE or
// CTL_DATA call. A line of more than ctl_line_size - 1 bytes (a text of more
// than 983 bytes with a three-digit code), or a failure to start the write,
// closes the session after logging; donefunc is then called at once, and
// the session handle must not be used again.
void ctl_response(ctl_session* session, unsigned code, const char* text,
                  unsigned flags, const void* respctx, ctl_srvrdone donefunc,
                  void* uap, const char* body, std::size_t bodylen);

// Sends the help text of every verb table entry, one line each with `code`,
// all but the last with the "-" separator; the session reads again after
// the last one.
void ctl_sendhelp(ctl_session* session, unsigned code);

// The session's own user value (null at first), and its replacement
// (returning the previous one).
void* ctl_getcsctx(ctl_session* session);
void* ctl_setcsctx(ctl_session* session, void* value);

}  // namespace nsw
