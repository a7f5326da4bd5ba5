// Dynamic updates (RFC 2136): update records, the update message built from
// a list of them, its submission to the servers of each zone the records
// touch, the search for a name's zone and its servers, and the service and
// protocol lists that turn names into numbers in WKS data.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

#include <nsw/dnswire/nameser.h>
#include <nsw/dst/tsig.h>
#include <nsw/resolver/resolv.h>

namespace nsw {

// Operations of an update record. In the prerequisite section: the name is
// in use, is not in use, a record set exists (with data: exactly those
// records), does not exist. In the update section: delete (with data: that
// record; without: the record set, or every set of the name with type ANY),
// add.
enum upd_operation : int {
  upd_delete = 0,
  upd_add = 1,
  upd_nxdomain = ns_r_nxdomain,  // 3: the name is not in use
  upd_yxdomain = ns_r_yxdomain,  // 6: the name is in use
  upd_yxrrset = ns_r_yxrrset,    // 7: the record set exists
  upd_nxrrset = ns_r_nxrrset,    // 8: the record set does not exist
};

struct upd_record;

// A (previous, next) pair of one list. A record on no list has the
// all-ones pointer value in both.
struct upd_link {
  upd_record* prev;
  upd_record* next;
};

// The all-ones pointer value of an unlinked link.
upd_record* upd_unlinked() noexcept;

// Whether the link is on a list (its previous pointer is not the mark).
inline bool upd_linked(const upd_link& link) {
  return link.prev != upd_unlinked();
}

// One record of an update.
struct upd_record {
  upd_link link;        // the caller's list; res_nupdate follows it
  upd_link group_link;  // the list of one zone; res_nmkupdate follows it
  int section;          // ns_s_zn, ns_s_pr, ns_s_ud or ns_s_ar
  char* owner;          // fully qualified; owned by the record
  int rr_class;
  int type;
  std::uint32_t ttl;
  const unsigned char* data;  // the data as text; owned by the caller
  unsigned data_size;         // its length; 0 for no data
  int operation;              // an upd_operation
  void* reserved_pointer;     // for a server's own use; null here
  void* reserved_zone;        // for a server's own use; null here
  unsigned reserved_flags;    // for a server's own use; 0 here
};

// A new record: the owner copied, no data, both links unlinked, everything
// else 0. Null when memory runs out (or `owner` is null).
upd_record* res_mkupdrec(int section, const char* owner, unsigned rr_class,
                         unsigned type, unsigned long ttl) noexcept;
// Frees the record and its owner copy (not the data). The record must be on
// no list.
void res_freeupdrec(upd_record* record) noexcept;

// Builds the update message of the records from `first` on (following the
// group link) into `buf` (`buflen` bytes; more than 65535 counts as 65535):
// a header with a fresh random id and opcode 5, the zone record (the first,
// of type SOA) as a question, then the prerequisite, update and additional
// records in that order, each as its section and operation say: prerequisites
// without data and with TTL 0, a delete with TTL 0 (class ANY without
// data, NONE with), an add as given. Record data is read from its text (the
// master-file form of its type, or "\# length hex" for any type).
// Returns the message length, or:
//   -1  a record or its data that cannot be read (or no random id, EIO);
//   -2  the buffer is too small (a larger one may succeed);
//   -3  the sections are out of order, or the first record is not one zone
//       record of type SOA;
//   -5  no records.
// A record of an unknown operation also prints "res_mkupdate: incorrect
// opcode: %d" on standard error.
int res_nmkupdate(res_state* state, upd_record* first, unsigned char* buf,
                  int buflen) noexcept;

// Sends the records of the list from `first` on (following the link; a
// record whose link is unlinked is the last): finds each one's zone and
// servers with res_findzonecut, groups the records by zone and sends one
// message per zone to its servers, signed with `key` when it is not null.
// The state's servers are replaced only while a message is in flight.
// Afterwards no record is left on a zone list, so the list can be sent
// again. Returns the number of zones whose update was answered NOERROR; it
// stops at the first zone that cannot be found, built or sent. With
// RES_DEBUG, ";; res_nupdate: " lines on standard error say what happened.
int res_nupdate(res_state* state, upd_record* first,
                const ns_tsig_key* key) noexcept;

// Options of res_findzonecut.
inline constexpr int RES_EXHAUSTIVE = 0x1;  // always ask for NS and glue

// Finds the zone that holds `dname` (its name into `zname`, `zsize` bytes)
// and up to `naddrs` IPv4 addresses of its servers into `addrs`, the
// primary master's first. Returns the number of addresses stored (0 when
// the zone's servers have none), or -1 with errno: EMSGSIZE (a name or
// answer that does not fit), EPROTOTYPE (an answer that contradicts
// itself, or a server failure), EDESTADDRREQ (no zone up to the root), or
// the transport's error. With RES_DEBUG, ";; res_findzonecut: " lines on
// standard error trace the search.
int res_findzonecut(res_state* state, const char* dname, ns_class rr_class,
                    int options, char* zname, std::size_t zsize, in_addr* addrs,
                    int naddrs) noexcept;

// --- the service and protocol lists ---
//
// Built once from the switch's services and protocols and kept for the
// process (guarded: any thread may use them); a look-up that finds an
// entry moves it to the front. Names compare ignoring case.

// Builds the lists if they are empty (quietly stopping when memory runs out).
void res_buildservicelist() noexcept;
void res_buildprotolist() noexcept;
// Frees the lists; names res_servicename or res_protocolname returned from
// them go with them.
void res_destroyservicelist() noexcept;
void res_destroyprotolist() noexcept;
// The port (host order) of the service named `name`, or the text as a
// decimal number from 1 to 65535; else -1.
int res_servicenumber(const char* name) noexcept;
// The number of the protocol named `name`, or the text as a decimal number
// from 0 to 255; else -1.
int res_protocolnumber(const char* name) noexcept;
// The name of the service on `port` (host order) for `proto`, or the port
// as "%d" in a buffer of the calling thread, overwritten by its next call.
const char* res_servicename(std::uint16_t port, const char* proto) noexcept;
// The name of protocol `num`, or the number as "%d" in a buffer of the
// calling thread, overwritten by its next call.
const char* res_protocolname(int num) noexcept;

// --- the classic calls on `_res` (initialised first when needed) ---

int res_mkupdate(upd_record* first, unsigned char* buf,
                 int buflen) noexcept;       // res_nmkupdate
int res_update(upd_record* first) noexcept;  // res_nupdate without a key

}  // namespace nsw
