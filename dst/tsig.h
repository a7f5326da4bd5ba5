// Transaction signatures (TSIG, RFC 2845 and RFC 4635): appending a signed
// TSIG record to a DNS message, checking and removing the TSIG record of a
// received one, and the variants for the messages of one TCP stream.
//
// Keys are key-toolkit records (<nsw/dst/dst.h>) of an HMAC algorithm:
//
//   key algorithm          name on the wire            MAC bytes
//   157 KEY_HMAC_MD5       HMAC-MD5.SIG-ALG.REG.INT    16
//   161 KEY_HMAC_SHA1      hmac-sha1                   20
//   162 KEY_HMAC_SHA224    hmac-sha224                 28
//   163 KEY_HMAC_SHA256    hmac-sha256                 32
//   164 KEY_HMAC_SHA384    hmac-sha384                 48
//   165 KEY_HMAC_SHA512    hmac-sha512                 64
//
// Names (key names, algorithm names) are compared as DNS names: case does
// not matter, nor does a trailing dot. A received MAC verifies only when it
// has the algorithm's whole length; truncated MACs are refused.
//
// Results shared by the calls below: 0 success (for verification: the TSIG
// record's own error field, 0 when it carries none); -1 bad arguments;
// NS_TSIG_ERROR_NO_TSIG; NS_TSIG_ERROR_NO_SPACE (signing: the message
// buffer is full, errno EMSGSIZE; verifying: the caller's MAC buffer is too
// small); NS_TSIG_ERROR_FORMERR; and the negated TSIG errors -16 (bad
// signature), -17 (bad key: wrong algorithm or key name, or the signing
// step failed) and -18 (bad time). A failed call leaves the message's
// length and header as they were; signing may have written bytes past its
// end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include <nsw/dnswire/nameser.h>
#include <nsw/dst/dst.h>

namespace nsw {

inline constexpr const char* NS_TSIG_ALG_HMAC_MD5 = "HMAC-MD5.SIG-ALG.REG.INT";
inline constexpr const char* NS_TSIG_ALG_HMAC_SHA1 = "hmac-sha1";
inline constexpr const char* NS_TSIG_ALG_HMAC_SHA224 = "hmac-sha224";
inline constexpr const char* NS_TSIG_ALG_HMAC_SHA256 = "hmac-sha256";
inline constexpr const char* NS_TSIG_ALG_HMAC_SHA384 = "hmac-sha384";
inline constexpr const char* NS_TSIG_ALG_HMAC_SHA512 = "hmac-sha512";

// The fudge written into every TSIG record, and the widest time window a
// received record is accepted in, whatever fudge it carries.
inline constexpr int NS_TSIG_FUDGE = 300;
// A TCP stream carries a TSIG record at least once in this many messages.
inline constexpr int NS_TSIG_TCP_COUNT = 100;

inline constexpr int NS_TSIG_ERROR_NO_TSIG = -10;
inline constexpr int NS_TSIG_ERROR_NO_SPACE = -11;
inline constexpr int NS_TSIG_ERROR_FORMERR = -12;

// The largest request MAC the TCP calls keep.
inline constexpr std::size_t NS_TSIG_MAX_MAC = 512;

// A shared secret as res_nsendsigned takes it (<nsw/resolver/
// res_sendsigned.h>): the key's name, its algorithm's name on the wire (the
// table above) and the secret bytes.
struct ns_tsig_key {
  char name[NS_MAXDNAME];
  char alg[NS_MAXDNAME];
  const unsigned char* data;
  int len;
};

// What the messages of one TCP stream carry from one to the next. Made by
// ns_sign_tcp_init or ns_verify_tcp_init; `key` is the caller's and must
// outlive the stream. The digest context is released when the stream
// ends signed, when the state is initialised again, and when it is
// destroyed, so a stream abandoned halfway leaks nothing.
struct tsig_tcp_state {
  int counter = -1;  // messages so far, less one
  dst_key_rec* key = nullptr;
  void* ctx = nullptr;
  unsigned char sig[NS_TSIG_MAX_MAC] = {};  // the last MAC
  int siglen = 0;

