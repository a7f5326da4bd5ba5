// lookupd: its command line, its answers (compared with the same lookups
// made from the files), its sessions and limits, and a load of many
// clients at once.

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nsw/addrtext/inet.h>
#include <nsw/resolver/resolv.h>
#include <nsw/switch/irp/irp.h>
#include <nsw/switch/irs.h>
#include <nsw/switch/netdb.h>
#include "tests/common/irp_test_client.h"
#include "tests/common/lookup_environment.h"
#include "tests/common/program_run.h"
#include "tests/common/test_util.h"

namespace nsw {
namespace {

using std::chrono::milliseconds;
using test::IrpAnswer;
using test::IrpTestClient;
using test::RunningProgram;
using test::ScopedEnv;
using test::TempDir;

// Every daemon in these tests listens on this one loopback address, so one must be stopped before
// the next is started. The stop test also spells the address out in the log text it expects.
constexpr const char* kAddress = "127.0.0.70";

// Listings are expected in the order of these lines, and `mail` has only an IPv6 address, so
// adding, moving or changing an entry changes several expected answers below.
const char kHosts[] =
    "127.0.0.1 localhost loopback\n"
    "::1 localhost6 ip6-localhost\n"
    "192.0.2.10 gateway.example gateway gw\n"
    "192.0.2.20 files.example files nas\n"
    "2001:db8::30 mail.example mail\n"
    "198.51.100.7 www.example.net www\n";
// The number of parts in a net gives its prefix length in the daemon's answers: 10.1 comes back as
// 10.1/16 and 192.0.2 as 192.0.2/24.
const char kNetworks[] =
    "loopback 127 lo\nten 10\nten-one 10.1\noffice 192.0.2\n";
const char kProtocols[] = "ip 0 IP\nicmp 1 ICMP\ntcp 6 TCP\nudp 17 UDP\n";
// `domain` stands under two protocols, udp first, which is the one expected when no protocol is
// asked for. Port 40000 lies above 32767, so it shows how a port is written that does not fit a
// signed 16-bit number.
const char kServices[] =
    "domain 53/udp nameserver\ndomain 53/tcp nameserver\n"
    "http 80/tcp www\nhigh 40000/udp\n";
// `trusted` has no members of its own and reaches them through the two other groups. An empty
// field, as in `(www,,)`, matches any value.
const char kNetgroups[] =
    "admins (gateway,alice,example) (files,bob,example)\n"
    "servers (files,,example) (www,,)\n"
    "trusted admins servers\n";
const char kLocalRules[] =
    "hosts local\nnetworks local\nprotocols local\nservices local\n"
    "netgroup local\n";

// A directory of the daemon's files.
struct DaemonFiles {
  // The files are complete once the object exists. Declare it ahead of the daemon that reads it:
  // locals are destroyed in reverse order, so the directory then outlives the process.
  DaemonFiles() {
    dir.write("hosts", kHosts);
    dir.write("networks", kNetworks);
    dir.write("protocol", kProtocols);
    dir.write("services", kServices);
    dir.write("netgroup", kNetgroups);
    dir.write("irs.conf", kLocalRules);
    dir.write("resolv2", "nameserver 127.0.0.1\n");
  }
  std::string path() const { return dir.path().string(); }
  TempDir dir;
};

// Waits until a daemon greets on `address`; false when it does not within
// five seconds.
bool greets(const char* address) {
  // Only a failed connection is tried again, 500 times with 10 ms between. The first connection
  // that succeeds decides the result: a greeting that is missing after a second, or has a code
  // other than 200, gives false at once.
  for (int i = 0; i < 500; ++i) {
    IrpTestClient client(address);
    if (client.connected()) {
      const auto greeting = client.answer(milliseconds(1000));
      return greeting && greeting->code == 200;
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
  return false;
}

// Returns only after the daemon has greeted, so callers can connect straight away. Options in
// `more` follow the fixed ones. A daemon that never greets is recorded as a failure, yet the
// object is still returned, since the fatal ASSERT macros work only in functions returning void.
std::unique_ptr<RunningProgram> start_lookupd(
    const std::string& etc, std::vector<std::string> more = {},
    const char* address = kAddress) {
  std::vector<std::string> args = {"--etc", etc, "--address", address};
  args.insert(args.end(), more.begin(), more.end());
  auto daemon = std::make_unique<RunningProgram>(NSW_LOOKUPD_PATH, args);
  EXPECT_TRUE(greets(address)) << daemon->err();
  return daemon;
}

// Under AddressSanitizer freed memory is held back for a while, so what a
// process holds tells nothing of leaks; there the leak check at the
// daemon's exit, which fails its exit status, stands in.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryTells = false;
#else
constexpr bool kMemoryTells = true;
#endif

// Resident memory from the process's status file in /proc, or -1 when the file or its line cannot
// be found. The label `VmRSS:` is six characters long, so the number is read from there on; atol
// skips the blanks and stops at the unit.
long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Waits until the daemon holds `count` descriptors; the count it holds.
int settle_descriptors(pid_t pid, int count) {
  // The daemon closes its side of a session some time after the client has gone, so the count is
  // polled for about five seconds. The last count is returned rather than a yes or no, so that a
  // failed comparison shows how many descriptors were left.
  int now = test::open_descriptor_count(pid);
  for (int i = 0; i < 500 && now != count; ++i) {
    std::this_thread::sleep_for(milliseconds(10));
    now = test::open_descriptor_count(pid);
  }
  return now;
}

// Each run must end by itself, with status 2 for a command line that is refused and 1 for a setup
// that is refused when starting. An empty expected text is found in any output, so "" leaves that
// stream unchecked.
TEST(LookupdCommandLine, OptionsAndRefusals) {
  DaemonFiles files;
  // With this rule the daemon would get its protocols over the very protocol it serves, so it has
  // to refuse to start.
  TempDir asks_itself;
  asks_itself.write("irs.conf", "hosts local\nprotocols irp\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;  // in standard output
    const char* err;  // in standard error
  } cases[] = {
      {{"--help"}, 0, "usage: lookupd [--address ADDR]", ""},
      {{"--version"}, 0, "lookupd (nsw) 0.1", ""},
      {{"--bogus"}, 2, "", "unknown option"},
      {{"--port", "0"}, 2, "", "not a port number"},
      {{"--port", "66x"}, 2, "", "not a port number"},
      {{"--address", "localhost"}, 2, "", "not an IPv4 or IPv6 address"},
      {{"--idle-timeout", "0"}, 2, "", "not a number of seconds"},
      {{"--max-sessions", "-1"}, 2, "", "not a number of sessions"},
      {{"stray"}, 2, "", "unexpected argument"},
      {{"--etc", "/nonexistent/etc"}, 1, "", "not a directory"},
      {{"--etc", asks_itself.path().string(), "--address", kAddress},
       1,
       "",
       "irs.conf names the irp source"},
      {{"--etc", files.path(), "--max-sessions", "5000"},
       1,
       "",
       "--max-sessions 5000 needs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const test::ProgramRun run = test::run_program(NSW_LOOKUPD_PATH, c.args);
    EXPECT_EQ(run.exit_status, c.status);
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  }
}

// Each signal gets a daemon of its own, started on the address the previous one has just released.
TEST(LookupdCommandLine, StopsCleanlyOnTermAndInt) {
  DaemonFiles files;
  for (int signal : {SIGTERM, SIGINT}) {
    auto daemon = start_lookupd(files.path());
    IrpTestClient idle(kAddress);  // a session open when it stops
    // Reading the greeting first proves that the session is open on the daemon's side before the
    // signal is sent.
    ASSERT_TRUE(idle.answer());
    EXPECT_EQ(daemon->stop(signal), 0) << daemon->err();
    EXPECT_TRUE(idle.closed_within(milliseconds(1000)));
    EXPECT_NE(daemon->err().find("listening on 127.0.0.70 port 6660"),
              std::string::npos);
  }
}

// ---------------------------------------------------------------------------
// The same lookups through the daemon and from the files.

std::string join(char** list) {
  // A null list and an empty one both give an empty string; `gateway` and `gw` give "gateway,gw".
  std::string out;
  for (; list != nullptr && *list != nullptr; ++list) {
    out += std::string(out.empty() ? "" : ",") + *list;
  }
  return out;
}

// The text is a copy, which matters because the lookup functions may reuse their result storage on
// the next call. The address family picks the form of each address, and the buffer is large enough
// for the longer IPv6 form. "none" for a null entry is also what `listing` takes as the end.
std::string show(const hostent* e) {
  if (e == nullptr) return "none";
  std::string out = std::string(e->h_name) + " [" + join(e->h_aliases) + "] " +
                    std::to_string(e->h_addrtype);
  for (char** a = e->h_addr_list; *a != nullptr; ++a) {
    char text[INET6_ADDRSTRLEN];
    out += std::string(" ") + inet_ntop(e->h_addrtype, *a, text, sizeof text);
  }
  return out;
}

// The net is printed as a plain decimal number, so 0x0a01 (10.1) would read 2561.
std::string show(const netent* e) {
  if (e == nullptr) return "none";
  return std::string(e->n_name) + " [" + join(e->n_aliases) + "] " +
         std::to_string(e->n_addrtype) + " " + std::to_string(e->n_net);
}

std::string show(const protoent* e) {
  if (e == nullptr) return "none";
  return std::string(e->p_name) + " [" + join(e->p_aliases) + "] " +
         std::to_string(e->p_proto);
}

// `s_port` holds the port in network byte order inside an int; it is cut to 16 bits and swapped,
// so a port stored as htons(80) reads 80 on any machine.
std::string show(const servent* e) {
  if (e == nullptr) return "none";
  return std::string(e->s_name) + " [" + join(e->s_aliases) + "] " +
         std::to_string(ntohs(static_cast<std::uint16_t>(e->s_port))) + "/" +
         e->s_proto;
}

// Joins entries until `next` gives "none". The bound of 100 entries, far more than the test files
// hold, keeps an enumeration that never ends from hanging the test.
template <typename Next>
std::string listing(Next next) {
  std::string out;
  for (int i = 0; i < 100; ++i) {
    const std::string entry = next();
    if (entry == "none") break;
    out += entry + "; ";
  }
  return out;
}

// The calls share one lookup state, so their order is part of the test. The elements of a braced
// list are evaluated from left to right, which makes the order the same for the files and for the
// daemon.
std::vector<std::string> host_lookups() {
  in_addr files{};
  nsw::inet_pton(AF_INET, "192.0.2.20", &files);
  in6_addr mail{};
  nsw::inet_pton(AF_INET6, "2001:db8::30", &mail);
  int error = 0;
  // Unlike gethostbyname, this function hands the caller an entry to free. It is turned into text
  // first and freed only when there is one, since `nosuch`-like failures give null.
  hostent* node = getipnodebyname("files", AF_INET, 0, &error);
  const std::string by_node = show(node);
  if (node != nullptr) freehostent(node);
  node = nsw::getipnodebyaddr(&mail, sizeof mail, AF_INET6, &error);
  const std::string by_node_address = show(node);
  if (node != nullptr) freehostent(node);
  std::vector<std::string> out = {
      show(gethostbyname("gateway")),
      show(gethostbyname("gw")),
      show(gethostbyname("mail")),
      show(gethostbyname2("mail", AF_INET6)),
      show(gethostbyname2("mail.example", AF_INET6)),
      show(gethostbyname("nosuch")),
      show(nsw::gethostbyaddr(&files, 4, AF_INET)),
      show(nsw::gethostbyaddr(&mail, 16, AF_INET6)),
      by_node,
      by_node_address,
  };
  // Rewinds first, because the lookups above may have left the listing anywhere.
  sethostent(0);
  out.push_back(listing([] { return show(gethostent()); }));
  // (A lookup by name moves a listing of the files, not one of the
  // daemon, whose sessions list on maps of their own: each listing starts
  // afresh here.)
  sethostent(1);
  // The same name is asked twice in a row with the map held open, so that a lookup which depends
  // on where the previous one stopped would show up as a different second answer.
  out.push_back(show(gethostbyname("www")));
  out.push_back(show(gethostbyname("www")));
  sethostent(1);
  out.push_back(listing([] { return show(gethostent()); }));
  endhostent();
  sethostent(0);
  return out;
}

// Covers names, aliases, numbers and failures of the three other maps. Nets are passed in host
// order with the last part lowest, so 0x0a01 is 10.1, while ports are passed in network order. A
// null protocol accepts any.
std::vector<std::string> other_lookups() {
  std::vector<std::string> out = {
      show(getnetbyname("ten-one")),
      show(getnetbyname("lo")),
      show(getnetbyname("nosuch")),
      show(getnetbyaddr(0x0a01, AF_INET)),
      show(getnetbyaddr(127, AF_INET)),
      show(getprotobyname("udp")),
      show(getprotobyname("ICMP")),
      show(getprotobynumber(6)),
      show(getprotobynumber(99)),
      show(getservbyname("domain", "udp")),
      show(getservbyname("domain", nullptr)),
      show(getservbyname("www", "tcp")),
      show(getservbyname("nosuch", "tcp")),
      show(getservbyport(htons(80), "tcp")),
      show(getservbyport(htons(40000), nullptr)),
  };
  // Each listing is preceded by its own rewind, so the lookups above cannot decide where it
  // starts.
  setnetent(0);
  out.push_back(listing([] { return show(getnetent()); }));
  setprotoent(1);
  out.push_back(listing([] { return show(getprotoent()); }));
  endprotoent();
  setservent(0);
  out.push_back(listing([] { return show(getservent()); }));
  endservent();
  return out;
}

// Lists `trusted` through its nested groups, then asks four membership questions. The order of the
// members is kept in the result, so the daemon has to pass them on in the same order as the files
// give them.
std::vector<std::string> netgroup_lookups() {
  std::vector<std::string> out;
  setnetgrent("trusted");
  const char* host;
  const char* user;
  const char* domain;
  while (getnetgrent(&host, &user, &domain) == 1) {
    // A null field stands for "any value" and is written as "-", which also keeps a null pointer
    // out of std::string.
    auto part = [](const char* p) { return p ? std::string(p) : "-"; };
    out.push_back(part(host) + "," + part(user) + "," + part(domain));
  }
  endnetgrent();
  // By the netgroup file these four answers are 1, 0, 1 and 0: a member found through a nested
  // group, a host that is not in the group, a triple with open fields that accepts any user and
  // domain, and an unknown group. A null argument is not compared.
  out.push_back(
      std::to_string(innetgr("trusted", "gateway", "alice", "example")));
  out.push_back(std::to_string(innetgr("admins", "www", nullptr, nullptr)));
  out.push_back(std::to_string(innetgr("servers", "www", "anyone", "any")));
  out.push_back(std::to_string(innetgr("nosuch", "www", nullptr, nullptr)));
  return out;
}

// Every lookup of every front end, in a fresh lookup state over `etc`.
std::vector<std::string> every_lookup(const std::string& etc) {
  // The variable has to be set before the reset, so that the new state is built from `etc`. The
  // reset at the end drops that state again, so nothing read from this directory reaches the next
  // caller.
  ScopedEnv etc_env("ETC", etc);
  test::LookupEnvironment::reset();
  std::vector<std::string> out = host_lookups();
  // The parts are appended in this fixed order, so the same index means the same lookup in both
  // result lists.
  for (const std::vector<std::string>& part :
       {other_lookups(), netgroup_lookups()}) {
    out.insert(out.end(), part.begin(), part.end());
  }
  test::LookupEnvironment::reset();
  return out;
}

TEST(LookupdAnswers, ThroughTheDaemonAsFromTheFiles) {
  DaemonFiles files;
  // The client's directory holds rules but no maps. Each map is sent to the irp source, so an
  // entry found in the second run must have come from the daemon.
  TempDir client;
  client.write("irs.conf",
               "hosts irp\nnetworks irp\nprotocols irp\nservices irp\n"
               "netgroup irp\n");
  client.write("resolv2", "nameserver 127.0.0.1\n");
  // Both runs reset the lookup state, so the resolver state in use before them is kept and put
  // back afterwards.
  const res_state saved = _res;
  // This run comes before the daemon is started, so its answers can only come from the files.
  const std::vector<std::string> from_files = every_lookup(files.path());
  auto daemon = start_lookupd(files.path());
  std::vector<std::string> through_daemon;
  {
    // Set only for the second run; the block ends it before the results are compared.
    ScopedEnv server("IRPDSERVER", kAddress);
    through_daemon = every_lookup(client.path().string());
  }
  _res = saved;
  EXPECT_EQ(through_daemon, from_files);
  // Two runs that both found nothing would also be equal. The first element is the lookup of
  // `gateway`, which has to give a real entry.
  EXPECT_NE(from_files[0].find("gateway.example"), std::string::npos);
  EXPECT_EQ(daemon->stop(SIGTERM), 0);
}

TEST(LookupdAnswers, CodesOfEveryCommand) {
  DaemonFiles files;
  // The first added host has a name of 1104 characters, too long for an answer body of 1022. The
  // entry after it shows whether a listing goes on beyond the one it cannot send.
  files.dir.write("hosts", std::string(kHosts) + "192.0.2.99 long" +
                               std::string(1100, 'a') + "\n" +
                               "192.0.2.98 last\n");
  auto daemon = start_lookupd(files.path());
  IrpTestClient client(kAddress);
  // The greeting has to be read first, or it would be taken as the answer to the first command.
  ASSERT_TRUE(client.answer());
  // All commands run in this order on one session, and some depend on earlier ones: `setnetgrent
  // servers` must precede the three `getnetgrent` lines, which give the members in reverse file
  // order and then the end. Port 40000 is expected as a signed 16-bit number, 40000 - 65536 =
  // -25536. Unknown commands get 500, including a known one in capitals; known commands with
  // unusable arguments get 501.
  struct Case {
    std::string command;
    int code;
    std::string body;
  } cases[] = {
      {"gethostbyname2 gw AF_INET", 211,
       "gateway.example@gateway,gw@AF_INET@4@192.0.2.10@\n"},
      {"gethostbyname2 mail AF_INET6", 211,
       "mail.example@mail@AF_INET6@16@2001:db8::30@\n"},
      {"gethostbyname2 nosuch AF_INET", 210, ""},
      {"gethostbyaddr 192.0.2.20 AF_INET", 211,
       "files.example@files,nas@AF_INET@4@192.0.2.20@\n"},
      {"gethostbyaddr 192.0.2.99 AF_INET", 503, ""},
      {"getnetbyname ten-one", 221, "ten-one::AF_INET:10.1/16:\n"},
      {"getnetbyaddr 192.0.2 AF_INET", 221, "office::AF_INET:192.0.2/24:\n"},
      {"getnetbyname nosuch", 220, ""},
      {"getprotobyname TCP", 261, "tcp:TCP:6:\n"},
      {"getprotobynumber 17", 261, "udp:UDP:17:\n"},
      {"getprotobynumber 99", 260, ""},
      {"getservbyname domain tcp", 251, "domain:nameserver:53:tcp:\n"},
      {"getservbyname domain", 251, "domain:nameserver:53:udp:\n"},
      {"getservbyport 40000", 251, "high::-25536:udp:\n"},
      {"getservbyport 80 udp", 250, ""},
      {"setnetgrent servers", 275, ""},
      {"getnetgrent", 271, "(www,,)\n"},
      {"getnetgrent", 271, "(files,,example)\n"},
      {"getnetgrent", 270, ""},
      {"innetgr admins (files,bob,example)", 273, ""},
      {"innetgr admins (files,alice,example)", 274, ""},
      {"sethostent", 212, ""},
      {"setnetent", 222, ""},
      {"setprotoent", 262, ""},
      {"setservent", 252, ""},
      {"bogus", 500, ""},
      {"", 500, ""},
      {"GETHOSTENT", 500, ""},
      {"gethostent extra", 501, ""},
      {"gethostbyname2 gw", 501, ""},
      {"gethostbyname2 gw AF_UNIX", 501, ""},
      {"gethostbyname2 g\x01w AF_INET", 501, ""},
      {"gethostbyaddr 1.2.3 AF_INET", 501, ""},
      {"getnetbyaddr 10 AF_INET6", 501, ""},
      {"getprotobynumber six", 501, ""},
      {"getservbyport 70000 tcp", 501, ""},
      {"innetgr admins files,bob,example", 501, ""},
  };
  for (const Case& c : cases) {
    // Only the start of the command labels a failure, so a long one does not flood the output.
    SCOPED_TRACE(c.command.substr(0, 60));
    std::optional<IrpAnswer> answer = client.ask(c.command);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->code, c.code) << answer->line;
    EXPECT_EQ(answer->body, c.body);
    EXPECT_LE(answer->body.size(), 1022u);
  }
  // The listing passes over the entry it cannot send.
  client.ask("sethostent");
  // Collects the name before the first `@` of each entry. The loop ends at the first code other
  // than 211, so an error sent in place of the long entry would leave `last` out.
  std::string names;
  for (std::optional<IrpAnswer> a;
       (a = client.ask("gethostent")) && a->code == 211;) {
    names += a->body.substr(0, a->body.find('@')) + " ";
  }
  EXPECT_EQ(names,
            "localhost localhost6 gateway.example files.example mail.example "
            "www.example.net last ");
  // A command longer than a client may send ends the session.
  ASSERT_TRUE(client.send(std::string(2000, 'x')));
  // Takes whatever arrives before the connection closes, so the comparison also proves that
  // nothing but the one refusal was sent.
  std::string seen;
  EXPECT_TRUE(client.closed_within(milliseconds(2000), &seen));
  EXPECT_EQ(seen, "502 Command too long\r\n");
  EXPECT_EQ(daemon->stop(SIGTERM), 0);
}

// Each session lists on its own; one session may list several maps at once.
TEST(LookupdAnswers, ListingsBelongToTheirSession) {
  DaemonFiles files;
  auto daemon = start_lookupd(files.path());
  IrpTestClient a(kAddress);
  IrpTestClient b(kAddress);
  ASSERT_TRUE(a.answer() && b.answer());
  // Host answers separate their fields with `@` and the other maps with `:`, so the name ends at
  // whichever comes first. A missing answer and an empty body both read "end".
  auto name = [](IrpTestClient& c, const char* command) {
    const std::optional<IrpAnswer> got = c.ask(command);
    if (!got || got->body.empty()) return std::string("end");
    return got->body.substr(0, got->body.find_first_of(":@"));
  };
  // No rewind is sent: a new session starts at the first entry. Each pass adds four names, two
  // from the separate host listings of `a` and `b` and two from other maps of `a`. Protocols and
  // services have four entries each, so the fifth pass reads "end" for them, while the six hosts
  // are not used up.
  std::vector<std::string> seen;
  for (int i = 0; i < 5; ++i) {
    seen.push_back(name(a, "gethostent"));
    seen.push_back(name(b, "gethostent"));
    seen.push_back(name(a, "getprotoent"));
    seen.push_back(name(a, "getservent"));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "localhost",       "localhost",       "ip",   "domain",
                      "localhost6",      "localhost6",      "icmp", "domain",
                      "gateway.example", "gateway.example", "tcp",  "http",
                      "files.example",   "files.example",   "udp",  "high",
                      "mail.example",    "mail.example",    "end",  "end"}));
  EXPECT_EQ(daemon->stop(SIGTERM), 0);
}

TEST(LookupdSessions, IdleSessionsCloseQuietlyAndTheLimitRefuses) {
  DaemonFiles files;
  // A timeout of one second keeps the waits below short, and a limit of two is filled by `idle`
  // and `busy`.
  auto daemon = start_lookupd(files.path(),
                              {"--idle-timeout", "1", "--max-sessions", "2"});
  IrpTestClient idle(kAddress);
  IrpTestClient busy(kAddress);
  ASSERT_TRUE(idle.answer() && busy.answer());
  IrpTestClient third(kAddress);
  // The refusal takes the place of the greeting, so it is the first thing a surplus client reads.
  const std::optional<IrpAnswer> refused = third.answer();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->line, "400 Too many sessions");
  EXPECT_TRUE(third.closed_within(milliseconds(1000)));
  // The busy session asks every 0.3 s and stays; the idle one is closed
  // after a second without a word.
  for (int i = 0; i < 6; ++i) {
    // Six waits of 0.3 s make 1.8 s, well beyond the timeout, while no single gap between the
    // commands comes near it.
    std::this_thread::sleep_for(milliseconds(300));
    ASSERT_TRUE(busy.ask("getprotobyname tcp"));
  }
  std::string seen;
  // The timeout has already passed, so a short wait is enough. The empty text means that the
  // session ended without any message.
  EXPECT_TRUE(idle.closed_within(milliseconds(100), &seen));
  EXPECT_EQ(seen, "");
  // The client library opens a new connection for its next lookup.
  ScopedEnv server("IRPDSERVER", kAddress);
  auto acc = irs_irp_acc("");
  auto pr = acc->pr_map();
  // This first lookup opens the library's connection, which takes the place the idle session has
  // left.
  ASSERT_NE(pr->byname("tcp"), nullptr);
  // Longer than the idle timeout, so the daemon drops the library's connection between the two
  // lookups and the second one meets a closed session.
  std::this_thread::sleep_for(milliseconds(1500));
  const protoent* udp = pr->byname("udp");
  ASSERT_NE(udp, nullptr);
  EXPECT_EQ(udp->p_proto, 17);
  EXPECT_EQ(daemon->stop(SIGTERM), 0);
}

// ---------------------------------------------------------------------------
// Load: 200 clients at once, with every answer checked, beside clients that
// misbehave, in two rounds. The suite runs rounds of a second;
// NSW_LOOKUPD_LOAD_SECONDS sets a longer round (30 for the full load).

int load_seconds() {
  // An unset variable, text that is not a number, zero and a negative value all give one second.
  const char* text = std::getenv("NSW_LOOKUPD_LOAD_SECONDS");
  const int seconds = text != nullptr ? std::atoi(text) : 0;
  return seconds > 0 ? seconds : 1;
}

// The position of a command is also the position of its expected answer, and the load test checks
// the first one by its text, so keep `gateway` in front. The list is built once and then only
// read, which lets all the client threads share it.
const std::vector<std::string>& load_commands() {
  static const std::vector<std::string> commands = {
      "gethostbyname2 gateway AF_INET",
      "gethostbyname2 mail AF_INET6",
      "gethostbyname2 nosuch AF_INET",
      "gethostbyaddr 192.0.2.20 AF_INET",
      "getnetbyname office",
      "getnetbyaddr 10.1 AF_INET",
      "getprotobyname udp",
      "getprotobynumber 6",
      "getservbyname domain tcp",
      "getservbyport 80 tcp",
      "innetgr trusted (www,,)",
      "innetgr admins (www,,)",
  };
  return commands;
}

// Puts the status line and the body together, so one comparison covers both. A lost answer becomes
// a text that no real answer equals.
std::string text_of(const std::optional<IrpAnswer>& answer) {
  return answer ? answer->line + "\n" + answer->body : "(no answer)";
}

// Shared by all client threads of a round, hence atomic.
struct LoadCounters {
  std::atomic<long> answers{0};
  std::atomic<long> wrong{0};
};

// One client: lookups in a random order and, now and then, a whole
// listing, until `end`.
void load_client(int seed, std::chrono::steady_clock::time_point end,
                 const std::vector<std::string>& expected,
                 const std::string& listing_expected, LoadCounters& counters) {
  IrpTestClient client(kAddress);
  // A client that cannot get in counts as one wrong answer, which is enough to fail the round.
  if (!client.connected() || !client.answer()) {
    ++counters.wrong;
    return;
  }
  // Seeded with the client's number, so each client picks the same sequence in every run; only how
  // far it gets depends on time.
  std::mt19937 random(static_cast<unsigned>(seed));
  const std::vector<std::string>& commands = load_commands();
  while (std::chrono::steady_clock::now() < end) {
    // One more value than there are commands: with 12 commands, 0 to 11 pick a command and 12
    // picks the listing.
    const std::size_t pick = random() % (commands.size() + 1);
    std::string got;
    std::string want;
    if (pick == commands.size()) {
      // The rewind makes the listing independent of what this session did before. Four entries and
      // the end answer make five reads, the same steps that built `listing_expected`; change both
      // together.
      got = text_of(client.ask("setprotoent"));
      for (int i = 0; i < 5; ++i) got += text_of(client.ask("getprotoent"));
      want = listing_expected;
    } else {
      got = text_of(client.ask(commands[pick]));
      want = expected[pick];
    }
    // A whole listing counts as one answer.
    ++counters.answers;
    if (got != want) ++counters.wrong;
  }
}

// Sends bytes without a line end for as long as the daemon takes them; the
// daemon ends the session soon.
void endless_line(std::atomic<bool>& cut_off) {
  // The loop gives up after 4096 chunks of 512 bytes, 2 MiB in all, so a daemon that took
  // everything could not hold the test forever. A failed send means the session was cut off;
  // otherwise the close has to follow within three seconds.
  IrpTestClient client(kAddress);
  const std::string chunk(512, 'x');
  int sent = 0;
  while (sent < 4096 && client.send(chunk)) ++sent;
  cut_off = sent < 4096 || client.closed_within(milliseconds(3000));
}

// Sends commands and never reads the answers, until the daemon stops
// taking them.
void never_reads(std::chrono::steady_clock::time_point end) {
  IrpTestClient client(kAddress);
  std::string commands;
  // One batch is 100 commands of 26 bytes, 2600 bytes. A send may take only part of it and break a
  // command in two, which does no harm here because no answer is looked at.
  for (int i = 0; i < 100; ++i) commands += "getservbyname domain tcp\r\n";
  while (std::chrono::steady_clock::now() < end) {
    // MSG_DONTWAIT returns at once when the buffers are full, so the loop still notices `end`.
    // MSG_NOSIGNAL keeps a closed session from raising SIGPIPE, which would kill the whole test
    // program. Either failure just leads to a short pause and another try.
    if (send(client.fd(), commands.data(), commands.size(),
             MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
      std::this_thread::sleep_for(milliseconds(20));
    }
  }
}

// Every second client leaves without reading its greeting, so the daemon also meets peers that
// vanish at the very start. Only connections that were made are counted.
void connects_and_disconnects(int count, std::atomic<int>& done) {
  for (int i = 0; i < count; ++i) {
    IrpTestClient client(kAddress);
    if (!client.connected()) continue;
    if (i % 2 == 0) client.answer();
    ++done;
  }
}

// One round of the load, checked.
void run_load(int clients, std::chrono::milliseconds length,
              const std::vector<std::string>& expected,
              const std::string& listing_expected) {
  // The threads get references to these locals and to the expected texts, so all of them must be
  // joined before the function returns.
  LoadCounters counters;
  std::atomic<bool> cut_off{false};
  std::atomic<int> reconnects{0};
  // One deadline for all, fixed before the first thread starts. The endless line and the
  // reconnects do not watch it and may make the round last longer.
  const auto end = std::chrono::steady_clock::now() + length;
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back(load_client, i, end, std::cref(expected),
                         std::cref(listing_expected), std::ref(counters));
  }
  threads.emplace_back(endless_line, std::ref(cut_off));
  threads.emplace_back(never_reads, end);
  threads.emplace_back(connects_and_disconnects, 1000, std::ref(reconnects));
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counters.wrong.load(), 0);
  // Guards against a round that passes because hardly anything was asked: on average each client
  // must have had more than one answer.
  EXPECT_GT(counters.answers.load(), clients);
  EXPECT_TRUE(cut_off.load());
  EXPECT_EQ(reconnects.load(), 1000);
}

