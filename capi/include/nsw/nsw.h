/* The C interface of nsw: the lookup calls of the name-service switch,
 * getaddrinfo, the resolver, the DNS message parser and the address
 * conversions, for programs written in C99 (or C++) that link libnsw.
 *
 * Every name carries the prefix nsw_ and has C linkage; each call is a thin
 * wrapper over the C++ call of the same name in namespace nsw and behaves
 * as that call's header says (switch/netdb.h, addrinfo/addrinfo.h,
 * resolver/resolv.h, dnswire/ns_parse.h, addrtext/inet.h, ...): the same
 * results, the same errno and h_errno, the same ownership. No call lets a
 * C++ exception out: where a C++ call could throw, the wrapper reports the
 * call's failure value with errno ENOMEM (out of memory) or EIO.
 *
 * The records are the platform's (struct hostent, struct addrinfo, struct
 * servent, struct sockaddr, ...). The resolver state is an opaque handle,
 * made by nsw_res_state_new; the message parser's handle and record are C
 * structs of the same layout as the C++ ones, meant to live on the caller's
 * stack and to be read through the accessor functions.
 *
 * The declarations need POSIX: a C program is compiled with -std=gnu99, or
 * with -std=c99 and _POSIX_C_SOURCE 200809L defined before any header.
 * Linking the static library needs the C++ runtime: pkg-config --static
 * nsw, or the CMake target nsw::nsw, adds it. */
#ifndef NSW_NSW_H
#define NSW_NSW_H

#if !defined(__cplusplus) && defined(__STRICT_ANSI__) &&    \
    !defined(_POSIX_C_SOURCE) && !defined(_XOPEN_SOURCE) && \
    !defined(_GNU_SOURCE) && !defined(_DEFAULT_SOURCE)
#error "<nsw/nsw.h> needs POSIX: define _POSIX_C_SOURCE 200809L first"
#endif

#include <netdb.h>
#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>

#include <nsw/version.h>

