// getnameinfo over the files of a temporary ETC: names and numbers for
// hosts and services, the flags, scope ids, and the codes of refused
// arguments, small buffers and failed lookups.
#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <nsw/addrinfo/addrinfo.h>
#include <nsw/addrtext/inet.h>
#include "tests/addrinfo/addrinfo_test_util.h"
#include "tests/common/test_util.h"
#include "tests/switch/fake_source.h"

namespace nsw::test {
namespace {

constexpr char kHosts[] =
    "192.0.2.30 mail.office.example mail\n"
    "2001:db8::30 mail.office.example mail\n"
    "10.0.0.2 v4only.example v4only\n";

constexpr char kServices[] =
    "smtp 25/tcp mail\n"
    "domain 53/udp nameserver\n"
    "ntp 123/udp\n";

struct Address {
  sockaddr_storage storage{};
  socklen_t length = 0;
  const sockaddr* get() const {
    return reinterpret_cast<const sockaddr*>(&storage);
  }
};

Address v4(const char* text, std::uint16_t port) {
  Address a;
  auto* sin = reinterpret_cast<sockaddr_in*>(&a.storage);
  sin->sin_family = AF_INET;
  sin->sin_port = htons(port);
  EXPECT_EQ(nsw::inet_pton(AF_INET, text, &sin->sin_addr), 1) << text;
  a.length = sizeof *sin;
  return a;
}

Address v6(const char* text, std::uint16_t port, std::uint32_t scope = 0) {
  Address a;
  auto* sin6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
  sin6->sin6_family = AF_INET6;
  sin6->sin6_port = htons(port);
  sin6->sin6_scope_id = scope;
  EXPECT_EQ(nsw::inet_pton(AF_INET6, text, &sin6->sin6_addr), 1) << text;
  a.length = sizeof *sin6;
  return a;
}

// "<code> <host> <service>", each text as written ("-" for one not asked).
std::string name_info(const Address& a, int flags,
                      socklen_t hostlen = NI_MAXHOST,
                      socklen_t servlen = NI_MAXSERV) {
  char host[NI_MAXHOST] = "-";
  char serv[NI_MAXSERV] = "-";
  const int code =
      nsw::getnameinfo(a.get(), a.length, hostlen > 0 ? host : nullptr, hostlen,
                       servlen > 0 ? serv : nullptr, servlen, flags);
  return std::to_string(code) + " " + host + " " + serv;
}

std::string ok(const std::string& host, const std::string& serv) {
  return "0 " + host + " " + serv;
}

class Nameinfo : public ::testing::Test {
 protected:
  Nameinfo() {
    lookups_.write("hosts", kHosts);
    lookups_.write("services", kServices);
    lookups_.write("irs.conf", "hosts local\nservices local\n");
    lookups_.write("resolv2", "domain office.example\nnameserver 127.0.0.81\n");
  }

