// Stepping through the sections of a DNS answer held in [msg, eom): the
// walks of the DNS source's parsers share these bounds checks.
#pragma once

#include <cstddef>

namespace nsw::detail {

// The fixed fields of one record and where its data lies.
struct rr_fields {
  unsigned type = 0;
  unsigned rr_class = 0;
  std::size_t rdlength = 0;
  const unsigned char* rdata = nullptr;
};

// Steps `cp` (just after the header) past every question of `msg`; false
// when a question is malformed or runs past `eom`.
bool skip_questions(const unsigned char* msg, const unsigned char* eom,
                    const unsigned char*& cp);

// Reads the fixed fields at `cp` (just after a record's owner) into `rr`
// and steps `cp` past the record's data; false, with `cp` unchanged, when
// the fields or the data run past `eom`.
bool read_rr_fields(const unsigned char*& cp, const unsigned char* eom,
                    rr_fields& rr);

}  // namespace nsw::detail
