// Record text in the master-file form: owner, TTL, class and type in
// aligned columns, then the data as its type prints it; TTL values in unit
// notation; names of messages printed to streams.
#pragma once

#include <cstddef>
#include <cstdio>

#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_parse.h>

namespace nsw {

// ns_sprintrrf for a parsed record of `handle` (an owner that is the root
// prints as ".").
int ns_sprintrr(const ns_msg* handle, const ns_record* rr, const char* name_ctx,
                const char* origin, char* buf, std::size_t buflen);

// One record as text into `buf` (NUL-terminated). `name_ctx` is the owner
// of the previous record printed, or null: the same owner prints as three
// tabs. Names are shortened against `origin` (null or "" for none). The
// record data lies in the message [msg, msg + msglen), which its names may
// point into; data outside the message is read on its own. Data that is
// malformed, or of a type without a printed form, prints as bytes ("\#(").
// Returns the number of characters written, or -1 with errno ENOSPC when
// the text and its terminator do not fit; the buffer then holds a part.
int ns_sprintrrf(const unsigned char* msg, std::size_t msglen, const char* name,
                 ns_class rr_class, ns_type type, unsigned long ttl,
                 const unsigned char* rdata, std::size_t rdlen,
                 const char* name_ctx, const char* origin, char* buf,
                 std::size_t buflen);

// The data of one record alone on one line, for tools that show record
// data only: as ns_sprintrrf writes it, but with base64 in one piece, a
// newline in a string as \010, the SOA numbers in seconds after its names,
// WKS ports on the same line, no key tag comment, and data that is
// malformed or of a type without a printed form in the generic form
// "\# <length> <hex>". `name` is the owner (SIG data is checked against
// its labels). Returns the number of characters written, or -1 with errno
// ENOSPC when the text and its terminator do not fit.
int ns_sprintrdata(const unsigned char* msg, std::size_t msglen,
                   const char* name, ns_type type, const unsigned char* rdata,
                   std::size_t rdlen, const char* origin, char* buf,
                   std::size_t buflen);

// Seconds in unit notation: weeks, days, hours, minutes and seconds that
// are not zero ("1W", "1d1h1m1s"; the letters in lower case when there is
// more than one part; "0S" for 0). Returns the number of characters
// written, or -1 with errno ENOSPC when `dst` is too small.
int ns_format_ttl(unsigned long src, char* dst, std::size_t dstlen);

// Unit notation ("1W2D", "1h30m") or plain seconds ("300") to seconds; ""
// gives 0. 0, or -1 with errno EINVAL for anything else: a unit without a
// number, digits after the last unit, a character other than a digit and
// W, D, H, M, S (either case), or a number, product or total above
// 4294967295. `*dst` is set only on success.
int ns_parse_ttl(const char* src, unsigned long* dst);

// The name at `cp` of the message [msg, msg + len) printed on `file` (the
// root as "."). The position after the name, or null when it is malformed.
const unsigned char* p_cdnname(const unsigned char* cp,
                               const unsigned char* msg, int len, FILE* file);
// The name at `cp` expanded into `name` (`namelen` bytes) with a final "."
// (unless it ends in an unescaped one); the message is taken to end `len`
// bytes after `cp`. The position after the name, or null when it is
// malformed or the text with its dot does not fit.
const unsigned char* p_fqnname(const unsigned char* cp,
                               const unsigned char* msg, int len, char* name,
                               int namelen);
// The classic forms with fixed lengths: they trust the message to reach 512
// bytes after its start (p_cdname) or 255 bytes after the name (p_fqname),
// so they may read that far. Nothing in the library calls them; use
// p_cdnname and p_fqnname.
const unsigned char* p_cdname(const unsigned char* cp, const unsigned char* msg,
                              FILE* file);
const unsigned char* p_fqname(const unsigned char* cp, const unsigned char* msg,
                              FILE* file);

// Labels of a presentation name: its dots, one fewer when it starts with
// "*", one more when it is not empty and does not end in a dot. "a.b.c"
// and "a.b.c." give 3, "*.b.c" 2, "." 1, "" 0.
int dn_count_labels(const char* name);

}  // namespace nsw
