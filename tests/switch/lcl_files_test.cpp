// The networks, protocols and services maps of the database files.

#include <arpa/inet.h>
#include <netdb.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nsw/resolver/resolv.h>
#include <nsw/switch/files/detail/irs_lcl.h>
#include <nsw/switch/files/detail/lcl_sv.h>
#include <nsw/switch/files/lcl_acc.h>
#include "tests/common/open_counter.h"
#include "tests/common/test_util.h"

namespace nsw {
namespace {

using test::OpenCounter;
using test::ScopedEnv;
using test::TempDir;
using Words = std::vector<std::string>;

// Overrides nothing; it is there because the map factories take an accessor.
class NoSource final : public irs_acc {};

// Copies a null-terminated list into strings, so the result can still be compared after the map
// has moved on to another entry. A null list gives no words.
Words words(char** list) {
  Words out;
  for (; list != nullptr && *list != nullptr; ++list) {
    out.emplace_back(*list);
  }
  return out;
}

// Gives " a0 a1 ... a39". The leading blank lets it be appended directly to a number, and forty is
// more than the 34 aliases the maps keep.
std::string forty_aliases() {
  std::string text;
  for (int i = 0; i < 40; ++i) {
    text += " a" + std::to_string(i);
  }
  return text;
}

// The expected counterpart of forty_aliases: a count of 34 gives a0 to a33.
Words first_aliases(std::size_t count) {
  Words out;
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back("a" + std::to_string(i));
  }
  return out;
}

// Every map reads its file under ETC, set to a directory of the test's own.
class DbFiles : public ::testing::Test {
 protected:
  // Must stay declared before etc_, whose initialiser reads its path. Members are destroyed in
  // reverse, so the directory also outlives the variable that points to it.
  TempDir dir_;
  ScopedEnv etc_{"ETC", dir_.path().string()};
  NoSource acc_;
};

// --- networks ---

struct NetworkRow {
  std::string name;
  std::string address;  // inet_ntop of the four bytes
  // Length of the network part: 8 for "127", 24 for "192.168.1", or the number after a slash.
  int bits;
  Words aliases;
};

// Reads from the map's current position to its end, so a fresh map gives the whole file.
std::vector<NetworkRow> all_networks(irs_nw& map) {
  std::vector<NetworkRow> rows;
  while (nwent* entry = map.next()) {
    EXPECT_EQ(entry->n_addrtype, AF_INET);
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, entry->n_addr, text, sizeof text);
    rows.push_back(
        {entry->n_name, text, entry->n_length, words(entry->n_aliases)});
  }
  return rows;
}

TEST_F(DbFiles, NetworksLinesAndTheNumbersTheyRefuse) {
  dir_.write("networks",
             "# comment line\n"
             "loopback 127 lo # a comment\n"
             "office\t192.168.1\r\n"
             "wide 192.168.16/20" +
                 forty_aliases() +
                 "\n"
                 "lonely\n"
                 "bad-300 300.1\n"
                 "bad-octet 10.256\n"
                 "bad-long 1.2.3.4.5\n"
                 "bad-bits 10/33\n"
                 "bad-hex 0x\n"
                 "bad-word xyz\n"
                 "empty-number \n"
                 "hex 0x0A01\n"
                 "after 10\n");
  auto map = irs_lcl_nw(acc_);
  ASSERT_NE(map, nullptr);
  const std::vector<NetworkRow> rows = all_networks(*map);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].name, "loopback");
  EXPECT_EQ(rows[0].address, "127.0.0.0");
  EXPECT_EQ(rows[0].bits, 8);
  EXPECT_EQ(rows[0].aliases, Words{"lo"});
  EXPECT_EQ(rows[1].name, "office");
  EXPECT_EQ(rows[1].address, "192.168.1.0");
  EXPECT_EQ(rows[1].bits, 24);
  EXPECT_EQ(rows[2].address, "192.168.16.0");
  EXPECT_EQ(rows[2].bits, 20);
  // Aliases a34 to a39 are dropped, while the entry itself is kept.
  EXPECT_EQ(rows[2].aliases, first_aliases(34));
  EXPECT_EQ(rows[3].name, "hex");
  EXPECT_EQ(rows[3].address, "10.1.0.0");
  EXPECT_EQ(rows[3].bits, 16);
  EXPECT_EQ(rows[4].name, "after");
}