TEST(LookupdLoad, ManyClientsAtOnceWithMisbehavingOnes) {
  DaemonFiles files;
  // Leaves room above the 200 clients and the three misbehaving threads, so that sessions still
  // being closed do not cause a refusal.
  auto daemon = start_lookupd(files.path(), {"--max-sessions", "256"});
  const pid_t pid = daemon->pid();
  std::vector<std::string> expected;
  std::string listing_expected;
  {
    // The reference answers are taken one at a time while no other client is active. The block
    // ends this session before the descriptors are counted.
    IrpTestClient reference(kAddress);
    ASSERT_TRUE(reference.answer());
    for (const std::string& command : load_commands()) {
      expected.push_back(text_of(reference.ask(command)));
    }
    listing_expected = text_of(reference.ask("setprotoent"));
    for (int i = 0; i < 5; ++i) {
      listing_expected += text_of(reference.ask("getprotoent"));
    }
  }
  // The reference comes from the daemon itself, so one answer is checked against fixed text;
  // otherwise a daemon that was wrong in the same way each time would pass.
  EXPECT_EQ(expected[0],
            "211 Found\ngateway.example@gateway,gw@AF_INET@4@192.0.2.10@\n");
  // What the daemon holds without sessions, its shared files open.
  std::this_thread::sleep_for(milliseconds(200));
  // Counted after the lookups have opened the shared files and after a pause for the reference
  // session to close, so anything above it later belongs to sessions that were not released.
  const int baseline = test::open_descriptor_count(pid);

  const milliseconds round(load_seconds() * 1000);
  run_load(200, round, expected, listing_expected);
  EXPECT_EQ(settle_descriptors(pid, baseline), baseline);
  // Measured after a full round rather than at the start, so that memory taken on first use is not
  // mistaken for growth. The second round may then add less than 4096 KiB, that is 4 MiB.
  const long after_first = resident_kib(pid);
  run_load(200, round, expected, listing_expected);
  EXPECT_EQ(settle_descriptors(pid, baseline), baseline);
  const long after_second = resident_kib(pid);
  // The second round holds no more memory than the first did.
  if (kMemoryTells) {
    EXPECT_LT(after_second - after_first, 4096)
        << after_first << " KiB, then " << after_second << " KiB";
  }
  EXPECT_EQ(daemon->stop(SIGTERM), 0);
}

}  // namespace
}  // namespace nsw
