// Queries signed with a shared secret (TSIG), and answers accepted only when
// they are correctly signed.
#pragma once

#include <nsw/dst/tsig.h>
#include <nsw/resolver/resolv.h>

namespace nsw {

// Signs the query with `key` (its algorithm taken from key->alg, one of the
// TSIG names of <nsw/dst/tsig.h>) and sends it with res_nsend to the first
// server of `statp`: by stream when the signed query exceeds 512 bytes or
// RES_IGNTC is set, else by datagram, asking again by stream when the
// answer is truncated. The answer must carry a TSIG record that verifies
// against the query's MAC; the record is removed unless RES_KEEPTSIG is
// set.
//
// The query goes out on a copy of the state that holds no sockets and is
// closed before the call returns: the caller's state and sockets are left
// as they were, whatever its options.
//
// Returns the answer's length (without the record), or:
//   -1 with EINVAL: bad arguments, or a key of no TSIG algorithm;
//   -1 with ENOMEM: no memory for the copies;
//   the result of ns_sign: -11 with EMSGSIZE (the signed query does not
//     fit 1024 bytes more than the query), -1 or -17 with EINVAL;
//   -1 with res_nsend's errno when sending fails;
//   -1 with EINVAL when the answer's TSIG record is malformed for
//     ns_verify (result -1), ENOTTY for any other failure of ns_verify or
//     a TSIG error the server sent (BADSIG, BADKEY, BADTIME).
// With RES_PRF_REPLY in the print flags, ";; TSIG ok" or ";; TSIG invalid
// (<rcode name>)" is printed on standard output.
int res_nsendsigned(res_state* statp, const unsigned char* msg, int msglen,
                    const ns_tsig_key* key, unsigned char* answer, int anslen);

// res_nsendsigned on `_res` (initialised first when its RES_INIT bit is
// clear).
int res_sendsigned(const unsigned char* msg, int msglen, const ns_tsig_key* key,
                   unsigned char* answer, int anslen);

}  // namespace nsw
