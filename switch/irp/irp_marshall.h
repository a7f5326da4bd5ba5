// The text form of name-service entries that the lookup daemon and its
// clients exchange: one line per entry, fields ended by a separator.
//
//   group     name:password:gid:member,member:
//   service   name:alias,alias:port:protocol:        (port as a signed 16-bit
//                                                    number: 40000 is -25536)
//   protocol  name:alias,alias:number:
//   host      name@alias,alias@AF_INET@4@192.0.2.1,192.0.2.2@
//   netgroup  (host,user,domain)                     (an absent part is empty)
//   network   name:alias:AF_INET:10.1/16:            (with prefix, nwent)
//   network   name:alias:AF_INET:0.0.10.1:           (number, netent)
//
// The host record separates its fields with "@" because IPv6 addresses hold
// colons. There is no quoting: a field cannot hold its record's separator
// and a list element cannot hold ",".
//
// Writers (irp_marshall_*) return 0 or -1 with errno (EINVAL, ENOMEM). With
// `text` null they only store in *size the size the text needs (its
// terminator and perhaps a few bytes more). With *text null they allocate
// a block of that size plus 2 with memget and store it in *text and its
// size in *size; the caller gives it back with memput(*text, *size). With
// *text set they write into that buffer of *size bytes, which must be at
// least the size needed (else EINVAL). A writer that fails releases the
// block it allocated and leaves *text as it found it.
//
// Readers (irp_unmarshall_*) fill a record from a text they do not modify:
// 0, or -1 with errno (EINVAL for every malformed or missing field and
// number, ENOMEM, EAFNOSUPPORT for a network type that cannot be read). The
// record's strings, lists and addresses come from std::malloc and belong to
// the caller, who releases them with the irp_release_* of the record. A
// reader that fails leaves the record as it was and owns nothing.
#pragma once

#include <grp.h>
#include <netdb.h>

#include <cstddef>

#include <nsw/switch/irs.h>

namespace nsw {

// --- writers ---

int irp_marshall_gr(const group* gr, char** text, std::size_t* size) noexcept;
int irp_marshall_sv(const servent* sv, char** text, std::size_t* size) noexcept;
int irp_marshall_pr(const protoent* pr, char** text,
                    std::size_t* size) noexcept;
// Only AF_INET and AF_INET6 entries (EINVAL otherwise).
int irp_marshall_ho(const hostent* ho, char** text, std::size_t* size) noexcept;
// Each part may be null (absent). A part holding ",", "(", ")" or white
// space cannot be written: EINVAL.
int irp_marshall_ng(const char* host, const char* user, const char* domain,
                    char** text, std::size_t* size) noexcept;
// The network in prefix notation ("10.1/16"); AF_INET only.
int irp_marshall_nw(const nwent* nw, char** text, std::size_t* size) noexcept;
// The network number as a dotted quad; AF_INET only.
int irp_marshall_ne(const netent* ne, char** text, std::size_t* size) noexcept;

// --- readers ---

// The group id must lie in the range of gid_t.
int irp_unmarshall_gr(group* gr, const char* text) noexcept;
// The port must fit a signed 16-bit number; it is stored in network byte
// order. The protocol may be empty.
int irp_unmarshall_sv(servent* sv, const char* text) noexcept;
// The number must fit an int.
int irp_unmarshall_pr(protoent* pr, const char* text) noexcept;
// The type is AF_INET with length 4 or AF_INET6 with length 16, and every
// address (at least one) converts in that family.
int irp_unmarshall_ho(hostent* ho, const char* text) noexcept;
// The three parts of "(host,user,domain)", each a new string or null when
// empty. Text after the ")" is ignored.
int irp_unmarshall_ng(char** host, char** user, char** domain,
                      const char* text) noexcept;
// The address is a new 4-byte block; n_length is the prefix length.
int irp_unmarshall_nw(nwent* nw, const char* text) noexcept;
// The number in host byte order.
int irp_unmarshall_ne(netent* ne, const char* text) noexcept;

// --- releasing what a reader made ---
// Each frees the record's strings, lists and addresses and clears it.

void irp_release_gr(group* gr) noexcept;
void irp_release_sv(servent* sv) noexcept;
void irp_release_pr(protoent* pr) noexcept;
void irp_release_ho(hostent* ho) noexcept;
void irp_release_nw(nwent* nw) noexcept;
void irp_release_ne(netent* ne) noexcept;

}  // namespace nsw
