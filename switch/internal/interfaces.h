// Which address families this host can use, as the node calls and
// getaddrinfo's AI_ADDRCONFIG decide it.
#pragma once

namespace nsw {

// Sets have_v4 (have_v6) when some interface that is up has an IPv4 (IPv6)
// address other than the unspecified one; the loopback interface counts.
// 0, or -1 with errno when the list of interfaces cannot be read (both
// flags then false).
int probe_interfaces(bool& have_v4, bool& have_v6) noexcept;

}  // namespace nsw
