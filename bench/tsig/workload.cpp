/*
 * Hands out the wire benchmarks' response by reference, without copying it.
 */
#include "workload.h"

#include "bench/dnswire/workload.h"

namespace nsw::bench::tsig {

const Bytes& message() { return nsw::bench::response_message(); }

}  // namespace nsw::bench::tsig
