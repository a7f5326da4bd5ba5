// getaddrinfo, freeaddrinfo and gai_strerror over the files of a temporary
// ETC: hints, services, numeric and passive addresses, hosts-file names,
// the family order, allocation failure and hostile arguments.
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <nsw/addrinfo/addrinfo.h>
#include <nsw/addrinfo/detail/alloc_hook.h>
#include "tests/addrinfo/addrinfo_test_util.h"
#include "tests/common/own_netns.h"
#include "tests/common/test_util.h"
#include "tests/switch/fake_source.h"

namespace nsw::test {
namespace {

using Records = std::vector<std::string>;

// mail has one line per family, so tests can see both the order of records and the filtering by
// family. v4only and v6only have a single address each, which makes a request for the other family
// come back empty.
constexpr char kHosts[] =
    "127.0.0.1 localhost\n"
    "192.0.2.30 mail.example mail\n"
    "2001:db8::30 mail.example mail\n"
    "10.0.0.2 v4only.example v4only\n"
    "2001:db8::40 v6only.example v6only\n";

// The protocol column matters as much as the port: smtp is on tcp alone, ntp on udp alone, domain
// on both, and echo on a protocol that is neither. The tests derive the expected socket type from
// these differences.
constexpr char kServices[] =
    "smtp 25/tcp mail\n"
    "domain 53/tcp nameserver\n"
    "domain 53/udp nameserver\n"
    "ntp 123/udp\n"
    "echo 7/ddp\n";

// ETC with the hosts and services files, asked through the files only.
class AddrinfoFiles : public ::testing::Test {
 protected:
  AddrinfoFiles() {
    lookups_.write("hosts", kHosts);
    lookups_.write("services", kServices);
    lookups_.write("irs.conf", "hosts local\nservices local\n");
    lookups_.write("resolv2", "nameserver 127.0.0.81\n");
  }
  void TearDown() override {
    nsw::addrinfo_fail_allocation(0);
    EXPECT_EQ(nsw::addrinfo_blocks_held(), 0) << "a list was not released";
  }

