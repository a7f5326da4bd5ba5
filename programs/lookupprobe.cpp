// Looks up the names and numbers given as options through the name-service
// switch (users through the platform's user database) and prints every
// entry in a fixed line format. An empty argument enumerates the whole map,
// twice, with a one-second pause after each pass.
//
//   -h host    -n network    -p protocol    -s service (tcp)
//   -u user    -z netgroup   -g (not available)
#include <arpa/inet.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <nsw/addrtext/inet.h>
#include <nsw/switch/internal/address_family.h>
#include <nsw/switch/netdb.h>
#include "program_output.h"

namespace {

// ---------------------------------------------------------------------------
// Printers. Each prints the NONE line for a missing entry.

void print_members(char** members) {
  for (; members != nullptr && *members != nullptr; ++members) {
    std::printf("\t\t%s\n", *members);
  }
}

// The lines every entry but a user's begins with.
void print_name_and_aliases(const char* name, char** aliases) {
  std::printf("++++\n");
  std::printf("Name: \"%s\"\n", name);
  std::printf("Aliases:\n");
  print_members(aliases);
}

bool print_none(const char* arg, const void* entry) {
  if (entry != nullptr) {
    return false;
  }
  std::printf("%s -- NONE\n", arg);
  return true;
}

void print_passwd(const char* arg, const passwd* pw) {
  if (print_none(arg, pw)) {
    return;
  }
  std::printf("++++\n");
  std::printf("Name: \"%s\"\n", pw->pw_name);
  std::printf("Uid: %d\n", static_cast<int>(pw->pw_uid));
  std::printf("Gid: %d\n", static_cast<int>(pw->pw_gid));
  std::printf("Password: \"%s\"\n", pw->pw_passwd);
  std::printf("Gecos: \"%s\"\n", pw->pw_gecos);
  std::printf("Dir: \"%s\"\n", pw->pw_dir);
  std::printf("Shell: \"%s\"\n", pw->pw_shell);
  std::printf("----\n");
}

void print_servent(const char* arg, const servent* sp) {
  if (print_none(arg, sp)) {
    return;
  }
  print_name_and_aliases(sp->s_name, sp->s_aliases);
  std::printf("Port: %d\n", ntohs(static_cast<std::uint16_t>(sp->s_port)));
  std::printf("Protocol: \"%s\"\n", sp->s_proto);
  std::printf("----\n");
}

void print_host(const char* arg, const hostent* hp) {
  if (print_none(arg, hp)) {
    return;
  }
  print_name_and_aliases(hp->h_name, hp->h_aliases);
  std::printf("Address Type: %s\n", nsw::detail::family_word(hp->h_addrtype));
  std::printf("Addresses:\n");
  char text[INET6_ADDRSTRLEN];
  for (char** address = hp->h_addr_list; *address != nullptr; ++address) {
    text[0] = '\0';  // an address that cannot be converted prints empty
    nsw::inet_ntop(hp->h_addrtype, *address, text, sizeof text);
    std::printf("\t\t%s\n", text);
  }
  std::printf("----\n");
}

void print_netent(const char* arg, const netent* np) {
  if (print_none(arg, np)) {
    return;
  }
  print_name_and_aliases(np->n_name, np->n_aliases);
  std::printf("Address Type: %s\n", nsw::detail::family_word(np->n_addrtype));
  // The number fills the first four bytes; the rest is zero so that an
  // IPv6 family never reads past it.
  unsigned char bytes[16] = {};
  const std::uint32_t number = htonl(static_cast<std::uint32_t>(np->n_net));
  std::memcpy(bytes, &number, sizeof number);
  char text[INET6_ADDRSTRLEN];
  text[0] = '\0';
  nsw::inet_ntop(np->n_addrtype, bytes, text, sizeof text);
  std::printf("Net number: %s\n", text);
  std::printf("----\n");
}

void print_proto(const char* arg, const protoent* pp) {
  if (print_none(arg, pp)) {
    return;
  }
  print_name_and_aliases(pp->p_name, pp->p_aliases);
  std::printf("Protocol Number: %d\n", pp->p_proto);
  std::printf("----\n");
}

// ---------------------------------------------------------------------------
// Arguments.

// The argument is made only of characters from `set`.
bool is_numeric(const char* arg, const char* set) {
  return std::strspn(arg, set) == std::strlen(arg);
}

// The value of a run of decimal digits, saturated at INT_MAX where atoi's
// result would be undefined.
int to_int(const char* digits) {
  long long value = 0;
  for (const char* p = digits; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > INT_MAX) {
      return INT_MAX;
    }
  }
  return static_cast<int>(value);
}

