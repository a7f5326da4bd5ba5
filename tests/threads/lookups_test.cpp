// Lookups from many threads at once. Sixteen threads make 5,000 lookups
// each, of every kind in turn: host names from the hosts file and from the
// DNS (knotd on 127.0.0.50), addresses back to names (gethostbyaddr and
// getnameinfo), getaddrinfo,
// getipnodebyname (whose entries are freed by whichever thread takes them
// next), services and protocols, a name that nobody knows (h_errno), and
// the same calls on a lookup state of the thread's own (_p). Every result
// is checked against what the files and the zone say; inet_ntoa's text is
// checked beside it. When the threads have ended, their lookup states are
// gone: no descriptor is left open and no piece of the memory clusters is
// still out.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nsw/addrinfo/addrinfo.h>
#include <nsw/addrtext/inet.h>
#include <nsw/support/memcluster.h>
#include <nsw/switch/irs.h>
#include <nsw/switch/netdb.h>
#include "tests/common/knot_server.h"
#include "tests/common/lookup_environment.h"
#include "tests/common/test_util.h"

namespace nsw::test {
namespace {

constexpr const char* kKnot = "127.0.0.50";
constexpr int kThreads = 16;
constexpr int kLookups = 5000;
constexpr int kNames = 64;  // fileN in the hosts file, dnsN in the zone

std::string numbered(const char* prefix, int n, const char* suffix = "") {
  return prefix + std::to_string(n) + suffix;
}
std::string file_host(int n) { return numbered("file", n, ".threads.test"); }
std::string dns_host(int n) { return numbered("dns", n, ".threads.test"); }
// Addresses end in n + 1: "2001:db8:8::0" is not the text of an address.
std::string file_address(int n) { return numbered("10.9.0.", n + 1); }
std::string dns_address(int n) { return numbered("10.8.0.", n + 1); }
std::string dns_address6(int n) { return numbered("2001:db8:8::", n + 1); }

KnotZone threads_zone() {
  std::string text =
      "$TTL 300\n@ SOA ns1 hostmaster 1 3600 600 86400 300\n@ NS ns1\n"
      "ns1 A " +
      std::string(kKnot) + "\n";
  for (int n = 0; n < kNames; ++n) {
    text += numbered("dns", n) + " A " + dns_address(n) + "\n";
    text += numbered("dns", n) + " AAAA " + dns_address6(n) + "\n";
  }
  return {"threads.test", text};
}

[[maybe_unused]] testing::Environment* const knot_environment =
    testing::AddGlobalTestEnvironment(
        new KnotEnvironment(kKnot, {threads_zone()}));

std::string address_text(int family, const void* address) {
  char text[INET6_ADDRSTRLEN] = "";
  nsw::inet_ntop(family, address, text, sizeof text);
  return text;
}

// "name address" of an entry's first address, or "(none)".
std::string host_text(const hostent* entry) {
  if (entry == nullptr || entry->h_addr_list == nullptr ||
      entry->h_addr_list[0] == nullptr) {
    return "(none)";
  }
  return std::string(entry->h_name) + " " +
         address_text(entry->h_addrtype, entry->h_addr_list[0]);
}

// "address port" of the first record of a getaddrinfo list, or "(none)".
std::string addrinfo_text(const addrinfo* list) {
  if (list == nullptr) {
    return "(none)";
  }
  if (list->ai_family == AF_INET) {
    const auto* sin = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
    return address_text(AF_INET, &sin->sin_addr) + " " +
           std::to_string(ntohs(sin->sin_port));
  }
  const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(list->ai_addr);
  return address_text(AF_INET6, &sin6->sin6_addr) + " " +
         std::to_string(ntohs(sin6->sin6_port));
}

// getaddrinfo of a stream service in one family: the first record's text,
// or the error's.
std::string first_addrinfo(const std::string& host, const char* service,
                           int family) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int status = nsw::getaddrinfo(host.c_str(), service, &hints, &list);
  const std::string text =
      status == 0 ? addrinfo_text(list) : nsw::gai_strerror(status);
  nsw::freeaddrinfo(list);
  return text;
}

// Pieces of the memory clusters handed out now: the "rem" column summed.
unsigned long pieces_out() {
  char* buffer = nullptr;
  std::size_t length = 0;
  std::FILE* out = open_memstream(&buffer, &length);
  nsw::memstats(out);
  std::fclose(out);
  std::istringstream lines(std::string(buffer, length));
  std::free(buffer);
  unsigned long total = 0;
  for (std::string line; std::getline(lines, line);) {
    int size = 0;
    unsigned long gets = 0;
    unsigned long rem = 0;
    if (std::sscanf(line.c_str() + 2, "%d: %lu gets, %lu rem", &size, &gets,
                    &rem) == 3) {
      total += rem;
    }
  }
  return total;
}

// What went wrong in one thread: how often, and the first few cases.
struct thread_report {
  int failures = 0;
  std::vector<std::string> examples;

