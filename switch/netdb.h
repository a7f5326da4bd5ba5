// The public lookup calls: hosts, networks, protocols, services and
// netgroups.
//
// Each classic call works on the calling thread's lookup state
// (net_data_init, switch/irs.h) and is a thin wrapper over its variant with
// the suffix _p, which takes the state as its last argument. Classic or _p,
// a call makes the state's map of its kind on first use (and gives it the
// state's resolver), so a state from net_data_create answers as the
// thread's own does. Given a null state, or one whose map cannot be made, a _p
// variant sets errno to EIO and returns null (0 for the netgroup calls) or
// does nothing.
//
// Threads: the classic calls may be made from any number of threads at
// once. Each thread has its own lookup state, `_res`, h_errno and last
// entries, built by its first call and released when it ends. A state
// passed to a _p call shares the `_res` of the thread that made it and is
// used by that thread only (switch/irs.h).
//
// Entries returned by the classic calls belong to the library and stay valid
// until the same thread's next call for the same kind of entry. getipnodebyname
// and getipnodebyaddr return entries owned by the caller, released with
// freehostent.
//
// When the lookup state cannot be built the calls fail with errno EIO; the
// host calls also set h_errno to NETDB_INTERNAL when a resolver state
// exists. Host and network lookups report a miss through h_errno
// (HOST_NOT_FOUND, TRY_AGAIN, NO_RECOVERY, NO_DATA); protocols and services
// leave h_errno alone.
#pragma once

#include <netdb.h>

#include <cstddef>
#include <cstdint>

#include <nsw/switch/irs.h>

namespace nsw {

// --- hosts ---

// The entry for `name`: IPv6 first when the resolver option "inet6" is set,
// then IPv4. A literal address is answered without asking any source.
hostent* gethostbyname(const char* name) noexcept;
hostent* gethostbyname_p(const char* name, net_data* state) noexcept;
// The entry for `name` with addresses of family `af`.
hostent* gethostbyname2(const char* name, int af) noexcept;
hostent* gethostbyname2_p(const char* name, int af, net_data* state) noexcept;
// The entry holding the `len` address bytes at `addr` of family `af`.
hostent* gethostbyaddr(const void* addr, int len, int af) noexcept;
hostent* gethostbyaddr_p(const void* addr, int len, int af,
                         net_data* state) noexcept;
// The next entry of the host map (IPv6 entries only with "inet6").
hostent* gethostent() noexcept;
hostent* gethostent_p(net_data* state) noexcept;
// Rewinds the host map; nonzero `stayopen` keeps files and the last entry
// between calls.
void sethostent(int stayopen) noexcept;
void sethostent_p(int stayopen, net_data* state) noexcept;
// Minimises the host map (closes its files).
void endhostent() noexcept;
void endhostent_p(net_data* state) noexcept;

// Caller-owned entries for `name` of family `af` (flags AI_V4MAPPED,
// AI_ALL, AI_ADDRCONFIG) or for an address; null with an h_errno value in
// *error_num.
hostent* getipnodebyname(const char* name, int af, int flags,
                         int* error_num) noexcept;
hostent* getipnodebyaddr(const void* src, std::size_t len, int af,
                         int* error_num) noexcept;
// Releases an entry of getipnodebyname or getipnodebyaddr.
void freehostent(hostent* entry) noexcept;

// --- networks ---

netent* getnetent() noexcept;
netent* getnetent_p(net_data* state) noexcept;
// The network named `name`; a numeric name (digits and dots) is answered
// without asking any source.
netent* getnetbyname(const char* name) noexcept;
netent* getnetbyname_p(const char* name, net_data* state) noexcept;
// The network numbered `net` (host byte order, right-aligned) of family
// `type`.
netent* getnetbyaddr(std::uint32_t net, int type) noexcept;
netent* getnetbyaddr_p(std::uint32_t net, int type, net_data* state) noexcept;
void setnetent(int stayopen) noexcept;
void setnetent_p(int stayopen, net_data* state) noexcept;
void endnetent() noexcept;
void endnetent_p(net_data* state) noexcept;

// --- protocols ---

protoent* getprotoent() noexcept;
protoent* getprotoent_p(net_data* state) noexcept;
protoent* getprotobyname(const char* name) noexcept;
protoent* getprotobyname_p(const char* name, net_data* state) noexcept;
protoent* getprotobynumber(int number) noexcept;
protoent* getprotobynumber_p(int number, net_data* state) noexcept;
void setprotoent(int stayopen) noexcept;
void setprotoent_p(int stayopen, net_data* state) noexcept;
void endprotoent() noexcept;
void endprotoent_p(net_data* state) noexcept;

// --- services ---

servent* getservent() noexcept;
servent* getservent_p(net_data* state) noexcept;
// `proto` null matches any protocol.
servent* getservbyname(const char* name, const char* proto) noexcept;
servent* getservbyname_p(const char* name, const char* proto,
                         net_data* state) noexcept;
// `port` in network byte order; `proto` null matches any protocol.
servent* getservbyport(int port, const char* proto) noexcept;
servent* getservbyport_p(int port, const char* proto, net_data* state) noexcept;
void setservent(int stayopen) noexcept;
void setservent_p(int stayopen, net_data* state) noexcept;
void endservent() noexcept;
void endservent_p(net_data* state) noexcept;

// --- netgroups ---

// Starts listing the members of `group`.
void setnetgrent(const char* group) noexcept;
void setnetgrent_p(const char* group, net_data* state) noexcept;
// 1 while a member is stored in the three texts (null meaning any; owned by
// the library until the next netgroup call), else 0.
int getnetgrent(const char** host, const char** user,
                const char** domain) noexcept;
int getnetgrent_p(const char** host, const char** user, const char** domain,
                  net_data* state) noexcept;
// Nonzero when the triple belongs to `group`.
int innetgr(const char* group, const char* host, const char* user,
            const char* domain) noexcept;
int innetgr_p(const char* group, const char* host, const char* user,
              const char* domain, net_data* state) noexcept;
// Closes the netgroup map; the next netgroup call makes a new one.
void endnetgrent() noexcept;
void endnetgrent_p(net_data* state) noexcept;

}  // namespace nsw
