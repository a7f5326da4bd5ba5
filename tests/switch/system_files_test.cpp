// Without ETC the library reads the host's own files from the directory
// fixed when it was built, never from the current directory. Every lookup
// here runs in a child with a network namespace of its own, so the name
// servers the host's resolv.conf names cannot be reached.
#include <arpa/inet.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nsw/addrtext/inet.h>
#include <nsw/resolver/resolv.h>
#include <nsw/switch/irs.h>
#include <nsw/switch/netdb.h>
#include "tests/common/host_files.h"
#include "tests/common/lookup_environment.h"
#include "tests/common/own_netns.h"
#include "tests/common/test_util.h"

namespace nsw {
namespace {

using test::ScopedEnv;
using test::TempDir;

// The first address of an IPv4 lookup of `name`, or "none".
std::string lookup_v4(const char* name) {
  const hostent* entry = gethostbyname2(name, AF_INET);
  if (entry == nullptr || entry->h_addr_list[0] == nullptr) {
    return "none";
  }
  char text[INET_ADDRSTRLEN] = "?";
  nsw::inet_ntop(AF_INET, entry->h_addr_list[0], text, sizeof text);
  return text;
}

// A lookup state built afresh in the child, as a program's first lookup
// builds it.
void fresh_lookups() { test::LookupEnvironment::reset(); }

// The variables that would change what is read, unset.
class SystemFiles : public ::testing::Test {
 protected:
  ScopedEnv localdomain_{"LOCALDOMAIN", std::nullopt};
  ScopedEnv res_options_{"RES_OPTIONS", std::nullopt};
  ScopedEnv aliases_{"HOSTALIASES", std::nullopt};
  ScopedEnv hes_domain_{"HES_DOMAIN", std::nullopt};
};

// With no ETC and no files of the library's own, the host's hosts file
// answers: the DNS its resolv.conf names cannot be reached and is passed
// over at once, well before one resolver time-out (5 seconds).
TEST_F(SystemFiles, LocalhostComesFromTheHostsOwnHostsFile) {
  const std::string expected = test::host_hosts_address("localhost");
  const std::string server = test::host_resolv_conf_server();
  if (expected.empty() || server.empty()) {
    GTEST_SKIP() << "the host's files name no IPv4 localhost or server";
  }
  const ScopedEnv etc("ETC", std::nullopt);
  const auto outcome = test::in_network_namespace_of_its_own([] {
    fresh_lookups();
    const auto start = std::chrono::steady_clock::now();
    std::string text = lookup_v4("localhost");
    const auto took = std::chrono::steady_clock::now() - start;
    text += took < std::chrono::seconds(5) ? " at once" : " after waiting";
    char server_text[INET_ADDRSTRLEN] = "?";
    nsw::inet_ntop(AF_INET, &current_res_state()->nameservers[0].sin_addr,
                   server_text, sizeof server_text);
    text += std::string(" server ") + server_text;
    fresh_lookups();
    return text;
  });
  if (!outcome) {
    GTEST_SKIP() << "no network namespace of its own can be made";
  }
  EXPECT_EQ(*outcome, expected + " at once server " + server);
}

// Files planted in the current directory answer nothing, with ETC unset
// or too long for the path buffer (250 + "hosts" exceeds 254 characters);
// a usable ETC is still honoured.
TEST_F(SystemFiles, TheCurrentDirectoryIsNeverRead) {
  TempDir planted;
  planted.write("irs.conf", "hosts local\n");
  planted.write("resolv2", "options timeout:1 attempts:1\n");
  planted.write("hosts", "192.0.2.99 planted.invalid\n");
  const std::string too_long = "/" + std::string(249, 'x');
  const auto outcome = test::in_network_namespace_of_its_own([&] {
    if (chdir(planted.path().c_str()) != 0) {
      return std::string("no chdir");
    }
    std::string text;
    for (const std::optional<std::string>& etc :
         {std::optional<std::string>(), std::optional(too_long),
          std::optional(planted.path().string())}) {
      const ScopedEnv set("ETC", etc);
      fresh_lookups();
      text += (text.empty() ? "" : " ") + lookup_v4("planted.invalid");
    }
    fresh_lookups();
    return text;
  });
  if (!outcome) {
    GTEST_SKIP() << "no network namespace of its own can be made";
  }
  EXPECT_EQ(*outcome, "none none 192.0.2.99");
}

}  // namespace
}  // namespace nsw