// Two passes over a map: every entry and the final NONE line, each followed
// by two empty lines; a pause; the map rewound; the same again; a pause.
template <typename Entry>
void enumerate(Entry* (*next)(), void (*rewind)(),
               void (*print)(const char*, const Entry*)) {
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      rewind();
    }
    Entry* entry = nullptr;
    do {
      entry = next();
      print("", entry);
      std::printf("\n\n");
    } while (entry != nullptr);
    std::fflush(stdout);
    sleep(1);
  }
}

passwd* next_user() { return getpwent(); }
void rewind_users() { setpwent(); }
hostent* next_host() { return nsw::gethostent(); }
void rewind_hosts() { nsw::sethostent(1); }
netent* next_network() { return nsw::getnetent(); }
void rewind_networks() { nsw::setnetent(1); }
protoent* next_protocol() { return nsw::getprotoent(); }
void rewind_protocols() { nsw::setprotoent(1); }
servent* next_service() { return nsw::getservent(); }
void rewind_services() { nsw::setservent(1); }

// ---------------------------------------------------------------------------
// One option each.

void users(const char* arg) {
  if (*arg == '\0') {
    enumerate(next_user, rewind_users, print_passwd);
  } else if (is_numeric(arg, "0123456789")) {
    print_passwd(arg, getpwuid(static_cast<uid_t>(to_int(arg))));
  } else {
    print_passwd(arg, getpwnam(arg));
  }
}

// Services are always looked up for "tcp".
void services(const char* arg) {
  if (*arg == '\0') {
    enumerate(next_service, rewind_services, print_servent);
  } else if (is_numeric(arg, "0123456789")) {
    const auto port = static_cast<std::uint16_t>(to_int(arg));
    print_servent(arg, nsw::getservbyport(htons(port), "tcp"));
  } else {
    print_servent(arg, nsw::getservbyname(arg, "tcp"));
  }
}

void protocols(const char* arg) {
  if (*arg == '\0') {
    enumerate(next_protocol, rewind_protocols, print_proto);
  } else if (is_numeric(arg, "0123456789")) {
    print_proto(arg, nsw::getprotobynumber(to_int(arg)));
  } else {
    print_proto(arg, nsw::getprotobyname(arg));
  }
}

// A numeric argument that is not a dotted quad (1.2.3, 1.2.3.4.5) is
// reported as not found rather than looked up as some other address.
void hosts(const char* arg) {
  if (*arg == '\0') {
    enumerate(next_host, rewind_hosts, print_host);
  } else if (is_numeric(arg, "0123456789.")) {
    unsigned char address[4];
    if (nsw::inet_pton(AF_INET, arg, address) != 1) {
      print_host(arg, nullptr);
      return;
    }
    print_host(arg, nsw::gethostbyaddr(address, sizeof address, AF_INET));
  } else {
    print_host(arg, nsw::gethostbyname(arg));
  }
}

void networks(const char* arg) {
  if (*arg == '\0') {
    enumerate(next_network, rewind_networks, print_netent);
  } else if (is_numeric(arg, "0123456789./")) {
    in_addr address{};
    if (nsw::inet_pton(AF_INET, arg, &address) != 1) {
      print_netent(arg, nullptr);
      return;
    }
    print_netent(arg, nsw::getnetbyaddr(ntohl(address.s_addr), AF_INET));
  } else {
    print_netent(arg, nsw::getnetbyname(arg));
  }
}

void netgroup(const char* group) {
  nsw::setnetgrent(group);
  const char* host = nullptr;
  const char* user = nullptr;
  const char* domain = nullptr;
  while (nsw::getnetgrent(&host, &user, &domain) == 1) {
    std::printf("++++\n");
    std::printf("Host: \"%s\"\n", host != nullptr ? host : "(null)");
    std::printf("User: \"%s\"\n", user != nullptr ? user : "(null)");
    std::printf("Domain: \"%s\"\n", domain != nullptr ? domain : "(null)");
    std::printf("----\n\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  nsw::programs::keep_running_when_reader_leaves();
  // "+": options strictly in the order given, stopping at the first word
  // that is not one. The letter g is listed twice; both mean the same.
  static const char kOptions[] = "+u:s:p:g:h:n:g:a:z:";
  int letter = 0;
  while ((letter = getopt(argc, argv, kOptions)) != -1) {
    switch (letter) {
      case 'u':
        users(optarg);
        break;
      case 's':
        services(optarg);
        break;
      case 'p':
        protocols(optarg);
        break;
      case 'h':
        hosts(optarg);
        break;
      case 'n':
        networks(optarg);
        break;
      case 'z':
        netgroup(optarg);
        break;
      case 'g':
        std::printf("Sorry. Function not available\n\n");
        break;
      default:  // -a, an unknown letter or a missing argument
        std::printf("Huh?\n");
        return nsw::programs::finish_output(1);
    }
  }
  return nsw::programs::finish_output(0);
}
