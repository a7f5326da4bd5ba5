// The stub resolver: its state record, configuration, query construction,
// transport and search policy.
//
// Threads: a resolver state belongs to one thread at a time (the calls on
// it are not guarded); different states may be used by different threads at
// once, and `_res` is the calling thread's own.
//
// Every operation works on an explicit resolver state (`res_state`). A state
// is initialised with res_ninit from the environment (LOCALDOMAIN,
// RES_OPTIONS) and the "resolv2" file in the directory named by ETC, and
// owns the sockets the transport keeps between queries; res_nclose closes
// them. `_res` is the default state (the calling thread's) of the classic
// calls.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <nsw/dnswire/res_options.h>

namespace nsw {

// Limits of the state record.
inline constexpr int MAXNS = 3;             // servers
inline constexpr int MAXDNSRCH = 6;         // search-list names
inline constexpr int MAXDFLSRCH = 3;        // names derived from the domain
inline constexpr int LOCALDOMAINPARTS = 2;  // dots a derived name keeps
inline constexpr int MAXRESOLVSORT = 10;    // sort-list entries
inline constexpr int RES_MAXNDOTS = 15;
inline constexpr int RES_MAXRETRANS = 30;  // largest timeout from options
inline constexpr int RES_MAXRETRY = 5;     // largest attempts from options
inline constexpr int RES_TIMEOUT = 5;      // default timeout (seconds)
inline constexpr int RES_DFLRETRY = 2;     // default attempts
inline constexpr std::size_t RES_DOMAIN_SIZE = 256;  // 255 + terminator
// The datagram payload an OPT record offers (RES_USE_EDNS0): by default,
// and the bounds of "edns-payload:".
inline constexpr unsigned RES_EDNS_PAYLOAD = 1232;
inline constexpr unsigned RES_EDNS_PAYLOAD_MIN = 512;
inline constexpr unsigned RES_EDNS_PAYLOAD_MAX = 4096;

// Print flags (`res_state::print_flags`) of the message printer; the
// transport reads HEAD1, QUERY and REPLY.
inline constexpr unsigned long RES_PRF_QUES = 0x10;
inline constexpr unsigned long RES_PRF_ANS = 0x20;
inline constexpr unsigned long RES_PRF_AUTH = 0x40;
inline constexpr unsigned long RES_PRF_ADD = 0x80;
inline constexpr unsigned long RES_PRF_HEAD1 = 0x100;
inline constexpr unsigned long RES_PRF_HEAD2 = 0x200;
inline constexpr unsigned long RES_PRF_HEADX = 0x800;
inline constexpr unsigned long RES_PRF_QUERY = 0x1000;
inline constexpr unsigned long RES_PRF_REPLY = 0x2000;

// Private flags (`res_state::private_flags`) of the transport.
inline constexpr unsigned RES_F_VC = 0x1;    // stream socket connected
inline constexpr unsigned RES_F_CONN = 0x2;  // cleared with RES_F_VC

// What a transport hook tells res_nsend to do next.
enum hook_action : int {
  hook_go_ahead = 0,     // query hook: send; response hook: accept
  hook_next_server = 1,  // close the sockets and go on with the next server
  hook_modified = 2,     // call the hook again (at most 41 repeats in a row)
  hook_done = 3,         // query hook: return the stored length; response
                         // hook: accept
  hook_error = 4,        // fail the call (as does any other value)
};

// A name server's socket address: IPv4 (`sin`) or IPv6 (`sin6`, with its
// scope), and its port; `sin6` comes first so that clearing the union
// clears all of it.
union res_sockaddr_union {
  sockaddr_in6 sin6;
  sockaddr_in sin;
  sockaddr sa;
};

// Called before each server is asked, with the server's address (an IPv6
// one as a sockaddr_in6 cast to sockaddr_in: read sin_family first). It
// may replace the server pointer
// (used for the debug line and passed to the response hook only), the query
// and its length (used for this and every later server of the call), and,
// returning hook_done, store the answer length res_nsend returns.
using res_send_qhook = hook_action (*)(sockaddr_in** server,
                                       const unsigned char** query,
                                       int* query_length, unsigned char* answer,
                                       int answer_size, int* answer_length);
// Called after an answer was accepted; it may change the answer and its
// length.
using res_send_rhook = hook_action (*)(const sockaddr_in* server,
                                       const unsigned char* query,
                                       int query_length, unsigned char* answer,
                                       int answer_size, int* answer_length);

struct res_sortlist_entry {
  in_addr address;     // network order
  std::uint32_t mask;  // network order
};

// The transport's copy of the server list with one datagram socket each.
struct res_server_cache {
  std::uint16_t count = 0;  // 0: rebuild before the next query
  int sockets[MAXNS] = {-1, -1, -1};
  res_sockaddr_union addresses[MAXNS] = {};
};

// The resolver state. A value-initialised record is "zero": not yet
// initialised, holding no sockets. A state belongs to one thread at a
// time: nothing in it is guarded.
//
// Server i (below nameserver_count) is nameservers[i] when that entry's
// family is AF_INET, whatever its port; otherwise it is ext_nameservers[i]
// (an IPv6 server, whose classic entry is left cleared). So a caller that
// reads or sets the classic IPv4 entries keeps working, and
// res_setservers and res_getservers handle both families.
struct res_state {
  int timeout = 0;   // base retransmission time in seconds
  int attempts = 0;  // passes over the server list
  unsigned long options = 0;
  int nameserver_count = 0;
  sockaddr_in nameservers[MAXNS] = {};
  std::uint16_t id = 0;              // identifier of the last query built
  char* dnsrch[MAXDNSRCH + 1] = {};  // null-terminated; points into domain
  char domain[RES_DOMAIN_SIZE] = {};
  unsigned long print_flags = 0;
  unsigned ndots : 4 = 0;
  unsigned sort_count : 4 = 0;
  res_sortlist_entry sortlist[MAXRESOLVSORT] = {};
  res_send_qhook qhook = nullptr;
  res_send_rhook rhook = nullptr;
  int last_h_errno = 0;
  int stream_socket = -1;
  unsigned private_flags = 0;
  res_server_cache server_cache;
  // The servers the classic entries cannot hold (see above).
  res_sockaddr_union ext_nameservers[MAXNS] = {};
  // The payload the OPT record of RES_USE_EDNS0 offers; 0 for
  // RES_EDNS_PAYLOAD.
  unsigned edns_payload = 0;
};

// The default state of the calling thread, used by the classic calls and
// shared by the sources of the thread's lookup state: each thread has its
// own, zero before its first res_init (or lookup), and its sockets are
// closed when the thread ends. What a program sets in `_res` holds for the
// thread that sets it.
extern constinit thread_local res_state _res;

// --- state and configuration ---

// res_vinit(state, 0). Returns 0.
int res_ninit(res_state* state);
// Fills the state from defaults, LOCALDOMAIN, "resolv2" under ETC and
// RES_OPTIONS. With `preinit` 0 it also sets timeout, attempts, options and
// id; otherwise the caller has set them. When RES_INIT is already set the
// state's sockets are closed first; a state not yet initialised is taken to
// hold none. Returns 0.
int res_vinit(res_state* state, int preinit);
// A 16-bit query identifier, unpredictable: a keystream keyed from the
// operating system's random source (getrandom, else /dev/urandom), fresh
// in every child process. 0 with errno EIO when neither source gives a
// key; errno is left alone otherwise.
unsigned res_randomid();
// Closes the state's sockets; the state stays initialised and usable.
void res_nclose(res_state* state);
// Initialises `_res`, keeping the timeout, attempts, id and (when their
// RES_INIT bit is set) options the program stored there. Returns 0.
int res_init();
// Makes the first `count` addresses (at most MAXNS; AF_INET or AF_INET6,
// any port) the state's servers, in order. Returns the number set, or -1
// with errno EINVAL for an address of another family (nothing changed).
int res_setservers(res_state* state, const res_sockaddr_union* servers,
                   int count);
// Copies up to `count` of the state's servers into `servers`; returns the
// number copied.
int res_getservers(const res_state* state, res_sockaddr_union* servers,
                   int count);

// --- query construction ---

// Builds a request for opcode 0 (query), 1 (inverse query: `data` is the
// answer record's data) or 4 (notify: `data`, if not null, is a second name)
// into `buf`. `newrr` is ignored. Every message gets a fresh random id,
// also stored in state->id. Returns its length, or -1: with errno EIO when
// no random id can be had (nothing is then built, and res_nquery and
// res_nsearch fail with NO_RECOVERY), EINVAL when `dname` is null.
int res_nmkquery(res_state* state, int op, const char* dname, int rr_class,
                 int type, const unsigned char* data, int datalen,
                 const unsigned char* newrr, unsigned char* buf, int buflen);

// --- transport ---

// Sends the request to the configured servers and stores the first
// acceptable answer. Returns the answer length as the server sent it (a
// stream answer longer than `anssiz` fills the buffer and gets the tc bit),
// or -1 with errno: ESRCH (no servers), EINVAL (query or answer buffer
// below the 12-byte header),
// ETIMEDOUT, ECONNREFUSED, or the error of the stream exchange. errno is
// left alone when an answer is returned. The request goes out with the id
// it carries: res_nsend draws no randomness, and a request res_nmkquery
// could not build (EIO) is never sent. With RES_USE_EDNS0, an answer of
// FORMERR, NOTIMP or SERVFAIL to a request that ends in an OPT record
// makes the same server be asked again, once, without the record; that
// request goes on to the servers after it.
int res_nsend(res_state* state, const unsigned char* buf, int buflen,
              unsigned char* ans, int anssiz);
// 1 if some configured server has the family and port of `address` and
// either its address or the unspecified one (0.0.0.0, ::); else 0. An IPv6
// address is passed as a sockaddr_in6 cast to sockaddr_in; a server with a
// scope takes only senders of that scope.
int res_ourserver_p(const res_state* state, const sockaddr_in* address);
// 1 if the question section of [buf, eom) holds the name, type and class;
// 0 if not; -1 if it cannot be parsed.
int res_nameinquery(const char* name, int type, int rr_class,
                    const unsigned char* buf, const unsigned char* eom);
// 1 if every question of the first message is in the second (or both are
// updates); 0 if not; -1 on a format error: a message without a header, or
// a question of either message met on the way that cannot be read. The
// transport takes no answer whose question cannot be read.
int res_queriesmatch(const unsigned char* buf1, const unsigned char* eom1,
                     const unsigned char* buf2, const unsigned char* eom2);

// --- query and search policy ---

// Asks one question. Returns the answer length, or a value of 0 or less
// with h_errno set (HOST_NOT_FOUND, TRY_AGAIN, NO_RECOVERY, NO_DATA). With
// RES_USE_EDNS0 the query carries an OPT record offering the state's
// payload (edns_payload, or RES_EDNS_PAYLOAD), bounded by `anslen` and
// never below 512.
int res_nquery(res_state* state, const char* name, int rr_class, int type,
               unsigned char* answer, int anslen);
// Asks "name.domain" (or the name without its one trailing dot when
// `domain` is null). -1 with NO_RECOVERY when the name is too long.
int res_nquerydomain(res_state* state, const char* name, const char* domain,
                     int rr_class, int type, unsigned char* answer, int anslen);
// Tries the name unchanged and with the search list as ndots, RES_DEFNAMES
// and RES_DNSRCH say, and an alias from HOSTALIASES for a dotless name.
// Returns the answer length or -1 with h_errno set.
int res_nsearch(res_state* state, const char* name, int rr_class, int type,
                unsigned char* answer, int anslen);
// The name `name` stands for in the HOSTALIASES file, copied into `buf`
// (at most buflen - 1 characters); null when there is none.
const char* res_hostalias(const res_state* state, const char* name, char* buf,
                          std::size_t buflen);

// --- message dumps ---

// Prints the message [msg, msg + len) on `file`: the header lines, then
// each section's records, questions as ";;\t<name>, type = ..., class = ..."
// and the others as ns_sprintrr prints them. state->print_flags chooses
// what is printed (RES_PRF_*; 0 prints everything). It never fails: a
// message that cannot be parsed, or a record that cannot be printed, is
// reported in a ";; " line on `file` and ends that part of the dump.
void res_pquery(const res_state* state, const unsigned char* msg, int len,
                FILE* file);
// ";; res options:" with the name of every option bit that is set, lowest
// first, and a newline; then ";; nameserver ADDRESS:PORT\n" for each server
// (an IPv6 address in brackets, with its scope number after a "%").
void fp_resstat(const res_state* state, FILE* file);

// --- the classic calls on `_res` ---
//
// Each works on the calling thread's `_res` (initialised with res_init
// first where marked "init", when its RES_INIT bit is clear) and forwards
// to the call on a state named after it. They keep nothing of their own
// beyond `_res`, its two hooks and the buffer of hostalias.

int res_query(const char* name, int rr_class, int type, unsigned char* answer,
              int anslen);  // init; res_nquery
int res_search(const char* name, int rr_class, int type, unsigned char* answer,
               int anslen);  // init; res_nsearch
int res_querydomain(const char* name, const char* domain, int rr_class,
                    int type, unsigned char* answer,
                    int anslen);  // init; res_nquerydomain
int res_mkquery(int op, const char* dname, int rr_class, int type,
                const unsigned char* data, int datalen,
                const unsigned char* newrr, unsigned char* buf,
                int buflen);  // init; res_nmkquery
int res_send(const unsigned char* buf, int buflen, unsigned char* ans,
             int anssiz);  // init; res_nsend
// init; res_pquery of the message (`msglen` bytes).
void fp_nquery(const unsigned char* msg, int msglen, FILE* file);
// fp_nquery of a message whose length is not given: it is found by
// walking the header's counts within the first 512 bytes, and taken as
// 512 when the walk fails there.
void fp_query(const unsigned char* msg, FILE* file);
void p_query(const unsigned char* msg);  // fp_query on standard output
// res_hostalias into a buffer of the calling thread (1025 bytes), which
// every call overwrites; null when the name has no alias.
const char* hostalias(const char* name);
int res_isourserver(const sockaddr_in* address);  // res_ourserver_p
void res_close();                                 // res_nclose
// Store the hook in `_res` (a state of a lookup source keeps its own).
void res_send_setqhook(res_send_qhook hook);
void res_send_setrhook(res_send_rhook hook);

}  // namespace nsw