TEST_F(DbFiles, NetworksByNameAndByAddressReportThroughHErrno) {
  dir_.write("networks", "loopback 127 lo\nprivate-a 10 ten\n");
  auto map = irs_lcl_nw(acc_);
  ASSERT_NE(map, nullptr);
  // Neither the case nor the trailing dot of the query counts against a match.
  nwent* entry = map->byname("LOOPBACK.", AF_INET);
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->n_name, "loopback");
  EXPECT_EQ(h_errno, NETDB_SUCCESS);
  // Found through the alias "ten" of private-a.
  ASSERT_NE(map->byname("Ten", AF_INET), nullptr);
  // The name exists, but for another family, which is reported as an ordinary miss.
  EXPECT_EQ(map->byname("loopback", AF_INET6), nullptr);
  EXPECT_EQ(h_errno, HOST_NOT_FOUND);

  const unsigned char ten[4] = {10, 0, 0, 0};
  // The length is in bits and must equal the entry's own: "10" is stored with 8, so the same
  // address asked for with 16 finds nothing.
  entry = map->byaddr(ten, 8, AF_INET);
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->n_name, "private-a");
  EXPECT_EQ(map->byaddr(ten, 16, AF_INET), nullptr);
  EXPECT_EQ(h_errno, HOST_NOT_FOUND);
  const unsigned char ten_five[4] = {10, 5, 0, 0};
  EXPECT_NE(map->byaddr(ten_five, 8, AF_INET), nullptr);  // first 8 bits
}

TEST_F(DbFiles, MissingNetworksFile) {
  // The map is made even though there is no file; the absence shows up in the calls on it.
  auto map = irs_lcl_nw(acc_);
  ASSERT_NE(map, nullptr);
  // Enumeration reports the missing file as an internal error, while a lookup by name reports a
  // plain miss. Callers that read h_errno can tell the two apart.
  EXPECT_EQ(map->next(), nullptr);
  EXPECT_EQ(h_errno, NETDB_INTERNAL);
  EXPECT_EQ(map->byname("loopback", AF_INET), nullptr);
  EXPECT_EQ(h_errno, HOST_NOT_FOUND);
}

TEST_F(DbFiles, NetworksLongLineReadWhole) {
  // Networks lines are not cut at the width that limits services lines: all 20000 characters must
  // come back, and the line after must still be read as its own entry.
  const std::string alias(20000, 'n');
  dir_.write("networks", "long 10 " + alias + "\nshort 11\n");
  auto map = irs_lcl_nw(acc_);
  ASSERT_NE(map, nullptr);
  const std::vector<NetworkRow> rows = all_networks(*map);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].aliases, Words{alias});
  EXPECT_EQ(rows[1].name, "short");
}

// --- protocols ---

TEST_F(DbFiles, ProtocolLinesAndNumbers) {
  // The file is called "protocol", without a final s. Unlike a networks line, a line with a bad
  // number is kept; "lonely", with no number at all, is dropped.
  dir_.write("protocol",
             "# name number aliases\n"
             "tcp 6 TCP\n"
             "junk xyz\n"
             "huge 99999999999 big\n"
             "negative -5\n"
             "lonely\n"
             "many 7" +
                 forty_aliases() + "\n");
  auto map = irs_lcl_pr(acc_);
  ASSERT_NE(map, nullptr);
  struct Row {
    std::string name;
    int number;
    Words aliases;
  };
  std::vector<Row> rows;
  while (protoent* entry = map->next()) {
    rows.push_back({entry->p_name, entry->p_proto, words(entry->p_aliases)});
  }
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].name, "tcp");
  EXPECT_EQ(rows[0].number, 6);
  EXPECT_EQ(rows[0].aliases, Words{"TCP"});
  EXPECT_EQ(rows[1].number, 0);  // not a number: 0, the line is kept
  // 99999999999 does not fit an int and is held at the largest value.
  EXPECT_EQ(rows[2].number, 2147483647);
  EXPECT_EQ(rows[3].number, -5);
  EXPECT_EQ(rows[4].aliases, first_aliases(34));
}

TEST_F(DbFiles, ProtocolLookupsAreCaseSensitive) {
  dir_.write("protocol", "ip 0 IP\ntcp 6 TCP\nudp 17 UDP\n");
  auto map = irs_lcl_pr(acc_);
  ASSERT_NE(map, nullptr);
  // Matches the alias as spelt in the file. "Tcp" equals neither the name nor the alias, since
  // case is not folded here as it is for networks.
  ASSERT_NE(map->byname("TCP"), nullptr);
  EXPECT_STREQ(map->byname("TCP")->p_name, "tcp");
  EXPECT_EQ(map->byname("Tcp"), nullptr);
  ASSERT_NE(map->bynumber(17), nullptr);
  EXPECT_STREQ(map->bynumber(17)->p_name, "udp");
  EXPECT_EQ(map->bynumber(99), nullptr);
}