  void expect(const std::string& got, const std::string& wanted,
              const std::string& what) {
    if (got == wanted) {
      return;
    }
    if (++failures <= 5) {
      examples.push_back(what + ": got \"" + got + "\", wanted \"" + wanted +
                         "\"");
    }
  }
};

class ThreadLookups : public testing::Test {
 protected:
  ThreadLookups() {
    env_.write("irs.conf",
               "hosts local continue\nhosts dns\nservices local\n"
               "protocols local\n");
    std::string hosts;
    for (int n = 0; n < kNames; ++n) {
      hosts += file_address(n) + " " + file_host(n) + " " +
               numbered("file", n) + "\n";
    }
    env_.write("hosts", hosts);
    env_.write("services", "domain 53/udp\nhttp 80/tcp www\nhttps 443/tcp\n");
    env_.write("protocol", "tcp 6 TCP\nudp 17 UDP\n");
    env_.write("resolv2", std::string("nameserver ") + kKnot +
                              "\ndomain threads.test\n"
                              "options timeout:2 attempts:3\n");
  }
  ~ThreadLookups() override {
    for (hostent* entry : exchange_) {
      nsw::freehostent(entry);
    }
  }

  // Puts `entry` among the entries waiting to be freed and frees one that
  // another thread left there, if any.
  void pass_on(hostent* entry) {
    hostent* taken = nullptr;
    {
      const std::lock_guard hold(exchange_lock_);
      if (!exchange_.empty()) {
        taken = exchange_.back();
        exchange_.pop_back();
      }
      exchange_.push_back(entry);
    }
    nsw::freehostent(taken);
  }

  void lookups(int thread, thread_report& report);
  void lookup(int step, int n, net_data* own, thread_report& report);

