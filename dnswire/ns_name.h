// Domain names in wire and presentation form, message compression, and the
// syntax checks and comparisons of presentation names.
//
// Wire names are label sequences ending in the root byte; presentation names
// are dotted text with backslash escapes. Every function is bounded by the
// buffers it is given; on failure it returns -1 with errno EMSGSIZE (a limit
// was hit or the encoding is malformed). Compression tables are arrays of
// pointers into the message being built: element 0 is the message start,
// then names already written, ended by the first null; `lastdnptr` points one
// past the last usable element. A null table switches compression off.
#pragma once

#include <cstddef>

namespace nsw {

// Wire name (uncompressed) to text; returns the length written including
// the NUL.
int ns_name_ntop(const unsigned char* src, char* dst, std::size_t dstsiz);

// Text to wire; 1 if the text was fully qualified (ended in an unescaped
// dot), 0 if not, -1 on error.
int ns_name_pton(const char* src, unsigned char* dst, std::size_t dstsiz);

// Copies an uncompressed wire name lowering A-Z; returns the length written.
int ns_name_ntol(const unsigned char* src, unsigned char* dst,
                 std::size_t dstsiz);

// Expands the possibly compressed name at `src` inside [msg, eom) into
// `dst`; returns the number of message bytes the name occupies at `src`
// (up to and including the first pointer). Fails when a pointer leaves the
// message, the pointers loop, a label type is reserved, or the expanded
// name would exceed `dstsiz` or 255 bytes.
int ns_name_unpack(const unsigned char* msg, const unsigned char* eom,
                   const unsigned char* src, unsigned char* dst,
                   std::size_t dstsiz);

// Writes the wire name `src` at `dst` (room `dstsiz`), compressed against
// the table; returns the bytes written. Each label needs one byte of room
// beyond itself. Only the names in the table that lie before `dst` are
// searched, and only this whole name is added to the table (when it starts
// below offset 0x4000 and the table has room). A failure leaves the table
// as it was.
int ns_name_pack(const unsigned char* src, unsigned char* dst, int dstsiz,
                 const unsigned char** dnptrs, const unsigned char** lastdnptr);

// ns_name_unpack followed by ns_name_ntop.
int ns_name_uncompress(const unsigned char* msg, const unsigned char* eom,
                       const unsigned char* src, char* dst, std::size_t dstsiz);

// ns_name_pton followed by ns_name_pack: the same result, the same bytes
// and the same failures, done in one pass where it can be. The bytes after
// the name, within the room, may be overwritten.
int ns_name_compress(const char* src, unsigned char* dst, int dstsiz,
                     const unsigned char** dnptrs,
                     const unsigned char** lastdnptr);

// Forgets every remembered name at or after `src` (the table is cut at the
// first such element; element 0, the message start, is kept).
void ns_name_rollback(const unsigned char* src, const unsigned char** dnptrs,
                      const unsigned char** lastdnptr);

// Advances `*ptrptr` past the name there without following pointers; 0, or
// -1 when it is malformed or runs past `eom`.
int ns_name_skip(const unsigned char** ptrptr, const unsigned char* eom);

// As ns_name_uncompress, but the root name gives the empty text. A negative
// `dstsiz` is no room.
int dn_expand(const unsigned char* msg, const unsigned char* eom,
              const unsigned char* src, char* dst, int dstsiz);

// Exactly ns_name_compress.
int dn_comp(const char* src, unsigned char* dst, int dstsiz,
            const unsigned char** dnptrs, const unsigned char** lastdnptr);

// Bytes the name at `ptr` occupies, or -1.
int dn_skipname(const unsigned char* ptr, const unsigned char* eom);

// Syntax checks of presentation names: 1 when valid, else 0.
int res_hnok(const char* dn);    // host name
int res_ownok(const char* dn);   // owner of an address record ("*." allowed)
int res_mailok(const char* dn);  // mailbox
int res_dnok(const char* dn);    // any printable name

// 1 if `a` is `b` or lies below it, else 0.
int ns_samedomain(const char* a, const char* b);
// 1 if `a` lies strictly below `b`, else 0.
int ns_subdomain(const char* a, const char* b);
// Copies `src` with exactly one trailing dot; 0, or -1 (EMSGSIZE).
int ns_makecanon(const char* src, char* dst, std::size_t dstsize);
// 1 if the names are equal ignoring case and trailing dots, 0 if not, -1 if
// either cannot be made canonical.
int ns_samename(const char* a, const char* b);

}  // namespace nsw