// Without "protocol" the host's "protocols", of the same format, answers;
// where both exist, "protocol" does.
TEST_F(DbFiles, WithoutProtocolTheHostsProtocolsIsRead) {
  dir_.write("protocols", "# the host's\nicmp\t1\tICMP\t# control\n");
  auto map = irs_lcl_pr(acc_);
  ASSERT_NE(map, nullptr);
  ASSERT_NE(map->byname("ICMP"), nullptr);
  EXPECT_EQ(map->byname("ICMP")->p_proto, 1);
  dir_.write("protocol", "tcp 6 TCP\n");
  map->minimize();  // the file is chosen when it is opened
  EXPECT_EQ(map->byname("ICMP"), nullptr);
  ASSERT_NE(map->bynumber(6), nullptr);
  EXPECT_STREQ(map->bynumber(6)->p_name, "tcp");
}

// --- services ---

struct ServiceCase {
  // Written without its newline, which the test adds.
  const char* line;
  const char* name;
  int port;  // host order
  const char* protocol;
  Words aliases;
};

class ServiceLines : public DbFiles,
                     public ::testing::WithParamInterface<ServiceCase> {};

TEST_P(ServiceLines, ReadAsOneEntry) {
  const ServiceCase& c = GetParam();
  // The file holds just this line, so the first entry must come from it.
  dir_.write("services", std::string(c.line) + "\n");
  auto map = irs_lcl_sv(acc_);
  ASSERT_NE(map, nullptr);
  servent* entry = map->next();
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->s_name, c.name);
  // s_port is an int that holds a 16-bit port in network order, so it is narrowed before the bytes
  // are swapped.
  EXPECT_EQ(ntohs(static_cast<std::uint16_t>(entry->s_port)), c.port);
  EXPECT_STREQ(entry->s_proto, c.protocol);
  EXPECT_EQ(words(entry->s_aliases), c.aliases);
}

// A slash or a comma may separate port and protocol, and a # ends the line even when it touches a
// word. Ports keep their low 16 bits: 70000 - 65536 = 4464, and -1 becomes 65535. The carriage
// return of a CR LF ending must not stick to the last alias.
INSTANTIATE_TEST_SUITE_P(
    DbFiles, ServiceLines,
    ::testing::Values(ServiceCase{"domain 53/udp", "domain", 53, "udp", {}},
                      ServiceCase{"domain\t53,udp", "domain", 53, "udp", {}},
                      ServiceCase{"http 80/tcp www  www-http # web",
                                  "http",
                                  80,
                                  "tcp",
                                  {"www", "www-http"}},
                      ServiceCase{"ntp 123/udp#time", "ntp", 123, "udp", {}},
                      ServiceCase{"big 70000/tcp", "big", 4464, "tcp", {}},
                      ServiceCase{"minus -1/tcp", "minus", 65535, "tcp", {}},
                      ServiceCase{
                          "crlf 7/tcp echo\r", "crlf", 7, "tcp", {"echo"}}));

TEST_F(DbFiles, ServiceLinesThatAreSkipped) {
  for (const char* line :
       {"# domain 53/udp", "telnet 23", "telnet", "telnet   ", "telnet #23/tcp",
        "telnet#1 23/tcp", "telnet /tcp", "telnet 23x/tcp"}) {
    // A good line follows the bad one, so getting "last" first proves both that the bad line gave
    // no entry and that it did not end the reading.
    dir_.write("services", std::string(line) + "\nlast 1/tcp\n");
    auto map = irs_lcl_sv(acc_);
    ASSERT_NE(map, nullptr);
    servent* entry = map->next();
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->s_name, "last") << line;
  }
}

TEST_F(DbFiles, ServicesKeepThirtyFourAliasesAndCutLongLines) {
  const std::string tail(6000, 'x');
  // The second line has 12 characters before its alias and 6012 in all, more than a services line
  // may hold.
  dir_.write("services", "many 9/tcp" + forty_aliases() + "\nlong 10/tcp " +
                             tail + "\nnext 11/tcp\n");
  auto map = irs_lcl_sv(acc_);
  ASSERT_NE(map, nullptr);
  servent* entry = map->next();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(words(entry->s_aliases), first_aliases(34));
  entry = map->next();
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->s_name, "long");
  // A cut alias still counts as an alias.
  ASSERT_EQ(words(entry->s_aliases).size(), 1u);
  // The line's first 5119 characters: "long 10/tcp " and the alias's start.
  EXPECT_EQ(std::string(entry->s_aliases[0]).size(), 5119u - 12u);
  entry = map->next();  // the rest of the long line is not a line
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->s_name, "next");
}