  tsig_tcp_state() = default;
  ~tsig_tcp_state();
  tsig_tcp_state(const tsig_tcp_state&) = delete;
  tsig_tcp_state& operator=(const tsig_tcp_state&) = delete;
};

// The key-toolkit algorithm of a TSIG algorithm name (the table above, any
// case, trailing dot optional), or -1 when it is none of them.
int ns_tsig_algorithm(const char* name);

// Appends a TSIG record to the message of *msglen bytes in `msg` (room
// `msgsize`): owner the key's name, the algorithm's name, time signed now
// (or `in_timesigned` when `error` is BADTIME, 18), fudge 300, the MAC, the
// message's id, `error`, and with BADTIME the current time as other data.
// With a null key, or `error` BADSIG (16) or BADKEY (17), the owner and
// algorithm are the root and the MAC is empty. The MAC covers the request's
// MAC (`querysig`, when `querysiglen` > 0), the message and the record's
// fields; it is stored in `sig`, whose room *siglen becomes its length. On
// success *msglen and the additional count grow.
int ns_sign(unsigned char* msg, int* msglen, int msgsize, int error,
            dst_key_rec* key, const unsigned char* querysig, int querysiglen,
            unsigned char* sig, int* siglen, std::time_t in_timesigned);

// Begins signing a TCP stream answering a request whose MAC is `querysig`.
// 0; -1 for null arguments or a request MAC above 512 bytes; -17 for a key
// that is not an HMAC key.
int ns_sign_tcp_init(dst_key_rec* key, const unsigned char* querysig,
                     int querysiglen, tsig_tcp_state* state);
// Signs the next message of the stream: the first as ns_sign does; the
// others only every hundredth and when `done` is set (the last), with a MAC
// over the messages since the previous MAC and the record's time fields.
// Messages in between are left unsigned, with result 0.
int ns_sign_tcp(unsigned char* msg, int* msglen, int msgsize, int error,
                tsig_tcp_state* state, int done);

// The owner name of the message's TSIG record (the last additional record,
// of type 250), or null when there is none or the message is malformed.
const unsigned char* ns_find_tsig(const unsigned char* msg,
                                  const unsigned char* eom);
unsigned char* ns_find_tsig(unsigned char* msg, unsigned char* eom);

// Checks the TSIG record of the message of *msglen bytes: its format, its
// algorithm and, with a key, its owner and MAC (over the request's MAC when
// `querysiglen` > 0, the message and the record's fields), then its time:
// more than min(fudge, 300) seconds from now gives -18. The received MAC
// goes to `sig` (room *siglen, which becomes its length) when both are
// given; time signed to *timesigned when it is given. Unless `nostrip` is
// set, the record is removed: *msglen shrinks and the additional count
// drops by one. Without a key, and for records with error BADSIG or
// BADKEY, no MAC is checked and a nonempty one is malformed.
int ns_verify(unsigned char* msg, int* msglen, dst_key_rec* key,
              const unsigned char* querysig, int querysiglen,
              unsigned char* sig, int* siglen, std::time_t* timesigned,
              int nostrip);

// Begins checking a TCP stream answering a request whose MAC is
// `querysig`; results as ns_sign_tcp_init.
int ns_verify_tcp_init(dst_key_rec* key, const unsigned char* querysig,
                       int querysiglen, tsig_tcp_state* state);
// Checks the next message of the stream: the first as ns_verify does (it
// must be signed); a later one with a TSIG record against the messages
// since the previous MAC and the record's time fields, removing the
// record. A message without one is taken into the next MAC, unless
// `required` is set or it would be the hundredth in a row without one:
// -10.
int ns_verify_tcp(unsigned char* msg, int* msglen, tsig_tcp_state* state,
                  int required);

// Seconds since 1970-01-01 00:00:00 UTC of a date "YYYYMMDDHHMMSS" (14
// digits; year 1990 to 9999, month 1-12, day 1-31, hour 0-23, minute and
// second 0-59; the day is not checked against the month). Otherwise *err
// is set to 1 and the result is 0.
std::time_t ns_datetosecs(const char* cp, int* err);

}  // namespace nsw
