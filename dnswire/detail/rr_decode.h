// Record data read field by field with its type's description, checked
// whole before a character of it is printed.
#pragma once

#include <cstddef>
#include <cstdint>

#include <nsw/dnswire/internal/rr_descriptions.h>
#include <nsw/dnswire/internal/wire_reader.h>
#include <nsw/dnswire/nameser.h>

namespace nsw::detail {

inline constexpr std::size_t kMaxRdataFields = 10;
inline constexpr std::size_t kMaxRdataNames = 2;

struct rdata_value {
  std::uint64_t number = 0;    // numbers and times
  detail::wire_bytes bytes;    // strings, blobs, the rest of the data
  const char* name = nullptr;  // names, expanded ("" for the root)
  bool present = true;         // false for a last string that is not there
};

struct rdata_fields {
  rdata_value values[kMaxRdataFields];
  char names[kMaxRdataNames][NS_MAXDNAME];
};

// The record data `length` bytes at `offset` of `msg`, which holds the
// message its names may point into. False when the data is malformed:
// shorter than its fields or the description's minimum, a name that is
// malformed or runs past the data, a length that points past it, bytes
// after the last field of fixed-size data, or a field whose own rules it
// breaks (type windows, service parameters, tags).
bool decode_rdata(const detail::rr_description& description,
                  detail::wire_bytes msg, std::size_t offset,
                  std::size_t length, rdata_fields& out);

}  // namespace nsw::detail