  LookupEnvironment lookups_;
};

TEST_F(Nameinfo, NamesAndNumbersUnderEachFlag) {
  const unsigned lo = if_nametoindex("lo");
  ASSERT_NE(lo, 0u);
  const struct {
    Address address;
    int flags;
    std::string expected;
  } cases[] = {
      {v4("192.0.2.30", 25), 0, ok("mail.office.example", "smtp")},
      // Only a name in the default domain loses its domain.
      {v4("192.0.2.30", 25), NI_NOFQDN, ok("mail", "smtp")},
      {v4("10.0.0.2", 25), NI_NOFQDN, ok("v4only.example", "smtp")},
      {v4("192.0.2.30", 25), NI_NUMERICHOST | NI_NUMERICSERV,
       ok("192.0.2.30", "25")},
      // domain is listed under udp only.
      {v4("192.0.2.30", 53), 0, ok("mail.office.example", "53")},
      {v4("192.0.2.30", 53), NI_DGRAM, ok("mail.office.example", "domain")},
      {v4("192.0.2.99", 0), 0, ok("192.0.2.99", "0")},
      {v6("2001:db8::30", 123), NI_DGRAM, ok("mail.office.example", "ntp")},
      // An IPv4-mapped address is looked up as IPv4.
      {v6("::ffff:10.0.0.2", 25), 0, ok("v4only.example", "smtp")},
      {v6("::ffff:10.0.0.99", 25), 0, ok("::ffff:10.0.0.99", "smtp")},
      // Scope ids: an interface name where the address is link-local.
      {v6("fe80::1", 80, lo), 0, ok("fe80::1%lo", "80")},
      {v6("ff02::1", 80, lo), NI_NUMERICHOST, ok("ff02::1%lo", "80")},
      {v6("fe80::1", 80, 99999), 0, ok("fe80::1%99999", "80")},
      {v6("2001:db8::1", 80, 5), NI_NUMERICHOST, ok("2001:db8::1%5", "80")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(name_info(c.address, c.flags), c.expected) << c.expected;
  }
}

TEST_F(Nameinfo, RefusedArgumentsAndSmallBuffersGiveTheirCodes) {
  const Address mail = v4("192.0.2.30", 25);
  const std::string badflags = std::to_string(EAI_BADFLAGS);
  EXPECT_EQ(name_info(mail, NI_IDN), badflags + " - -");
  EXPECT_EQ(name_info(mail, 0x1000), badflags + " - -");

  const std::string family = std::to_string(EAI_FAMILY) + " - -";
  Address unix_socket;
  unix_socket.storage.ss_family = AF_UNIX;
  unix_socket.length = sizeof(sockaddr_un);
  EXPECT_EQ(name_info(unix_socket, 0), family);
  Address short_v6 = v6("::1", 0);
  short_v6.length = sizeof(sockaddr_in);
  EXPECT_EQ(name_info(short_v6, 0), family);
  char host[NI_MAXHOST];
  EXPECT_EQ(nsw::getnameinfo(nullptr, 0, host, sizeof host, nullptr, 0, 0),
            EAI_FAMILY);

  EXPECT_EQ(name_info(mail, 0, 0, 0), std::to_string(EAI_NONAME) + " - -");
  // Each text needs room for its terminator.
  const std::string overflow = std::to_string(EAI_OVERFLOW);
  const auto length =
      static_cast<socklen_t>(std::strlen("mail.office.example"));
  EXPECT_EQ(name_info(mail, 0, length, 0).substr(0, overflow.size()), overflow);
  EXPECT_EQ(name_info(mail, 0, length + 1, 0), ok("mail.office.example", "-"));
  EXPECT_EQ(name_info(mail, 0, 0, 4).substr(0, overflow.size()), overflow);
  EXPECT_EQ(name_info(mail, 0, 0, 5), ok("-", "smtp"));
  EXPECT_EQ(name_info(mail, NI_NUMERICHOST, 10, 0).substr(0, overflow.size()),
            overflow);
}

// Without NI_NAMEREQD an address without a name gives its text, whatever
// the lookup said; with it, the lookup's outcome gives the code.
TEST_F(Nameinfo, NameRequiredReportsWhyTheLookupFailed) {
  FakeSources fakes;
  const Address unknown = v4("10.9.9.9", 7);  // first byte: no fake entry
  const struct {
    int h_error;
    int code;
  } cases[] = {
      {HOST_NOT_FOUND, EAI_NONAME},
      {NO_DATA, EAI_NONAME},
      {TRY_AGAIN, EAI_AGAIN},
      {NO_RECOVERY, EAI_FAIL},
  };
  for (const auto& c : cases) {
    fakes.local().miss_h_errno = c.h_error;
    EXPECT_EQ(name_info(unknown, NI_NUMERICSERV), ok("10.9.9.9", "7"));
    EXPECT_EQ(name_info(unknown, NI_NAMEREQD | NI_NUMERICSERV),
              std::to_string(c.code) + " - -")
        << c.h_error;
  }
  irs_destroy();  // no state may keep the fake source
}

}  // namespace
}  // namespace nsw::test
