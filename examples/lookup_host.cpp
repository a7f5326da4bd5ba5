// Looks a host up through the name-service switch (the rules of irs.conf
// under ETC, or the default rules) and prints its names and addresses.
//
//   lookup_host NAME
//   lookup_host --version
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include <nsw/addrtext/inet.h>
#include <nsw/switch/netdb.h>
#include <nsw/version.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lookup_host NAME\n");
    return 2;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    // The headers' version and the library's agree unless a shared
    // library was replaced under the program.
    std::printf("nsw %s (headers %s)\n", nsw::version(), NSW_VERSION_STRING);
    return nsw::version_number() == NSW_VERSION_NUMBER ? 0 : 1;
  }
  const hostent* host = nsw::gethostbyname(argv[1]);
  if (host == nullptr) {
    std::fprintf(stderr, "%s: not found\n", argv[1]);
    return 1;
  }
  std::printf("%s\n", host->h_name);
  for (char** alias = host->h_aliases; *alias != nullptr; ++alias)
    std::printf("  alias %s\n", *alias);
  for (char** address = host->h_addr_list; *address != nullptr; ++address) {
    char text[46];
    if (nsw::inet_ntop(host->h_addrtype, *address, text, sizeof text) !=
        nullptr)
      std::printf("  address %s\n", text);
  }
  return 0;
}