#ifdef __cplusplus
#define NSW_CAPI_NOEXCEPT noexcept
extern "C" {
#else
#define NSW_CAPI_NOEXCEPT
#endif

/* --- version --- */

/* The running library's NSW_VERSION_STRING and NSW_VERSION_NUMBER. */
const char* nsw_version(void) NSW_CAPI_NOEXCEPT;
int nsw_version_number(void) NSW_CAPI_NOEXCEPT;

/* --- the outcome of host lookups ---
 * The h_errno codes, equal to the platform's: strict POSIX hides h_errno
 * and its codes from a C program, so the library gives both. */

enum {
  NSW_NETDB_INTERNAL = -1, /* see errno */
  NSW_NETDB_SUCCESS = 0,
  NSW_HOST_NOT_FOUND = 1,
  NSW_TRY_AGAIN = 2,
  NSW_NO_RECOVERY = 3,
  NSW_NO_DATA = 4 /* the name exists, without data of the type asked */
};

/* The calling thread's h_errno, as the last host lookup or query set it. */
int nsw_h_errno(void) NSW_CAPI_NOEXCEPT;
/* The text of an h_errno value (constant). */
const char* nsw_hstrerror(int code) NSW_CAPI_NOEXCEPT;

/* --- configuration ---
 * Rereads irs.conf and the resolver configuration into the calling
 * thread's lookup state: 0, or -1 with errno. */
int nsw_reload(void) NSW_CAPI_NOEXCEPT;

/* --- hosts ---
 * Entries of the classic calls belong to the library and stay valid until
 * the next call for hosts; a miss is reported through h_errno. */

struct hostent* nsw_gethostbyname(const char* name) NSW_CAPI_NOEXCEPT;
struct hostent* nsw_gethostbyname2(const char* name, int af) NSW_CAPI_NOEXCEPT;
struct hostent* nsw_gethostbyaddr(const void* addr, int len,
                                  int af) NSW_CAPI_NOEXCEPT;
struct hostent* nsw_gethostent(void) NSW_CAPI_NOEXCEPT;
void nsw_sethostent(int stayopen) NSW_CAPI_NOEXCEPT;
void nsw_endhostent(void) NSW_CAPI_NOEXCEPT;

/* Caller-owned entries, released with nsw_freehostent; on a miss null with
 * an h_errno value in *error_num. */
struct hostent* nsw_getipnodebyname(const char* name, int af, int flags,
                                    int* error_num) NSW_CAPI_NOEXCEPT;
struct hostent* nsw_getipnodebyaddr(const void* src, size_t len, int af,
                                    int* error_num) NSW_CAPI_NOEXCEPT;
void nsw_freehostent(struct hostent* entry) NSW_CAPI_NOEXCEPT;

/* --- networks (numbers in host byte order, right-aligned) --- */

struct netent* nsw_getnetbyname(const char* name) NSW_CAPI_NOEXCEPT;
struct netent* nsw_getnetbyaddr(uint32_t net, int type) NSW_CAPI_NOEXCEPT;
struct netent* nsw_getnetent(void) NSW_CAPI_NOEXCEPT;
void nsw_setnetent(int stayopen) NSW_CAPI_NOEXCEPT;
void nsw_endnetent(void) NSW_CAPI_NOEXCEPT;

/* --- protocols --- */

struct protoent* nsw_getprotobyname(const char* name) NSW_CAPI_NOEXCEPT;
struct protoent* nsw_getprotobynumber(int number) NSW_CAPI_NOEXCEPT;
struct protoent* nsw_getprotoent(void) NSW_CAPI_NOEXCEPT;
void nsw_setprotoent(int stayopen) NSW_CAPI_NOEXCEPT;
void nsw_endprotoent(void) NSW_CAPI_NOEXCEPT;

/* --- services (ports in network byte order; a null proto matches any) --- */

struct servent* nsw_getservbyname(const char* name,
                                  const char* proto) NSW_CAPI_NOEXCEPT;
struct servent* nsw_getservbyport(int port,
                                  const char* proto) NSW_CAPI_NOEXCEPT;
struct servent* nsw_getservent(void) NSW_CAPI_NOEXCEPT;
void nsw_setservent(int stayopen) NSW_CAPI_NOEXCEPT;
void nsw_endservent(void) NSW_CAPI_NOEXCEPT;

/* --- netgroups --- */

void nsw_setnetgrent(const char* group) NSW_CAPI_NOEXCEPT;
/* 1 while a member is stored in the three texts (null meaning any; owned
 * by the library until the next netgroup call), else 0. */
int nsw_getnetgrent(const char** host, const char** user,
                    const char** domain) NSW_CAPI_NOEXCEPT;
int nsw_innetgr(const char* group, const char* host, const char* user,
                const char* domain) NSW_CAPI_NOEXCEPT;
void nsw_endnetgrent(void) NSW_CAPI_NOEXCEPT;

/* --- socket addresses --- */

/* 0 and a caller-owned list (released with nsw_freeaddrinfo), or an EAI_*
 * code of <netdb.h> with *result left alone. */
int nsw_getaddrinfo(const char* host, const char* service,
                    const struct addrinfo* hints,
                    struct addrinfo** result) NSW_CAPI_NOEXCEPT;
void nsw_freeaddrinfo(struct addrinfo* list) NSW_CAPI_NOEXCEPT;
/* The host and service texts of a socket address (NI_* flags): 0, or an
 * EAI_* code. */
int nsw_getnameinfo(const struct sockaddr* sa, socklen_t salen, char* host,
                    socklen_t hostlen, char* serv, socklen_t servlen,
                    int flags) NSW_CAPI_NOEXCEPT;
const char* nsw_gai_strerror(int code) NSW_CAPI_NOEXCEPT;

/* --- the resolver on a state of the caller's ---
 * A state belongs to one thread at a time. nsw_res_state_new gives a state
 * not yet initialised (null with errno ENOMEM); nsw_res_state_free closes
 * its sockets and releases it (null does nothing). */

typedef struct nsw_res_state nsw_res_state;

nsw_res_state* nsw_res_state_new(void) NSW_CAPI_NOEXCEPT;
void nsw_res_state_free(nsw_res_state* state) NSW_CAPI_NOEXCEPT;

/* 0; the state is read from LOCALDOMAIN, "resolv2" under ETC and
 * RES_OPTIONS. */
int nsw_res_ninit(nsw_res_state* state) NSW_CAPI_NOEXCEPT;
/* The answer length, or a value of 0 or less with h_errno set. */
int nsw_res_nquery(nsw_res_state* state, const char* name, int rr_class,
                   int type, unsigned char* answer,
                   int anslen) NSW_CAPI_NOEXCEPT;
int nsw_res_nsearch(nsw_res_state* state, const char* name, int rr_class,
                    int type, unsigned char* answer,
                    int anslen) NSW_CAPI_NOEXCEPT;
/* The request's length, or -1 with errno. */
int nsw_res_nmkquery(nsw_res_state* state, int op, const char* dname,
                     int rr_class, int type, const unsigned char* data,
                     int datalen, const unsigned char* newrr,
                     unsigned char* buf, int buflen) NSW_CAPI_NOEXCEPT;
/* The answer's length, or -1 with errno. */
int nsw_res_nsend(nsw_res_state* state, const unsigned char* buf, int buflen,
                  unsigned char* ans, int anssiz) NSW_CAPI_NOEXCEPT;
/* Closes the state's sockets; the state stays initialised. */
void nsw_res_nclose(nsw_res_state* state) NSW_CAPI_NOEXCEPT;

/* --- the resolver on the library's default state --- */

/* Initialises the default state, as the first lookup would. 0. */
int nsw_res_init(void) NSW_CAPI_NOEXCEPT;
/* The calls above on the default state, which the first of them
 * initialises; results as there. */
int nsw_res_query(const char* name, int rr_class, int type,
                  unsigned char* answer, int anslen) NSW_CAPI_NOEXCEPT;
int nsw_res_search(const char* name, int rr_class, int type,
                   unsigned char* answer, int anslen) NSW_CAPI_NOEXCEPT;
/* Asks for "name.domain" (or `name` alone when `domain` is NULL). */
int nsw_res_querydomain(const char* name, const char* domain, int rr_class,
                        int type, unsigned char* answer,
                        int anslen) NSW_CAPI_NOEXCEPT;
int nsw_res_mkquery(int op, const char* dname, int rr_class, int type,
                    const unsigned char* data, int datalen,
                    const unsigned char* newrr, unsigned char* buf,
                    int buflen) NSW_CAPI_NOEXCEPT;
int nsw_res_send(const unsigned char* buf, int buflen, unsigned char* ans,
                 int anssiz) NSW_CAPI_NOEXCEPT;

/* --- DNS messages ---
 * The handle and the record mirror the C++ ns_msg and ns_record field for
 * field (the library checks that at build time); their fields are the
 * parser's and are read through the functions below. */

enum {
  NSW_NS_S_QD = 0, /* question (zone of an update) */
  NSW_NS_S_AN = 1, /* answer (prerequisites) */
  NSW_NS_S_NS = 2, /* authority (updates) */
  NSW_NS_S_AR = 3, /* additional */
  NSW_NS_S_MAX = 4,
  NSW_NS_MAXDNAME = 1025 /* presentation name + NUL */
};

typedef struct nsw_ns_msg {
  const unsigned char* msg;
  const unsigned char* eom;
  uint16_t id;
  uint16_t flags;
  uint16_t counts[NSW_NS_S_MAX];
  const unsigned char* sections[NSW_NS_S_MAX];
  int sect;
  int rrnum;
  const unsigned char* ptr;
} nsw_ns_msg;

typedef struct nsw_ns_rr {
  char name[NSW_NS_MAXDNAME];
  uint16_t type;
  uint16_t rr_class;
  uint32_t ttl;
  uint16_t rdlength;
  const unsigned char* rdata;
} nsw_ns_rr;

/* 0, or -1 with EMSGSIZE when the message is malformed. */
int nsw_ns_initparse(const unsigned char* msg, int msglen,
                     nsw_ns_msg* handle) NSW_CAPI_NOEXCEPT;
/* Record `rrnum` (-1: the next) of `section`: 0, or -1 with ENODEV (no such
 * record) or EMSGSIZE (malformed). */
int nsw_ns_parserr(nsw_ns_msg* handle, int section, int rrnum,
                   nsw_ns_rr* rr) NSW_CAPI_NOEXCEPT;
/* The name at `src` in presentation form into `dst`: the bytes it took in
 * the message, or -1 with errno. */
int nsw_ns_name_uncompress(const unsigned char* msg, const unsigned char* eom,
                           const unsigned char* src, char* dst,
                           size_t dstsiz) NSW_CAPI_NOEXCEPT;

unsigned nsw_ns_msg_id(const nsw_ns_msg* handle) NSW_CAPI_NOEXCEPT;
/* Records in `section`; 0 for a section number out of range. */
unsigned nsw_ns_msg_count(const nsw_ns_msg* handle,
                          int section) NSW_CAPI_NOEXCEPT;
const unsigned char* nsw_ns_msg_base(const nsw_ns_msg* handle)
    NSW_CAPI_NOEXCEPT;
const unsigned char* nsw_ns_msg_end(const nsw_ns_msg* handle) NSW_CAPI_NOEXCEPT;
long nsw_ns_msg_size(const nsw_ns_msg* handle) NSW_CAPI_NOEXCEPT;

const char* nsw_ns_rr_name(const nsw_ns_rr* rr) NSW_CAPI_NOEXCEPT;
unsigned nsw_ns_rr_type(const nsw_ns_rr* rr) NSW_CAPI_NOEXCEPT;
unsigned nsw_ns_rr_class(const nsw_ns_rr* rr) NSW_CAPI_NOEXCEPT;
uint32_t nsw_ns_rr_ttl(const nsw_ns_rr* rr) NSW_CAPI_NOEXCEPT;
unsigned nsw_ns_rr_rdlen(const nsw_ns_rr* rr) NSW_CAPI_NOEXCEPT;
const unsigned char* nsw_ns_rr_rdata(const nsw_ns_rr* rr) NSW_CAPI_NOEXCEPT;

/* --- address text --- */

const char* nsw_inet_ntop(int af, const void* src, char* dst,
                          size_t size) NSW_CAPI_NOEXCEPT;
int nsw_inet_pton(int af, const char* src, void* dst) NSW_CAPI_NOEXCEPT;
int nsw_inet_aton(const char* cp, struct in_addr* addr) NSW_CAPI_NOEXCEPT;
in_addr_t nsw_inet_addr(const char* cp) NSW_CAPI_NOEXCEPT;
/* In a buffer of the library's that the next call overwrites. */
char* nsw_inet_ntoa(struct in_addr in) NSW_CAPI_NOEXCEPT;
in_addr_t nsw_inet_network(const char* cp) NSW_CAPI_NOEXCEPT;
int nsw_inet_net_pton(int af, const char* src, void* dst,
                      size_t size) NSW_CAPI_NOEXCEPT;
char* nsw_inet_net_ntop(int af, const void* src, int bits, char* dst,
                        size_t size) NSW_CAPI_NOEXCEPT;
int nsw_inet_cidr_pton(int af, const char* src, void* dst,
                       int* bits) NSW_CAPI_NOEXCEPT;
char* nsw_inet_cidr_ntop(int af, const void* src, int bits, char* dst,
                         size_t size) NSW_CAPI_NOEXCEPT;
unsigned int nsw_inet_nsap_addr(const char* ascii, unsigned char* binary,
                                int maxlen) NSW_CAPI_NOEXCEPT;
char* nsw_inet_nsap_ntoa(int binlen, const unsigned char* binary,
                         char* ascii) NSW_CAPI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* NSW_NSW_H */