  LookupEnvironment env_;
  std::mutex exchange_lock_;
  std::vector<hostent*> exchange_;
};

void ThreadLookups::lookup(int step, int n, net_data* own,
                           thread_report& report) {
  const std::string short_name = numbered("file", n);
  switch (step % 9) {
    case 0: {
      const hostent* entry = nsw::gethostbyname(short_name.c_str());
      report.expect(host_text(entry), file_host(n) + " " + file_address(n),
                    "hosts file " + short_name);
      if (entry != nullptr) {
        in_addr address;
        std::memcpy(&address, entry->h_addr_list[0], sizeof address);
        report.expect(nsw::inet_ntoa(address), file_address(n), "inet_ntoa");
      }
      break;
    }
    case 1:
      report.expect(host_text(nsw::gethostbyname(dns_host(n).c_str())),
                    dns_host(n) + " " + dns_address(n), "DNS " + dns_host(n));
      break;
    case 2:
      report.expect(first_addrinfo(short_name, "http", AF_INET),
                    file_address(n) + " 80", "getaddrinfo " + short_name);
      break;
    case 3:
      report.expect(first_addrinfo(dns_host(n), "https", AF_INET6),
                    dns_address6(n) + " 443", "getaddrinfo " + dns_host(n));
      break;
    case 4: {
      const servent* http = nsw::getservbyname("www", "tcp");
      report.expect(http ? numbered(http->s_name, ntohs(http->s_port)) : "",
                    "http80", "getservbyname www");
      const servent* https = nsw::getservbyport(htons(443), "tcp");
      report.expect(https ? https->s_name : "", "https", "getservbyport 443");
      const protoent* udp = nsw::getprotobyname("UDP");
      report.expect(udp ? numbered(udp->p_name, udp->p_proto) : "", "udp17",
                    "getprotobyname UDP");
      break;
    }
    case 5: {
      report.expect(host_text(nsw::gethostbyname_p(file_host(n).c_str(), own)),
                    file_host(n) + " " + file_address(n),
                    "gethostbyname_p " + file_host(n));
      report.expect(
          host_text(nsw::gethostbyname2_p(dns_host(n).c_str(), AF_INET6, own)),
          dns_host(n) + " " + dns_address6(n), "gethostbyname2_p");
      const servent* domain = nsw::getservbyname_p("domain", "udp", own);
      report.expect(
          domain ? numbered(domain->s_name, ntohs(domain->s_port)) : "",
          "domain53", "getservbyname_p domain");
      break;
    }
    case 6: {
      int error = 0;
      hostent* entry =
          nsw::getipnodebyname(dns_host(n).c_str(), AF_INET6, 0, &error);
      report.expect(host_text(entry), dns_host(n) + " " + dns_address6(n),
                    "getipnodebyname " + dns_host(n));
      if (entry != nullptr) {
        pass_on(entry);
      }
      break;
    }
    case 7: {
      const std::string nobody = numbered("nobody", n, ".threads.test.");
      const hostent* entry = nsw::gethostbyname(nobody.c_str());
      report.expect(host_text(entry), "(none)", "gethostbyname " + nobody);
      report.expect(std::to_string(*nsw::h_errno_location()),
                    std::to_string(HOST_NOT_FOUND), "h_errno of " + nobody);
      break;
    }
    default: {
      in_addr address{};
      nsw::inet_pton(AF_INET, file_address(n).c_str(), &address);
      const hostent* entry =
          nsw::gethostbyaddr(&address, sizeof address, AF_INET);
      report.expect(entry ? entry->h_name : "(none)", file_host(n),
                    "gethostbyaddr " + file_address(n));
      sockaddr_in peer{};
      peer.sin_family = AF_INET;
      peer.sin_port = htons(80);
      peer.sin_addr = address;
      char host[NI_MAXHOST] = "";
      char service[NI_MAXSERV] = "";
      const int status = nsw::getnameinfo(
          reinterpret_cast<const sockaddr*>(&peer), sizeof peer, host,
          sizeof host, service, sizeof service, 0);
      report.expect(status == 0 ? std::string(host) + " " + service
                                : nsw::gai_strerror(status),
                    file_host(n) + " http", "getnameinfo " + file_address(n));
      break;
    }
  }
}

void ThreadLookups::lookups(int thread, thread_report& report) {
  net_data* own = nsw::net_data_create(nullptr);
  if (own == nullptr) {
    report.expect("no state", "a state", "net_data_create");
    return;
  }
  for (int step = 0; step < kLookups; ++step) {
    // Each thread walks the names at its own pace, so that threads ask for
    // different names at the same time.
    lookup(step, (step / 9 * (thread + 1) + thread) % kNames, own, report);
  }
  nsw::net_data_destroy(own);
}

TEST_F(ThreadLookups, EveryResultIsRightAndNothingIsLeftBehind) {
  const int descriptors = open_descriptor_count();
  const unsigned long pieces = pieces_out();
  std::vector<thread_report> reports(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t, &reports] { lookups(t, reports[t]); });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(reports[t].failures, 0) << "thread " << t;
    for (const std::string& example : reports[t].examples) {
      ADD_FAILURE() << "thread " << t << ": " << example;
    }
  }
  for (hostent* entry : exchange_) {
    nsw::freehostent(entry);
  }
  exchange_.clear();
  EXPECT_EQ(open_descriptor_count(), descriptors)
      << "a thread's lookup state kept a descriptor";
  EXPECT_EQ(pieces_out(), pieces)
      << "pieces of the memory clusters are still out";
}

}  // namespace
}  // namespace nsw::test
