// Copies of the library's host, service and protocol entries into a
// caller's buffer, for the reentrant (_r) forms of the lookup calls.
#pragma once

#include <netdb.h>

#include <cstddef>

namespace nsw::detail {

// Deep copies of `from` into `to`, every text, list and address of it
// placed in the `size` bytes at `buf`: 0, or ERANGE when they do not fit
// (`to` is then left alone, the buffer may have been written).
int copy_entry(const hostent& from, hostent& to, char* buf, std::size_t size);
int copy_entry(const servent& from, servent& to, char* buf, std::size_t size);
int copy_entry(const protoent& from, protoent& to, char* buf, std::size_t size);

}  // namespace nsw::detail
