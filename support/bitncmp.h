// Comparison of bit prefixes, as network prefixes need.
#pragma once

namespace nsw {

// Compares the first n bits of l and r, most significant bit of each byte
// first: -1, 0 or 1. Only the bytes that hold those bits are read; n of 0
// or less compares nothing.
int bitncmp(const void* l, const void* r, int n);

}  // namespace nsw
