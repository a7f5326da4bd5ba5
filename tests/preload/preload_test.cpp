// libnsw-preload.so: programs nobody here wrote (curl, wget) resolve
// through nsw when it is preloaded, fetching a page from a local HTTP
// server by names only nsw can know (one only knotd's zone holds, one only
// the hosts file under ETC); and the exported calls, loaded into this
// process, copy their entries into the caller's buffer or report ERANGE.
//
// Nothing here runs outside a private network namespace, nor without ETC
// naming the test's configuration: the host's own resolver configuration
// names a server that must never be asked.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/irp_test_client.h"
#include "tests/common/knot_server.h"
#include "tests/common/program_run.h"
#include "tests/common/test_util.h"

namespace nsw::test {
namespace {

constexpr const char* kKnot = "127.0.0.122";
constexpr const char* kWeb = "127.0.0.123";  // the HTTP server
constexpr const char* kPage =
    "a page served to a program resolving through nsw\n";

// True when loopback is the only interface: the namespace the test run
// made (scripts/netns), where no packet can leave the machine.
bool in_private_network_namespace() {
  std::unique_ptr<struct if_nameindex, decltype(&if_freenameindex)> interfaces(
      if_nameindex(), &if_freenameindex);
  if (interfaces == nullptr) {
    return false;
  }
  for (const struct if_nameindex* at = interfaces.get(); at->if_index != 0;
       ++at) {
    if (std::strcmp(at->if_name, "lo") != 0) {
      return false;
    }
  }
  return true;
}

// knotd serving web.preload.test, an HTTP server on kWeb port 80, and the
// ETC directory every preloaded program and call of this file uses:
// filesweb.preload.test only in its hosts file, the DNS first (the default
// rules, no irs.conf).
class PreloadWorld : public testing::Environment {
 public:
  void SetUp() override {
    if (!in_private_network_namespace()) {
      return;  // every test skips
    }
    const std::string soa =
        "$TTL 300\n@ SOA ns1 hostmaster 1 3600 600 86400 300\n@ NS ns1\n";
    knot_ = std::make_unique<KnotServer>(
        kKnot,
        std::vector<KnotZone>{{"preload.test", soa + "ns1 A " + kKnot +
                                                   "\nweb A " + kWeb + "\n"}});
    etc_ = std::make_unique<TempDir>();
    etc_->write("hosts", std::string("127.0.0.1 localhost\n") + kWeb +
                             " filesweb.preload.test filesweb\n");
    etc_->write(
        "services",
        "http 80/tcp www\ndomain 53/udp\ntwin 8000/tcp\ntwin 8001/udp\n");
    etc_->write("protocol", "tcp 6 TCP\nudp 17 UDP\n");
    etc_->write("resolv2", std::string("nameserver ") + kKnot +
                               "\noptions timeout:1 attempts:1\n");
    site_ = std::make_unique<TempDir>();
    site_->write("page.txt", kPage);
    web_ = std::make_unique<RunningProgram>(
        "/usr/bin/python3",
        std::vector<std::string>{"-m", "http.server", "--bind", kWeb,
                                 "--directory", site_->path().string(), "80"});
    for (int i = 0; i < 100 && !IrpTestClient(kWeb, 80).connected(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  void TearDown() override {
    web_.reset();
    knot_.reset();
  }

  // "" when the world was not made (outside the namespace).
  static std::string etc() { return etc_ ? etc_->path().string() : ""; }

 private:
  static inline std::unique_ptr<TempDir> etc_;
  std::unique_ptr<TempDir> site_;
  std::unique_ptr<KnotServer> knot_;
  std::unique_ptr<RunningProgram> web_;
};

[[maybe_unused]] testing::Environment* const world =
    testing::AddGlobalTestEnvironment(new PreloadWorld);

// `program` with `args` under the interposer, with the test's ETC.
ProgramRun run_preloaded(const std::string& program,
                         std::vector<std::string> args) {
  std::vector<std::string> command = {
      std::string("LD_PRELOAD=") + NSW_PRELOAD_PATH,
      "ETC=" + PreloadWorld::etc(), program};
  command.insert(command.end(), args.begin(), args.end());
  return run_program("/usr/bin/env", command);
}

class Preloaded : public testing::Test {
 protected:
  void SetUp() override {
    if (!in_private_network_namespace()) {
      GTEST_SKIP() << "needs the test's private network namespace "
                      "(scripts/netns)";
    }
  }
};

// Programs of others run under the interposer only when it carries no
// sanitizer: they would need its runtime preloaded too, and hang with it.
class PreloadedPrograms : public Preloaded {
 protected:
  void SetUp() override {
    Preloaded::SetUp();
    if (NSW_SANITIZED) {
      GTEST_SKIP() << "a sanitizer build's interposer cannot run in "
                      "programs built without the sanitizer";
    }
  }
};

TEST_F(PreloadedPrograms, CurlFetchesByNamesOnlyNswKnows) {
  for (const char* host : {"web.preload.test", "filesweb"}) {
    SCOPED_TRACE(host);
    const ProgramRun run =
        run_preloaded("curl", {"--silent", "--show-error", "--max-time", "10",
                               std::string("http://") + host + "/page.txt"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, kPage);
  }
}

TEST_F(PreloadedPrograms, CurlFailsCleanlyForANameNothingKnows) {
  const ProgramRun run =
      run_preloaded("curl", {"--silent", "--show-error", "--max-time", "10",
                             "http://nowhere.preload.test/page.txt"});
  EXPECT_EQ(run.exit_status, 6) << run.err;  // "couldn't resolve host"
  EXPECT_NE(run.err.find("nowhere.preload.test"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST_F(PreloadedPrograms, WgetFetchesByNamesOnlyNswKnows) {
  if (access("/usr/bin/wget", X_OK) != 0) {
    GTEST_SKIP() << "wget is not installed";
  }
  for (const char* host : {"web.preload.test", "filesweb"}) {
    SCOPED_TRACE(host);
    const ProgramRun run = run_preloaded(
        "wget", {"--quiet", "--tries=1", "--timeout=10", "--output-document=-",
                 std::string("http://") + host + "/page.txt"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, kPage);
  }
  const ProgramRun run =
      run_preloaded("wget", {"--quiet", "--tries=1", "--output-document=-",
                             "http://nowhere.preload.test/page.txt"});
  EXPECT_EQ(run.exit_status, 4) << run.err;  // network failure
  EXPECT_EQ(run.out, "");
}

// The interposer loaded into this process with RTLD_LOCAL: its calls are
// reached only through dlsym, and nothing of this program binds to them.
class PreloadCalls : public Preloaded {
 protected:
  template <typename Function>
  static Function* call(const char* name) {
    static void* const handle = dlopen(NSW_PRELOAD_PATH, RTLD_NOW | RTLD_LOCAL);
    return handle == nullptr ? nullptr
                             : reinterpret_cast<Function*>(dlsym(handle, name));
  }

  ScopedEnv etc_{"ETC", PreloadWorld::etc()};
};

using Range = std::pair<const char*, const char*>;

bool inside(const void* at, Range buffer) {
  const auto* byte = static_cast<const char*>(at);
  return byte >= buffer.first && byte < buffer.second;
}

// "name alias,alias... | detail", with "!" after every piece that lies
// outside the caller's buffer.
std::string aliases_text(char* const* aliases, Range buffer) {
  std::string text;
  const bool list_inside = inside(aliases, buffer);
  for (; *aliases != nullptr; ++aliases) {
    text += std::string(text.empty() ? "" : ",") + *aliases +
            (inside(*aliases, buffer) ? "" : "!");
  }
  return text + (list_inside ? "" : "!");
}

std::string name_text(const char* name, Range buffer) {
  return std::string(name) + (inside(name, buffer) ? "" : "!");
}

std::string describe(const hostent& host, Range buffer) {
  std::string text = name_text(host.h_name, buffer) + " " +
                     aliases_text(host.h_aliases, buffer) + " |";
  for (char** address = host.h_addr_list; *address != nullptr; ++address) {
    char line[INET6_ADDRSTRLEN] = "";
    inet_ntop(host.h_addrtype, *address, line, sizeof line);
    text += std::string(" ") + line + (inside(*address, buffer) ? "" : "!");
  }
  return text;
}

std::string describe(const servent& service, Range buffer) {
  return name_text(service.s_name, buffer) + " " +
         aliases_text(service.s_aliases, buffer) + " | " +
         std::to_string(ntohs(static_cast<std::uint16_t>(service.s_port))) +
         "/" + name_text(service.s_proto, buffer);
}

std::string describe(const protoent& protocol, Range buffer) {
  return name_text(protocol.p_name, buffer) + " " +
         aliases_text(protocol.p_aliases, buffer) + " | " +
         std::to_string(protocol.p_proto);
}

// One reentrant lookup into a buffer of `size` bytes (of its own, so a
// write past it is caught): its return value, and the entry described
// when one was returned in `record`.
struct Lookup {
  int code = -1;
  std::string entry;  // "" for none
  int h_error = -100;
};

template <typename Entry, typename Call>
Lookup look_up(std::size_t size, Call&& reentrant) {
  auto buffer = std::make_unique<char[]>(size == 0 ? 1 : size);
  Entry record{};
  Entry* result = &record;
  Lookup lookup;
  lookup.code =
      reentrant(&record, buffer.get(), size, &result, &lookup.h_error);
  if (result == &record) {
    lookup.entry = describe(record, {buffer.get(), buffer.get() + size});
  } else if (result != nullptr) {
    lookup.entry = "result is neither null nor the caller's record";
  }
  return lookup;
}

// Every buffer too small for the entry gives ERANGE and no result; the
// first one that is big enough holds all of it. The entry, or a failure.
template <typename Entry, typename Call>
std::string smallest_copy(Call&& reentrant) {
  for (std::size_t size = 0; size <= 1024; ++size) {
    const Lookup lookup = look_up<Entry>(size, reentrant);
    if (lookup.code == 0) {
      return lookup.entry;
    }
    if (lookup.code != ERANGE || !lookup.entry.empty()) {
      return "size " + std::to_string(size) + ": " +
             std::to_string(lookup.code) + " " + lookup.entry;
    }
  }
  return "never fits";
}

// A service or protocol call in the shape of look_up's host calls.
template <typename Call>
auto without_h_errno(Call reentrant) {
  return [reentrant](auto record, char* buf, std::size_t size, auto result,
                     int*) { return reentrant(record, buf, size, result); };
}

using host_r = int(const char*, hostent*, char*, std::size_t, hostent**, int*);
using host2_r = int(const char*, int, hostent*, char*, std::size_t, hostent**,
                    int*);
using addr_r = int(const void*, socklen_t, int, hostent*, char*, std::size_t,
                   hostent**, int*);
using serv_name_r = int(const char*, const char*, servent*, char*, std::size_t,
                        servent**);
using serv_port_r = int(int, const char*, servent*, char*, std::size_t,
                        servent**);
using proto_name_r = int(const char*, protoent*, char*, std::size_t,
                         protoent**);
using proto_number_r = int(int, protoent*, char*, std::size_t, protoent**);

TEST_F(PreloadCalls, ReentrantFormsCopyIntoTheCallersBufferOrSayERANGE) {
  const auto by_name = call<host_r>("gethostbyname_r");
  const auto by_name2 = call<host2_r>("gethostbyname2_r");
  const auto by_addr = call<addr_r>("gethostbyaddr_r");
  const auto serv_name = call<serv_name_r>("getservbyname_r");
  const auto serv_port = call<serv_port_r>("getservbyport_r");
  const auto proto_name = call<proto_name_r>("getprotobyname_r");
  const auto proto_number = call<proto_number_r>("getprotobynumber_r");
  ASSERT_TRUE(by_name && by_name2 && by_addr && serv_name && serv_port &&
              proto_name && proto_number);
  const unsigned char web[4] = {127, 0, 0, 123};
  EXPECT_EQ(smallest_copy<hostent>([&](auto... args) {
              return by_name("web.preload.test", args...);
            }),
            "web.preload.test  | 127.0.0.123");
  EXPECT_EQ(smallest_copy<hostent>([&](auto... args) {
              return by_name2("filesweb", AF_INET, args...);
            }),
            "filesweb.preload.test filesweb | 127.0.0.123");
  EXPECT_EQ(smallest_copy<hostent>([&](auto... args) {
              return by_addr(web, sizeof web, AF_INET, args...);
            }),
            "filesweb.preload.test filesweb | 127.0.0.123");
  EXPECT_EQ(smallest_copy<servent>(without_h_errno([&](auto... args) {
              return serv_name("http", "tcp", args...);
            })),
            "http www | 80/tcp");
  EXPECT_EQ(smallest_copy<servent>(without_h_errno([&](auto... args) {
              return serv_port(htons(53), nullptr, args...);
            })),
            "domain  | 53/udp");
  EXPECT_EQ(smallest_copy<protoent>(without_h_errno(
                [&](auto... args) { return proto_name("udp", args...); })),
            "udp UDP | 17");
  EXPECT_EQ(smallest_copy<protoent>(without_h_errno(
                [&](auto... args) { return proto_number(6, args...); })),
            "tcp TCP | 6");
}

TEST_F(PreloadCalls, GetnameinfoNamesAnAddressOnlyNswKnows) {
  using getnameinfo_call =
      int(const sockaddr*, socklen_t, char*, socklen_t, char*, socklen_t, int);
  const auto name_info = call<getnameinfo_call>("getnameinfo");
  ASSERT_NE(name_info, nullptr);
  sockaddr_in web{};
  web.sin_family = AF_INET;
  web.sin_port = htons(80);
  inet_pton(AF_INET, kWeb, &web.sin_addr);
  char host[NI_MAXHOST] = "";
  char service[NI_MAXSERV] = "";
  EXPECT_EQ(name_info(reinterpret_cast<const sockaddr*>(&web), sizeof web, host,
                      sizeof host, service, sizeof service, 0),
            0);
  EXPECT_STREQ(host, "filesweb.preload.test");
  EXPECT_STREQ(service, "http");
}

// Programs that name no socket type (Python's socket.getaddrinfo(host,
// 80), say) get a stream and a datagram record of each address.
TEST_F(PreloadCalls, GetaddrinfoWithoutASocketTypeGivesEveryTypeWithPorts) {
  using getaddrinfo_call =
      int(const char*, const char*, const addrinfo*, addrinfo**);
  const auto lookup = call<getaddrinfo_call>("getaddrinfo");
  const auto release = call<void(addrinfo*)>("freeaddrinfo");
  ASSERT_TRUE(lookup && release);
  const auto types = [&](const addrinfo* hints, const char* service = "80") {
    addrinfo* list = nullptr;
    std::string text =
        std::to_string(lookup("filesweb", service, hints, &list));
    for (const addrinfo* r = list; r != nullptr; r = r->ai_next) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(r->ai_addr);
      char address[INET_ADDRSTRLEN] = "";
      inet_ntop(AF_INET, &in->sin_addr, address, sizeof address);
      text += std::string(" ") + address + ":" +
              std::to_string(ntohs(in->sin_port)) + "/" +
              std::to_string(r->ai_socktype);
    }
    release(list);
    return text;
  };
  const std::string web = std::string(kWeb) + ":80/";
  addrinfo hints{};
  hints.ai_family = AF_INET;
  EXPECT_EQ(types(nullptr), "0 " + web + "1 " + web + "2");
  EXPECT_EQ(types(&hints), "0 " + web + "1 " + web + "2");
  hints.ai_protocol = IPPROTO_UDP;
  EXPECT_EQ(types(&hints), "0 " + web + "2");
  hints.ai_protocol = 0;
  hints.ai_socktype = SOCK_STREAM;
  EXPECT_EQ(types(&hints), "0 " + web + "1");
  // A named service: its stream and datagram ports, or the one type it
  // has.
  const std::string at = std::string(" ") + kWeb + ":";
  EXPECT_EQ(types(nullptr, "twin"), "0" + at + "8000/1" + at + "8001/2");
  EXPECT_EQ(types(nullptr, "http"), "0" + at + "80/1");
  EXPECT_EQ(types(nullptr, "domain"), "0" + at + "53/2");
}

TEST_F(PreloadCalls, AMissIsNoResultWithTheReasonForHosts) {
  const auto by_name = call<host_r>("gethostbyname_r");
  const auto serv_name = call<serv_name_r>("getservbyname_r");
  const auto proto_name = call<proto_name_r>("getprotobyname_r");
  ASSERT_TRUE(by_name && serv_name && proto_name);
  const Lookup host = look_up<hostent>(1024, [&](auto... args) {
    return by_name("nowhere.preload.test", args...);
  });
  EXPECT_EQ(host.code, 0);
  EXPECT_EQ(host.entry, "");
  EXPECT_EQ(host.h_error, HOST_NOT_FOUND);
  const Lookup service =
      look_up<servent>(1024, without_h_errno([&](auto... args) {
                         return serv_name("nothing", "tcp", args...);
                       }));
  EXPECT_EQ(service.code, 0);
  EXPECT_EQ(service.entry, "");
  const Lookup protocol =
      look_up<protoent>(1024, without_h_errno([&](auto... args) {
                          return proto_name("nothing", args...);
                        }));
  EXPECT_EQ(protocol.code, 0);
  EXPECT_EQ(protocol.entry, "");
}

}  // namespace
}  // namespace nsw::test
