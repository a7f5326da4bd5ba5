// The interface probe.
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <nsw/switch/internal/interfaces.h>

namespace nsw {

int probe_interfaces(bool& have_v4, bool& have_v6) noexcept {
  have_v4 = have_v6 = false;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    return -1;
  }
  for (const ifaddrs* ifa = list; ifa != nullptr && !(have_v4 && have_v6);
       ifa = ifa->ifa_next) {
    if (ifa->ifa_addr == nullptr || !(ifa->ifa_flags & IFF_UP)) {
      continue;
    }
    if (ifa->ifa_addr->sa_family == AF_INET) {
      const auto* sin = reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr);
      have_v4 |= sin->sin_addr.s_addr != INADDR_ANY;
    } else if (ifa->ifa_addr->sa_family == AF_INET6) {
      const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(ifa->ifa_addr);
      have_v6 |= !IN6_IS_ADDR_UNSPECIFIED(&sin6->sin6_addr);
    }
  }
  freeifaddrs(list);
  return 0;
}

}  // namespace nsw
