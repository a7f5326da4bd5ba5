// The switch's lookup calls with C linkage. The C++ calls are noexcept and
// work on the process-wide lookup state, so each wrapper is one call.
#include <nsw/nsw.h>

#include <nsw/switch/netdb.h>

extern "C" {

// --- hosts ---

hostent* nsw_gethostbyname(const char* name) noexcept {
  return nsw::gethostbyname(name);
}

hostent* nsw_gethostbyname2(const char* name, int af) noexcept {
  return nsw::gethostbyname2(name, af);
}

hostent* nsw_gethostbyaddr(const void* addr, int len, int af) noexcept {
  return nsw::gethostbyaddr(addr, len, af);
}

// A scan starts with nsw_sethostent, repeats this call until it returns null and ends with
// nsw_endhostent. To keep an entry past the next host call, copy the name and lists too, since the
// struct only points at them.
hostent* nsw_gethostent() noexcept { return nsw::gethostent(); }

void nsw_sethostent(int stayopen) noexcept { nsw::sethostent(stayopen); }

void nsw_endhostent() noexcept { nsw::endhostent(); }

hostent* nsw_getipnodebyname(const char* name, int af, int flags,
                             int* error_num) noexcept {
  return nsw::getipnodebyname(name, af, flags, error_num);
}

hostent* nsw_getipnodebyaddr(const void* src, size_t len, int af,
                             int* error_num) noexcept {
  return nsw::getipnodebyaddr(src, len, af, error_num);
}

// Takes entries from nsw_getipnodebyname and nsw_getipnodebyaddr only; entries of the classic
// calls are the library's and must not be passed here.
void nsw_freehostent(hostent* entry) noexcept { nsw::freehostent(entry); }

// --- networks ---

netent* nsw_getnetbyname(const char* name) noexcept {
  return nsw::getnetbyname(name);
}

// The number holds just the network part, moved to the low end: network 192.168.1 is passed as
// 0xC0A801, not as 0xC0A80100.
netent* nsw_getnetbyaddr(uint32_t net, int type) noexcept {
  return nsw::getnetbyaddr(net, type);
}

netent* nsw_getnetent() noexcept { return nsw::getnetent(); }

void nsw_setnetent(int stayopen) noexcept { nsw::setnetent(stayopen); }

void nsw_endnetent() noexcept { nsw::endnetent(); }

// --- protocols ---

protoent* nsw_getprotobyname(const char* name) noexcept {
  return nsw::getprotobyname(name);
}

protoent* nsw_getprotobynumber(int number) noexcept {
  return nsw::getprotobynumber(number);
}

protoent* nsw_getprotoent() noexcept { return nsw::getprotoent(); }

void nsw_setprotoent(int stayopen) noexcept { nsw::setprotoent(stayopen); }

void nsw_endprotoent() noexcept { nsw::endprotoent(); }

// --- services ---

servent* nsw_getservbyname(const char* name, const char* proto) noexcept {
  return nsw::getservbyname(name, proto);
}

// The port is expected as htons gives it: for port 80 a little-endian machine passes 0x5000, which
// is 20480, and a plain 80 would ask for another port.
servent* nsw_getservbyport(int port, const char* proto) noexcept {
  return nsw::getservbyport(port, proto);
}

servent* nsw_getservent() noexcept { return nsw::getservent(); }

void nsw_setservent(int stayopen) noexcept { nsw::setservent(stayopen); }

void nsw_endservent() noexcept { nsw::endservent(); }

// --- netgroups ---

void nsw_setnetgrent(const char* group) noexcept { nsw::setnetgrent(group); }

// Call nsw_setnetgrent first to choose the group, then repeat this until it returns 0. Copy a text
// that is needed after the next netgroup call, and check it for null before reading it.
int nsw_getnetgrent(const char** host, const char** user,
                    const char** domain) noexcept {
  return nsw::getnetgrent(host, user, domain);
}

int nsw_innetgr(const char* group, const char* host, const char* user,
                const char* domain) noexcept {
  return nsw::innetgr(group, host, user, domain);
}

void nsw_endnetgrent() noexcept { nsw::endnetgrent(); }

}  // extern "C"