  LookupEnvironment lookups_;
};

// One call and the code it must return. The protocol hint is not part of a row, so resolve passes
// its default of 0.
struct CodeCase {
  const char* host;
  const char* service;
  int flags;
  int family;
  int socktype;
  int code;
};

TEST_F(AddrinfoFiles, RefusedArgumentsGiveTheirCodes) {
  const std::string long_host(2000, 'a');
  const CodeCase cases[] = {
      {nullptr, nullptr, 0, 0, SOCK_STREAM, EAI_NONAME},
      // A numeric service needs a socket type.
      {"127.0.0.1", "80", 0, 0, 0, EAI_SOCKTYPE},
      {"127.0.0.1", "70000", 0, 0, 0, EAI_SOCKTYPE},
      {"127.0.0.1", "70000", 0, 0, SOCK_STREAM, EAI_SERVICE},
      {"127.0.0.1", "65536", 0, 0, SOCK_STREAM, EAI_SERVICE},
      {"127.0.0.1", "-1", 0, 0, SOCK_DGRAM, EAI_SERVICE},
      {"127.0.0.1", "99999999999999999999", 0, 0, SOCK_DGRAM, EAI_SERVICE},
      // Without a digit the text is a name, and these names are unknown.
      {"127.0.0.1", "", 0, 0, SOCK_STREAM, EAI_SERVICE},
      {"127.0.0.1", "+", 0, 0, SOCK_STREAM, EAI_SERVICE},
      {"127.0.0.1", "80x", 0, 0, SOCK_STREAM, EAI_SERVICE},
      {"127.0.0.1", "nosuch", 0, 0, 0, EAI_SERVICE},
      {"127.0.0.1", "ntp", 0, 0, SOCK_STREAM, EAI_SERVICE},
      // Flags of the platform's that this library does not have, and
      // bits that are no flag.
      {"127.0.0.1", nullptr, AI_IDN, 0, 0, EAI_BADFLAGS},
      {"127.0.0.1", nullptr, AI_CANONIDN, 0, 0, EAI_BADFLAGS},
      {"127.0.0.1", nullptr, AI_PASSIVE | 0x800, 0, 0, EAI_BADFLAGS},
      {"127.0.0.1", nullptr, INT_MIN, 0, 0, EAI_BADFLAGS},
      {"127.0.0.1", nullptr, 0, 7, 0, EAI_FAMILY},
      {"127.0.0.1", nullptr, 0, AF_UNIX, 0, EAI_FAMILY},
      {"127.0.0.1", nullptr, 0, -1, 0, EAI_FAMILY},
      {"127.0.0.1", nullptr, 0, AF_INET, SOCK_RDM, EAI_SOCKTYPE},
      {"127.0.0.1", nullptr, 0, AF_INET6, SOCK_SEQPACKET, EAI_SOCKTYPE},
      {"127.0.0.1", nullptr, 0, AF_INET, -1, EAI_SOCKTYPE},
      {"::1", nullptr, AI_NUMERICHOST, AF_INET, 0, EAI_NONAME},
      {"localhost", nullptr, AI_NUMERICHOST, 0, 0, EAI_NONAME},
      {"", nullptr, AI_NUMERICHOST, 0, 0, EAI_NONAME},
      // The hosts file says "not found" (HOST_NOT_FOUND) for a name it
      // lacks, and for one it has only in another family.
      {"nosuch.example", nullptr, 0, 0, 0, EAI_NONAME},
      {"v4only", nullptr, 0, AF_INET6, 0, EAI_NONAME},
      {"", nullptr, 0, 0, 0, EAI_NONAME},
      {long_host.c_str(), nullptr, 0, 0, 0, EAI_NONAME},
      {long_host.c_str(), "80", 0, 0, SOCK_STREAM, EAI_NONAME},
      {"127.0.0.1", "smtp", AI_NUMERICSERV, 0, SOCK_STREAM, EAI_NONAME},
      {"127.0.0.1", "", AI_NUMERICSERV, 0, SOCK_STREAM, EAI_NONAME},
  };
  for (const CodeCase& c : cases) {
    const Outcome outcome =
        resolve(c.host, c.service, c.flags, c.family, c.socktype);
    EXPECT_EQ(outcome.code, c.code)
        << (c.host != nullptr ? std::string(c.host).substr(0, 20) : "(null)")
        << " " << (c.service != nullptr ? c.service : "(null)") << " flags "
        << c.flags << " family " << c.family << " socktype " << c.socktype;
  }
}

// Hints may carry just flags, family, socket type and protocol. The other four fields are filled
// one at a time, and each must be refused on its own with EAI_SYSTEM, the code that sends the
// caller to errno for the reason.
TEST_F(AddrinfoFiles, HintsWithResultFieldsSetAreASystemError) {
  sockaddr_in address{};
  addrinfo next{};
  char name[] = "name";
  for (int field = 0; field < 4; ++field) {
    // A new hints object for each pass keeps the field set by the previous pass from causing the
    // refusal.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    switch (field) {
      case 0:
        hints.ai_addrlen = sizeof address;
        break;
      case 1:
        hints.ai_canonname = name;
        break;
      case 2:
        hints.ai_addr = reinterpret_cast<sockaddr*>(&address);
        break;
      default:
        hints.ai_next = &next;
    }
    // Cleared so that an EINVAL left from the previous pass cannot satisfy the check below.
    errno = 0;
    EXPECT_EQ(resolve("127.0.0.1", "80", &hints).code, EAI_SYSTEM) << field;
    EXPECT_EQ(errno, EINVAL) << field;
  }
  // Bad flags are reported before the other fields.
  addrinfo hints{};
  hints.ai_flags = 0x100;
  // Both faults are present in this one call, so the code returned tells which check comes first.
  hints.ai_canonname = name;
  EXPECT_EQ(resolve("127.0.0.1", nullptr, &hints).code, EAI_BADFLAGS);
}

// One call and the list it must return, written as describe writes it. The records are compared in
// order, so a missing, extra or swapped record fails the row.
struct RecordCase {
  const char* host;
  const char* service;
  int flags;
  int family;
  int socktype;
  int protocol;
  Records records;
};

// The checks are EXPECT rather than ASSERT, so a failing row does not keep the rows after it from
// running.
void expect_records(const RecordCase& c) {
  const Outcome outcome =
      resolve(c.host, c.service, c.flags, c.family, c.socktype, c.protocol);
  EXPECT_EQ(outcome.code, 0) << (c.host ? c.host : "(null)");
  EXPECT_EQ(outcome.records, c.records) << (c.host ? c.host : "(null)");
}

TEST_F(AddrinfoFiles, NumericHostsMakeOneRecord) {
  const RecordCase cases[] = {
      {"127.0.0.1",
       "80",
       0,
       0,
       SOCK_STREAM,
       0,
       {"inet 127.0.0.1 port 80 sock 1 proto 0"}},
      // The hints' protocol is not carried into the record.
      {"127.0.0.1",
       "80",
       0,
       AF_INET,
       SOCK_STREAM,
       IPPROTO_TCP,
       {"inet 127.0.0.1 port 80 sock 1 proto 0"}},
      {"10.1.2.3",
       nullptr,
       AI_NUMERICHOST,
       AF_INET6,
       0,
       0,
       {"inet6 ::ffff:10.1.2.3 port 0 sock 0 proto 0"}},
      // inet_aton's forms count as numeric, trailing text included.
      {"127.1", nullptr, 0, 0, 0, 0, {"inet 127.0.0.1 port 0 sock 0 proto 0"}},
      {"0x7f.1",
       nullptr,
       AI_NUMERICHOST,
       AF_INET,
       0,
       0,
       {"inet 127.0.0.1 port 0 sock 0 proto 0"}},
      {"10.0.0.9 and more",
       nullptr,
       0,
       0,
       0,
       0,
       {"inet 10.0.0.9 port 0 sock 0 proto 0"}},
      {"2001:db8::1",
       "53",
       AI_NUMERICHOST,
       0,
       SOCK_DGRAM,
       0,
       {"inet6 2001:db8::1 port 53 sock 2 proto 0"}},
      {"::ffff:1.2.3.4",
       nullptr,
       0,
       AF_INET6,
       SOCK_RAW,
       0,
       {"inet6 ::ffff:1.2.3.4 port 0 sock 3 proto 0"}},
      // Any socket type goes with an unspecified family.
      {"127.0.0.1",
       nullptr,
       0,
       0,
       SOCK_RDM,
       0,
       {"inet 127.0.0.1 port 0 sock 4 proto 0"}},
      // The canonical name of a number is its text.
      {"127.1",
       nullptr,
       AI_CANONNAME,
       0,
       0,
       0,
       {"inet 127.0.0.1 port 0 sock 0 proto 0 canon 127.0.0.1"}},
      {"2001:0db8:0:0::0001",
       nullptr,
       AI_CANONNAME | AI_NUMERICHOST,
       0,
       0,
       0,
       {"inet6 2001:db8::1 port 0 sock 0 proto 0 canon 2001:db8::1"}},
      // A given family without AI_NUMERICHOST asks the host lookup, which
      // answers a literal itself.
      {"127.0.0.1",
       nullptr,
       AI_CANONNAME,
       AF_INET,
       0,
       0,
       {"inet 127.0.0.1 port 0 sock 0 proto 0 canon 127.0.0.1"}},
  };
  for (const RecordCase& c : cases) {
    expect_records(c);
  }
}

TEST_F(AddrinfoFiles, ServicesSetThePortAndTheSocketType) {
  // With no hinted type, the service's protocol chooses it: ntp is on udp, so its record says sock
  // 2. With a hint, the entry must match it, and "domain" with SOCK_DGRAM is answered from the udp
  // line. "mail" is found through the alias column of the smtp line. Numeric ports are accepted
  // from 0 to 65535, and the space before "8080" is skipped.
  const RecordCase cases[] = {
      // smtp is listed under tcp only: the records are stream records.
      {"127.0.0.1",
       "smtp",
       0,
       0,
       0,
       0,
       {"inet 127.0.0.1 port 25 sock 1 proto 0"}},
      {"127.0.0.1",
       "mail",
       0,
       0,
       0,
       0,
       {"inet 127.0.0.1 port 25 sock 1 proto 0"}},
      {"127.0.0.1",
       "domain",
       0,
       0,
       SOCK_DGRAM,
       0,
       {"inet 127.0.0.1 port 53 sock 2 proto 0"}},
      {"127.0.0.1",
       "ntp",
       0,
       0,
       0,
       0,
       {"inet 127.0.0.1 port 123 sock 2 proto 0"}},
      // A protocol other than tcp and udp leaves the socket type open.
      {"127.0.0.1",
       "echo",
       0,
       0,
       0,
       0,
       {"inet 127.0.0.1 port 7 sock 0 proto 0"}},
      {"127.0.0.1",
       "echo",
       0,
       AF_INET,
       SOCK_RAW,
       0,
       {"inet 127.0.0.1 port 7 sock 3 proto 0"}},
      {"127.0.0.1",
       "0",
       0,
       0,
       SOCK_STREAM,
       0,
       {"inet 127.0.0.1 port 0 sock 1 proto 0"}},
      {"127.0.0.1",
       "65535",
       0,
       0,
       SOCK_STREAM,
       0,
       {"inet 127.0.0.1 port 65535 sock 1 proto 0"}},
      {"127.0.0.1",
       " 8080",
       0,
       0,
       SOCK_STREAM,
       0,
       {"inet 127.0.0.1 port 8080 sock 1 proto 0"}},
  };
  for (const RecordCase& c : cases) {
    expect_records(c);
  }
}

TEST_F(AddrinfoFiles, WithoutAHostPassiveGivesTheUnspecifiedAddresses) {
  // The two kinds of answer differ in more than the address. Passive records list IPv6 first and
  // carry the hinted protocol, so IPPROTO_UDP shows as proto 17. Loopback records list IPv4 first
  // and drop it, so IPPROTO_TCP shows as proto 0. "domain" exists under tcp and udp, and without a
  // hinted type it yields one stream record. AI_CANONNAME adds nothing here because there is no
  // host to name.
  const RecordCase cases[] = {
      {nullptr,
       "53",
       AI_PASSIVE,
       0,
       SOCK_DGRAM,
       IPPROTO_UDP,
       {"inet6 :: port 53 sock 2 proto 17",
        "inet 0.0.0.0 port 53 sock 2 proto 17"}},
      {nullptr,
       "domain",
       AI_PASSIVE,
       AF_INET,
       0,
       0,
       {"inet 0.0.0.0 port 53 sock 1 proto 0"}},
      {nullptr,
       "53",
       AI_PASSIVE | AI_CANONNAME,
       AF_INET6,
       SOCK_STREAM,
       0,
       {"inet6 :: port 53 sock 1 proto 0"}},
      // Without AI_PASSIVE: the loopback addresses, IPv4 first.
      {nullptr,
       "25",
       0,
       0,
       SOCK_STREAM,
       IPPROTO_TCP,
       {"inet 127.0.0.1 port 25 sock 1 proto 0",
        "inet6 ::1 port 25 sock 1 proto 0"}},
      {nullptr,
       "smtp",
       AI_CANONNAME,
       AF_INET6,
       0,
       0,
       {"inet6 ::1 port 25 sock 1 proto 0"}},
  };
  for (const RecordCase& c : cases) {
    expect_records(c);
  }
}

TEST_F(AddrinfoFiles, NetOrderChoosesWhichFamilyComesFirst) {
  const std::string v4 = "inet 127.0.0.1 port 25 sock 1 proto 0";
  const std::string v6 = "inet6 ::1 port 25 sock 1 proto 0";
  // The value is a list of words split at colons, compared without regard to case. Empty and
  // unknown words are passed over, so "bogus:Inet6" still puts IPv6 first, and a word must match
  // whole, so "inet6x" does not count. "inet4" does count as IPv4, since "inet4:inet6" keeps IPv4
  // first. Naming one family just moves it forward: the other still follows, and a repeated word
  // does not repeat a record.
  const struct {
    std::optional<std::string> net_order;
    Records records;
  } cases[] = {
      {std::nullopt, {v4, v6}},
      {"inet6", {v6, v4}},
      {"INET6:inet", {v6, v4}},
      {"inet4:inet6", {v4, v6}},
      {"bogus:Inet6", {v6, v4}},
      {"inet6:inet6:inet", {v6, v4}},
      {"", {v4, v6}},
      {"::inet6::", {v6, v4}},
      {"inet6x:inet66", {v4, v6}},
  };
  for (const auto& c : cases) {
    // Lives for one pass, so a row's value does not reach the next row. An empty optional leaves
    // the variable unset, which is a different case from the empty string further down.
    ScopedEnv net_order("NET_ORDER", c.net_order);
    const Outcome outcome = resolve(nullptr, "25", 0, 0, SOCK_STREAM);
    // A failed call leaves the records empty and no row expects that, so this comparison covers
    // the return code too.
    EXPECT_EQ(outcome.records, c.records) << c.net_order.value_or("(unset)");
  }
}

TEST_F(AddrinfoFiles, NamesComeFromTheHostsFileInTheOrderFound) {
  // The canonical name is the first name on the matching line, so asking for the alias "mail"
  // reports mail.example. The two mail records keep the order of their lines in the file, and a
  // family hint leaves out the line of the other family.
  const RecordCase cases[] = {
      {"mail",
       "smtp",
       AI_CANONNAME,
       0,
       0,
       0,
       {"inet 192.0.2.30 port 25 sock 1 proto 0 canon mail.example",
        "inet6 2001:db8::30 port 25 sock 1 proto 0 canon mail.example"}},
      {"mail.example",
       nullptr,
       0,
       AF_INET6,
       SOCK_STREAM,
       0,
       {"inet6 2001:db8::30 port 0 sock 1 proto 0"}},
      {"mail",
       nullptr,
       0,
       AF_INET,
       0,
       0,
       {"inet 192.0.2.30 port 0 sock 0 proto 0"}},
      {"v6only",
       nullptr,
       AI_CANONNAME,
       0,
       0,
       0,
       {"inet6 2001:db8::40 port 0 sock 0 proto 0 canon v6only.example"}},
  };
  for (const RecordCase& c : cases) {
    expect_records(c);
  }
  // Set after the loop so that the rows above run with the default order. The lookup state they
  // built is still in place, so the new order has to take effect without a reset.
  ScopedEnv net_order("NET_ORDER", "inet6");
  expect_records({"mail",
                  nullptr,
                  0,
                  0,
                  SOCK_DGRAM,
                  0,
                  {"inet6 2001:db8::30 port 0 sock 2 proto 0",
                   "inet 192.0.2.30 port 0 sock 2 proto 0"}});
}

// Calls getaddrinfo directly because the text from describe would look the same whether the
// records shared one name or held two.
TEST_F(AddrinfoFiles, EveryRecordOwnsItsCanonicalName) {
  addrinfo hints{};
  hints.ai_flags = AI_CANONNAME;
  addrinfo* list = nullptr;
  ASSERT_EQ(nsw::getaddrinfo("mail", nullptr, &hints, &list), 0);
  // The checks below follow ai_next, so a list of one record has to stop the test here.
  ASSERT_NE(list->ai_next, nullptr);
  // Compares the pointers, not the text: the names must be separate blocks.
  EXPECT_NE(list->ai_canonname, list->ai_next->ai_canonname);
  EXPECT_STREQ(list->ai_next->ai_canonname, "mail.example");
  nsw::freeaddrinfo(list);
  // A null list must be accepted.
  nsw::freeaddrinfo(nullptr);
}

// With the resolver option "inet6" the host lookup answers an IPv4 query
// with mapped IPv6 addresses: hints for IPv4 still get IPv4 records only.
TEST_F(AddrinfoFiles, HintsForIPv4TurnMappedAnswersBackIntoIPv4) {
  lookups_.write("resolv2", "nameserver 127.0.0.81\noptions inet6\n");
  expect_records({"127.0.0.1",
                  "25",
                  0,
                  AF_INET,
                  SOCK_STREAM,
                  0,
                  {"inet 127.0.0.1 port 25 sock 1 proto 0"}});
  EXPECT_EQ(resolve("v6only", nullptr, 0, AF_INET, 0).code, EAI_NONAME);
}

// A source may answer an IPv4 lookup with an IPv6 entry: with hints for
// IPv4 its mapped addresses become IPv4 records, and a native IPv6 one
// none at all; without hints both stay IPv6.
TEST_F(AddrinfoFiles, HintsForIPv4DropNativeIPv6Answers) {
  FakeSources fakes;
  fakes.local().names = {"dual.example"};
  fakes.local().host_family = AF_INET6;
  fakes.local().host_addresses = {"::ffff:10.0.0.7", "2001:db8::7"};
  expect_records({"dual.example",
                  nullptr,
                  0,
                  AF_INET,
                  0,
                  0,
                  {"inet 10.0.0.7 port 0 sock 0 proto 0"}});
  expect_records({"dual.example",
                  nullptr,
                  0,
                  AF_INET6,
                  0,
                  0,
                  {"inet6 ::ffff:10.0.0.7 port 0 sock 0 proto 0",
                   "inet6 2001:db8::7 port 0 sock 0 proto 0"}});
  irs_destroy();  // no state may keep the fake source
}

// A name the hosts file lacks, when the DNS before it cannot be reached,
// is a temporary failure; a name it has is still found.
TEST_F(AddrinfoFiles, AnUnreachableDnsGivesAgainForMissingNames) {
  lookups_.write("irs.conf",
                 "hosts dns continue\nhosts local\nservices local\n");
  lookups_.write("resolv2",
                 "nameserver 127.0.0.81\noptions timeout:1 attempts:1\n");
  EXPECT_EQ(resolve("nosuch.example", nullptr, 0, 0, 0).code, EAI_AGAIN);
  expect_records({"v4only.example",
                  nullptr,
                  0,
                  AF_INET,
                  0,
                  0,
                  {"inet 10.0.0.2 port 0 sock 0 proto 0"}});
}

// What the host lookup reports for a name it cannot give decides the code:
// a name that does not exist is EAI_NONAME, one without an address of the
// family EAI_NODATA, and failures EAI_AGAIN, EAI_FAIL or, with errno,
// EAI_SYSTEM. An entry none of whose addresses fits the family asked has
// no data too.
TEST_F(AddrinfoFiles, TheLookupsOutcomeGivesThePortableCode) {
  FakeSources fakes;
  lookups_.write("irs.conf", "hosts local\n");
  const struct {
    int h_error;
    int code;
  } cases[] = {
      {HOST_NOT_FOUND, EAI_NONAME}, {NO_DATA, EAI_NODATA},
      {TRY_AGAIN, EAI_AGAIN},       {NO_RECOVERY, EAI_FAIL},
      {NETDB_INTERNAL, EAI_SYSTEM},
  };
  for (const auto& c : cases) {
    fakes.local().miss_h_errno = c.h_error;
    fakes.local().miss_errno = EMFILE;
    errno = 0;
    EXPECT_EQ(resolve("missing.example", nullptr, 0, 0, 0).code, c.code)
        << c.h_error;
    if (c.code == EAI_SYSTEM) {
      EXPECT_EQ(errno, EMFILE);
    }
  }
  fakes.local().names = {"v6.example"};
  fakes.local().host_family = AF_INET6;
  fakes.local().host_addresses = {"2001:db8::7"};
  EXPECT_EQ(resolve("v6.example", nullptr, 0, AF_INET, 0).code, EAI_NODATA);
  irs_destroy();  // no state may keep the fake source
}

// AI_V4MAPPED under AF_INET6 hints: a name without IPv6 addresses gives
// its IPv4 ones mapped; AI_ALL adds them after the IPv6 ones. Neither
// changes other families, and AI_ALL alone changes nothing.
TEST_F(AddrinfoFiles, V4MappedAndAllGiveMappedIPv4Records) {
  const RecordCase cases[] = {
      {"v4only",
       nullptr,
       AI_V4MAPPED | AI_CANONNAME,
       AF_INET6,
       0,
       0,
       {"inet6 ::ffff:10.0.0.2 port 0 sock 0 proto 0 canon v4only.example"}},
      {"mail",
       "smtp",
       AI_V4MAPPED,
       AF_INET6,
       0,
       0,
       {"inet6 2001:db8::30 port 25 sock 1 proto 0"}},
      {"mail",
       "smtp",
       AI_V4MAPPED | AI_ALL,
       AF_INET6,
       0,
       0,
       {"inet6 2001:db8::30 port 25 sock 1 proto 0",
        "inet6 ::ffff:192.0.2.30 port 25 sock 1 proto 0"}},
      {"10.1.2.3",
       nullptr,
       AI_V4MAPPED,
       AF_INET6,
       0,
       0,
       {"inet6 ::ffff:10.1.2.3 port 0 sock 0 proto 0"}},
      {"v4only",
       nullptr,
       AI_V4MAPPED | AI_ALL,
       AF_INET,
       0,
       0,
       {"inet 10.0.0.2 port 0 sock 0 proto 0"}},
      {"mail",
       "25",
       AI_V4MAPPED | AI_ALL | AI_NUMERICSERV,
       0,
       SOCK_STREAM,
       0,
       {"inet 192.0.2.30 port 25 sock 1 proto 0",
        "inet6 2001:db8::30 port 25 sock 1 proto 0"}},
  };
  for (const RecordCase& c : cases) {
    expect_records(c);
  }
  EXPECT_EQ(resolve("v4only", nullptr, AI_ALL, AF_INET6, 0).code, EAI_NONAME);
  EXPECT_EQ(resolve("nosuch", nullptr, AI_V4MAPPED, AF_INET6, 0).code,
            EAI_NONAME);
}

// AI_ADDRCONFIG asks a name only in the families that some interface that
// is up has an address of: with loopback down and bare, none (numeric
// hosts are not asked, so they stay); with 127.0.0.1 and ::1 up, both.
TEST_F(AddrinfoFiles, AddrconfigAsksTheFamiliesTheInterfacesHave) {
  const auto outcomes = in_network_namespace_of_its_own([] {
    const auto outcome = [] {
      const Outcome o = resolve("mail", nullptr, AI_ADDRCONFIG, 0, 0);
      return o.code != 0 ? std::to_string(o.code)
                         : std::to_string(o.records.size()) + " records";
    };
    std::string text = outcome();
    text +=
        " " + std::to_string(resolve("::1", nullptr, AI_ADDRCONFIG, 0, 0).code);
    text += " | " + (set_loopback_up(true) ? outcome() : "?");
    return text;
  });
  if (!outcomes) {
    GTEST_SKIP() << "no network namespace of its own can be made";
  }
  EXPECT_EQ(*outcomes, std::to_string(EAI_ADDRFAMILY) + " 0 | 2 records");
}

// Every allocation of a successful call is failed in turn: each failure is
// EAI_MEMORY with nothing kept, and the call succeeds once the failure
// falls past its last allocation.
TEST_F(AddrinfoFiles, AFailedAllocationAnywhereKeepsNothing) {
  // The records are left empty because the helper takes its expectation from a first, undisturbed
  // call. The rows cover numeric hosts, both answers without a host, and a name from the file.
  // They differ in how many blocks must be released: "127.1" makes one record with a name, 3
  // blocks, while "mail" makes two, 6 blocks.
  const RecordCase cases[] = {
      {"127.1", "smtp", AI_CANONNAME, 0, 0, 0, {}},
      {"::1", "80", AI_CANONNAME, 0, SOCK_STREAM, 0, {}},
      {nullptr, "53", AI_PASSIVE, 0, SOCK_DGRAM, 0, {}},
      {nullptr, "53", 0, 0, SOCK_DGRAM, 0, {}},
      {"mail", "25", AI_CANONNAME, 0, SOCK_STREAM, 0, {}},
  };
  for (const RecordCase& c : cases) {
    expect_each_allocation_failure_clean(c.host, c.service, c.flags, c.family,
                                         c.socktype);
  }
}

TEST(GaiStrerror, TextsAreKeyedByThePlatformCodes) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {0, "no error"},
      {EAI_ADDRFAMILY, "address family for name not supported"},
      {EAI_AGAIN, "temporary failure in name resolution"},
      {EAI_BADFLAGS, "invalid value for ai_flags"},
      {-1, "invalid value for ai_flags"},
      {EAI_FAIL, "non-recoverable failure in name resolution"},
      {EAI_FAMILY, "ai_family not supported"},
      {EAI_MEMORY, "memory allocation failure"},
      {EAI_NODATA, "no address associated with name"},
      {EAI_NONAME, "name or service is not known"},
      {EAI_SERVICE, "service not supported for ai_socktype"},
      {EAI_SOCKTYPE, "ai_socktype not supported"},
      {EAI_SYSTEM, "system error"},
      {12, "unknown error"},
      {1, "unknown error"},
      {EAI_OVERFLOW, "argument buffer overflow"},
      {INT_MIN, "unknown error"},
      {INT_MAX, "unknown error"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(nsw::gai_strerror(c.code), c.text) << c.code;
  }
}

}  // namespace
}  // namespace nsw::test