TEST_F(DbFiles, ServiceLookupsByNameAndPort) {
  dir_.write("services",
             "domain 53/udp nameserver\n"
             "domain 53/tcp nameserver\n"
             "telnet 23/tcp\n");
  auto map = irs_lcl_sv(acc_);
  ASSERT_NE(map, nullptr);
  // A null protocol matches any, so file order decides between the two domain lines.
  servent* entry = map->byname("domain", nullptr);
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->s_proto, "udp");  // the first, whatever its protocol
  // Alias and protocol must match on the same line; the udp line has the alias but is passed over.
  entry = map->byname("nameserver", "tcp");
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->s_proto, "tcp");
  EXPECT_EQ(map->byname("telnet", "udp"), nullptr);
  EXPECT_EQ(map->byname("Telnet", nullptr), nullptr);
  // Ports are passed in network order, as s_port holds them.
  entry = map->byport(htons(23), nullptr);
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->s_name, "telnet");
  entry = map->byport(htons(53), "tcp");
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->s_proto, "tcp");
  EXPECT_EQ(map->byport(htons(23), "udp"), nullptr);
}

TEST_F(DbFiles, ServicesEntryReaderWorksOnThePrivateData) {
  const auto path = dir_.write("services", "a 1/tcp\nb 2/udp\n");
  // The reader is called directly on the private data, without a map to open the file for it.
  lcl_sv_private sv;
  EXPECT_EQ(irs_lclsv_fnxt(sv), nullptr);  // no file open
  ASSERT_TRUE(sv.file.open(path.c_str()));
  // Reads past "a", so that the next call has to continue from there and not start again.
  ASSERT_NE(irs_lclsv_fnxt(sv), nullptr);
  servent* entry = irs_lclsv_fnxt(sv);
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->s_name, "b");
  EXPECT_EQ(irs_lclsv_fnxt(sv), nullptr);
}

// --- what the three share: the file stays open between lookups ---

TEST_F(DbFiles, EachMapOpensItsFileOnceUntilMinimized) {
  dir_.write("networks", "loopback 127\n");
  dir_.write("protocol", "tcp 6\n");
  dir_.write("services", "telnet 23/tcp\n");
  // Taken before the counters exist. Each of them holds one descriptor, which is the 3 added in
  // the checks below.
  const int before = test::open_descriptor_count();
  OpenCounter networks(dir_.path() / "networks");
  OpenCounter protocols(dir_.path() / "protocol");
  OpenCounter services(dir_.path() / "services");
  {
    auto nw = irs_lcl_nw(acc_);
    auto pr = irs_lcl_pr(acc_);
    auto sv = irs_lcl_sv(acc_);
    ASSERT_TRUE(nw && pr && sv);
    // Three rounds of lookups: a map that reopened its file for each would make the counts 3
    // instead of 1.
    for (int i = 0; i < 3; ++i) {
      EXPECT_NE(nw->byname("loopback", AF_INET), nullptr);
      EXPECT_NE(pr->byname("tcp"), nullptr);
      EXPECT_NE(sv->byname("telnet", "tcp"), nullptr);
    }
    EXPECT_EQ(networks.take(), 1);
    EXPECT_EQ(protocols.take(), 1);
    EXPECT_EQ(services.take(), 1);
    nw->minimize();
    pr->minimize();
    sv->minimize();
    EXPECT_EQ(test::open_descriptor_count(), before + 3);  // the counters
    // After minimize a map is still usable: its next call opens the file again. The counts are 1
    // once more because take starts a new count.
    EXPECT_NE(nw->next(), nullptr);
    EXPECT_NE(pr->next(), nullptr);
    EXPECT_NE(sv->next(), nullptr);
    EXPECT_EQ(networks.take(), 1);
    EXPECT_EQ(protocols.take(), 1);
    EXPECT_EQ(services.take(), 1);
  }
  // The maps had reopened their files, so this shows that destroying them closes those too.
  EXPECT_EQ(test::open_descriptor_count(), before + 3);
}

TEST(LocalAccessor, OffersAMapForEveryFile) {
  std::unique_ptr<irs_acc> acc = irs_lcl_acc("");
  // Checks that the maps are there; no entry is read, so no database files are set up.
  ASSERT_NE(acc, nullptr);
  EXPECT_NE(acc->sv_map(), nullptr);
  EXPECT_NE(acc->pr_map(), nullptr);
  EXPECT_NE(acc->nw_map(), nullptr);
  EXPECT_NE(acc->ng_map(), nullptr);
}

}  // namespace
}  // namespace nsw
