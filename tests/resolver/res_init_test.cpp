// Resolver state and configuration: the text rules as tables over
// res_configure, then the loader (file, environment) and _res.

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nsw/addrtext/inet.h>
#include <nsw/resolver/detail/res_config.h>
#include <nsw/resolver/detail/res_servers.h>
#include <nsw/resolver/resolv.h>
#include "tests/common/failing_allocation.h"
#include "tests/resolver/resolver_test_util.h"

namespace nsw::test {
namespace {

std::string text_of(in_addr address) {
  char text[INET_ADDRSTRLEN];
  nsw::inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

// A sort list mask is kept in network byte order like s_addr, so it can be printed as if it were
// an address.
std::string mask_text(std::uint32_t mask) {
  in_addr address{};
  address.s_addr = mask;
  return text_of(address);
}

// Reads the classic entries alone, so it suits states whose servers are all IPv4 on port 53. An
// IPv6 server leaves its classic entry with family 0 and fails the first check; server_texts is
// the one to use there.
std::vector<std::string> servers_of(const res_state& state) {
  std::vector<std::string> servers;
  for (int i = 0; i < state.nameserver_count; ++i) {
    EXPECT_EQ(state.nameservers[i].sin_family, AF_INET);
    EXPECT_EQ(state.nameservers[i].sin_port, htons(53));
    servers.push_back(text_of(state.nameservers[i].sin_addr));
  }
  return servers;
}

// Every server with its port, as fp_resstat shows them.
std::vector<std::string> server_texts(const res_state& state) {
  res_sockaddr_union servers[MAXNS];
  std::vector<std::string> texts;
  // The call in the condition fills the array before servers[i] is read, and fills it again on
  // each pass. The state is const and does not change in between, so the passes agree.
  for (int i = 0; i < res_getservers(&state, servers, MAXNS); ++i) {
    char text[detail::kServerTextSize];
    detail::server_text(servers[i], text, sizeof text);
    texts.emplace_back(text);
  }
  return texts;
}

// The list ends at a null pointer and has no count of its own. The names are copied into strings,
// so the result can be used after the state is gone.
std::vector<std::string> search_of(const res_state& state) {
  std::vector<std::string> names;
  for (char* const* pp = state.dnsrch; *pp != nullptr; ++pp) {
    names.push_back(*pp);
  }
  return names;
}

// A state as res_vinit leaves it after its own defaults and `sources`.
std::unique_ptr<res_state> configured(const res_conf_sources& sources) {
  // make_unique value-initialises the state, so each field not set below starts at zero. The three
  // defaults must come before res_configure, which keeps the values it finds in them and then
  // applies the option words on top.
  auto state = std::make_unique<res_state>();
  state->timeout = RES_TIMEOUT;
  state->attempts = RES_DFLRETRY;
  state->options = RES_DEFAULT;
  res_configure(state.get(), sources);
  return state;
}

// One set of sources and the state it must give. An empty optional is a source that is absent,
// which differs from an empty string: "defaults" has no file, "empty file" has one with no lines.
// The last three fields start at the values that hold when no option is given, so rows without
// options leave them out.
struct ConfCase {
  const char* label;
  std::optional<std::string> localdomain;
  std::optional<std::string> file;
  std::optional<std::string> res_options;
  std::vector<std::string> servers;
  std::string domain;
  std::vector<std::string> search;
  int ndots = 1;
  int timeout = 5;
  int attempts = 2;
};

// Dropping the first label gives the domain "sub.example.org". The search list then adds its
// parent "example.org" and stops, since a derived name keeps at least two labels.
constexpr const char* kHost = "box.sub.example.org";

const ConfCase kConfCases[] = {
    {"defaults",
     {},
     {},
     {},
     {"0.0.0.0"},
     "sub.example.org",
     {"sub.example.org", "example.org"}},
    {"empty file",
     {},
     "",
     {},
     {"0.0.0.0"},
     "sub.example.org",
     {"sub.example.org", "example.org"}},
    {"three servers at most, bad address skipped",
     {},
     "nameserver 10.0.0.1\nnameserver bad\nnameserver 10.0.0.2\n"
     "nameserver 10.0.0.3\nnameserver 10.0.0.4\n",
     {},
     {"10.0.0.1", "10.0.0.2", "10.0.0.3"},
     "sub.example.org",
     {"sub.example.org", "example.org"}},
    {"one server replaces the default, tab separates",
     {},
     "nameserver\t10.0.0.5\n",
     {},
     {"10.0.0.5"},
     "sub.example.org",
     {"sub.example.org", "example.org"}},
    {"comments and unknown lines change nothing",
     {},
     "# nameserver 10.0.0.9\n; domain x.example\nnameservers 10.0.0.8\n"
     " nameserver 10.0.0.7\ndomain\ndomainexample\ndomain \t\n",
     {},
     {"0.0.0.0"},
     "sub.example.org",
     {"sub.example.org", "example.org"}},
    {"LOCALDOMAIN with two names beats the file",
     "x.example y.example",
     "domain file.example\nsearch a.example b.example\n",
     {},
     {"0.0.0.0"},
     "x.example",
     {"x.example", "y.example"}},
    {"LOCALDOMAIN with one name derives the list",
     "a.b.c.d",
     "search a.example\n",
     {},
     {"0.0.0.0"},
     "a.b.c.d",
     {"a.b.c.d", "b.c.d", "c.d"}},
    {"LOCALDOMAIN ends at a newline",
     "x.example\ty.example\nz.example",
     {},
     {},
     {"0.0.0.0"},
     "x.example",
     {"x.example", "y.example"}},
    {"LOCALDOMAIN's leading blanks are skipped",
     " \tx.example y.example",
     {},
     {},
     {"0.0.0.0"},
     "x.example",
     {"x.example", "y.example"}},
    {"search keeps six names",
     {},
     "search a b c d e f g\n",
     {},
     {"0.0.0.0"},
     "a",
     {"a", "b", "c", "d", "e", "f"}},
    {"search with one name is still a search list",
     {},
     "search a.b.c.d\n",
     {},
     {"0.0.0.0"},
     "a.b.c.d",
     {"a.b.c.d"}},
    {"domain derives parents with two labels",
     {},
     "domain sub.example.org\n",
     {},
     {"0.0.0.0"},
     "sub.example.org",
     {"sub.example.org", "example.org"}},
    {"domain with one dot derives nothing more",
     {},
     "domain example.org extra words\n",
     {},
     {"0.0.0.0"},
     "example.org",
     {"example.org"}},
    {"derived list has three names at most",
     {},
     "domain a.b.c.d.e\n",
     {},
     {"0.0.0.0"},
     "a.b.c.d.e",
     {"a.b.c.d.e", "b.c.d.e", "c.d.e"}},
    {"later search wins over domain",
     {},
     "domain a.example\nsearch b.example c.example\n",
     {},
     {"0.0.0.0"},
     "b.example",
     {"b.example", "c.example"}},
    {"later domain wins over search",
     {},
     "search b.example c.example\ndomain a.example\n",
     {},
     {"0.0.0.0"},
     "a.example",
     {"a.example"}},
    {"option limits",
     {},
     "options ndots:20 timeout:100 attempts:9\n",
     {},
     {"0.0.0.0"},
     "sub.example.org",
     {"sub.example.org", "example.org"},
     15,
     30,
     5},
    {"RES_OPTIONS comes after the file",
     {},
     "options ndots:4 timeout:3\n",
     "ndots:3 attempts:1",
     {"0.0.0.0"},
     "sub.example.org",
     {"sub.example.org", "example.org"},
     3,
     3,
     1},
    {"no lower limit; unknown words ignored",
     {},
     "options timeout:0 attempts:-2 frobnicate ndots:0\n",
     {},
     {"0.0.0.0"},
     "sub.example.org",
     {"sub.example.org", "example.org"},
     0,
     0,
     -2},
    {"a long line keeps 5119 characters and loses its tail",
     {},
     "#" + std::string(5118, 'x') + "nameserver 10.0.0.7\n" +
         "nameserver 10.0.0.9\n",
     {},
     {"10.0.0.9"},
     "sub.example.org",
     {"sub.example.org", "example.org"}},
};

class ConfTable : public testing::TestWithParam<ConfCase> {};

TEST_P(ConfTable, Configures) {
  const ConfCase& c = GetParam();
  res_conf_sources sources;
  // A null pointer stands for a variable that is not set. The text belongs to the table's row,
  // which outlives the call.
  sources.localdomain = c.localdomain ? c.localdomain->c_str() : nullptr;
  // The field is left untouched when the row has no file, so that "no file" and "empty file" reach
  // res_configure as different inputs.
  if (c.file) {
    sources.file = *c.file;
  }
  sources.hostname = kHost;
  sources.res_options = c.res_options ? c.res_options->c_str() : nullptr;
  auto state = configured(sources);
  EXPECT_EQ(servers_of(*state), c.servers);
  EXPECT_STREQ(state->domain, c.domain.c_str());
  EXPECT_EQ(search_of(*state), c.search);
  EXPECT_EQ(static_cast<int>(state->ndots), c.ndots);
  EXPECT_EQ(state->timeout, c.timeout);
  EXPECT_EQ(state->attempts, c.attempts);
  // An exact comparison: no row names an option that sets a bit, so what remains is the defaults
  // and the RES_INIT that res_configure adds.
  EXPECT_EQ(state->options, RES_DEFAULT | RES_INIT);
  EXPECT_EQ(state->sort_count, 0u);
  // No socket is shown by -1, since 0 is a valid descriptor. Configuring must not open a
  // connection or record a server as connected.
  EXPECT_EQ(state->stream_socket, -1);
  EXPECT_EQ(state->server_cache.count, 0);
}

// Turns a row's label into a test name, in which GoogleTest does not accept blanks or punctuation:
// "empty file" becomes "empty_file". Names must also be unique within the suite, so two labels
// that differ only in punctuation would clash.
std::string case_name(const testing::TestParamInfo<ConfCase>& param) {
  std::string name;
  for (const char* p = param.param.label; *p != '\0'; ++p) {
    // The cast is needed because isalnum is undefined for negative values other than EOF, which a
    // plain char can hold.
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Lines, ConfTable, testing::ValuesIn(kConfCases),
                         case_name);

// The domain is what follows the host name's first dot, so a name without a dot gives an empty
// one. For "h.a.b.c" the domain is "a.b.c", and the derived list stops at "b.c" because "c" alone
// has one label.
TEST(Conf, DomainFromHostName) {
  res_conf_sources sources;
  sources.hostname = "plainhost";
  // The temporary state lives until the end of the whole statement, so its domain can still be
  // read while the macro compares it. A pointer kept for a later statement would dangle.
  EXPECT_STREQ(configured(sources)->domain, "");
  sources.hostname = "h.a.b.c";
  auto state = configured(sources);
  EXPECT_STREQ(state->domain, "a.b.c");
  EXPECT_EQ(search_of(*state), (std::vector<std::string>{"a.b.c", "b.c"}));
  // A domain from the file wins over the host name.
  sources.file = "domain file.example\n";
  EXPECT_STREQ(configured(sources)->domain, "file.example");
}

// Covers both lines whose argument goes through a buffer of limited size. Of the 300 letters after
// "domain", 255 are kept.
TEST(Conf, LongArgumentsAreCut) {
  res_conf_sources sources;
  std::string file = "domain " + std::string(300, 'd') + "\n";
  sources.file = file;
  EXPECT_EQ(std::string(configured(sources)->domain), std::string(255, 'd'));
  // The argument is 250 + 1 + 12 = 263 characters long. Cutting it at 255 leaves the 250 letters,
  // the blank and four more characters, which is "tail" without ".example".
  std::string search = "search " + std::string(250, 's') + " tail.example\n";
  sources.file = search;
  auto state = configured(sources);
  // The argument is cut at 255 characters: the second name loses its end.
  EXPECT_EQ(search_of(*state),
            (std::vector<std::string>{std::string(250, 's'), "tail"}));
}

// Option words from the file and from RES_OPTIONS add their bits to the defaults; the later source
// does not replace the earlier one's.
TEST(Conf, OptionBits) {
  res_conf_sources sources;
  sources.file = "options inet6 rotate\nsortlist 10.0.0.0\n";
  sources.res_options = "no-check-names";
  auto state = configured(sources);
  EXPECT_EQ(state->options, RES_DEFAULT | RES_INIT | RES_USE_INET6 |
                                RES_ROTATE | RES_NOCHECKNAME);
  EXPECT_EQ(state->sort_count, 1u);
}

// Fields fall into two groups when a state is configured again. Timeout, attempts, options and id
// are the caller's and survive, while ndots, the print flags and the hooks go back to their
// starting values. Each field is given a value other than its default, so that kept and reset can
// be told apart.
TEST(Conf, ResetKeepsTheCallersFields) {
  auto state = std::make_unique<res_state>();
  state->timeout = 9;
  state->attempts = 1;
  state->options = RES_DEBUG | RES_STAYOPEN;
  state->id = 77;
  state->ndots = 7;
  state->print_flags = 0x20;
  // A lambda without captures converts to the plain function pointer the field holds. It only has
  // to be non-null here, as nothing is sent.
  state->qhook = [](sockaddr_in**, const unsigned char**, int*, unsigned char*,
                    int, int*) { return hook_go_ahead; };
  res_conf_sources sources;
  {
    CapturedStdout out;  // the debug option prints the search list
    res_configure(state.get(), sources);
    out.take();
  }
  EXPECT_EQ(state->timeout, 9);
  EXPECT_EQ(state->attempts, 1);
  // RES_DEFAULT is not added: the caller's bits are taken as they are and only RES_INIT joins
  // them.
  EXPECT_EQ(state->options, RES_DEBUG | RES_STAYOPEN | RES_INIT);
  EXPECT_EQ(state->id, 77);
  EXPECT_EQ(static_cast<int>(state->ndots), 1);
  EXPECT_EQ(state->print_flags, 0u);
  EXPECT_EQ(state->qhook, nullptr);
}

// --- name servers of either family, on any port ---

unsigned fake_interface_index(const char* name) {
  // Takes the place of the system's interface lookup, so the table gives the same result on each
  // machine. As with if_nametoindex, 0 means that there is no such interface.
  return std::strcmp(name, "lo") == 0 ? 7 : 0;
}

// Exactly one of server and why is set in each row. A refused row must have a reason, because the
// test appends it to a std::string, and a null pointer there is undefined behaviour.
struct ServerCase {
  const char* word;
  const char* server;  // as fp_resstat shows it, or null: refused
  const char* why = nullptr;
};

// The expected text has the port written out, 53 when the word gives none, and puts an IPv6
// address in brackets. In "127.1" the last number fills the remaining three bytes, giving
// 127.0.0.1. A numeric zone such as "%3" is used directly although the fake lookup knows no such
// name, but 99999999999 does not fit 32 bits and is refused. 65536 is the first number above the
// largest port.
const ServerCase kServerCases[] = {
    {"192.0.2.1", "192.0.2.1:53"},
    {"192.0.2.1:5353", "192.0.2.1:5353"},
    {"192.0.2.1#5353", "192.0.2.1:5353"},
    {"[192.0.2.1]:5353", "192.0.2.1:5353"},
    {"127.1", "127.0.0.1:53"},  // the classic numbers-and-dots forms
    {"0x7f000001", "127.0.0.1:53"},
    {"2001:db8::53", "[2001:db8::53]:53"},
    {"[2001:db8::53]", "[2001:db8::53]:53"},
    {"[2001:db8::53]:5353", "[2001:db8::53]:5353"},
    {"[2001:db8::53]#5353", "[2001:db8::53]:5353"},
    {"2001:db8::53#5353", "[2001:db8::53]:5353"},
    {"::ffff:192.0.2.1", "[::ffff:192.0.2.1]:53"},
    {"fe80::1%lo", "[fe80::1%7]:53"},
    {"[fe80::1%lo]:5353", "[fe80::1%7]:5353"},
    {"fe80::1%3", "[fe80::1%3]:53"},
    // Without brackets every colon belongs to the IPv6 address.
    {"2001:db8::1:53", "[2001:db8::1:53]:53"},
    {"bad", nullptr, "is not an address"},
    {"192.0.2.1:", nullptr, "has a bad port"},
    {"192.0.2.1:0", nullptr, "has a bad port"},
    {"192.0.2.1:65536", nullptr, "has a bad port"},
    {"192.0.2.1:+53", nullptr, "has a bad port"},
    {"[::1]:53x", nullptr, "has a bad port"},
    {"192.0.2.1:53:53", nullptr, "is not an address"},
    {"[::1", nullptr, "is not an address"},
    {"[::1]5353", nullptr, "is not an address"},
    {"192.0.2.1%lo", nullptr, "is not an address"},
    {"fe80::1%eth9", nullptr, "names an unknown interface"},
    {"fe80::1%", nullptr, "names an unknown interface"},
    {"fe80::1%99999999999", nullptr, "names an unknown interface"},
    {"fe80::zz%lo", nullptr, "is not an address"},
};

// One "nameserver" line a row, read as the only server of a file: the
// server it gives, or the note that says why it was refused.
TEST(Conf, NameServerForms) {
  for (const ServerCase& c : kServerCases) {
    SCOPED_TRACE(c.word);
    const std::string file = std::string("nameserver ") + c.word + "\n";
    config_notes notes;
    res_conf_sources sources;
    sources.file = file;
    sources.interface_index = fake_interface_index;
    // The notes are optional: the other tests leave this pointer unset. The object is declared
    // first because res_configure writes through the pointer.
    sources.notes = &notes;
    auto state = configured(sources);
    if (c.server != nullptr) {
      EXPECT_EQ(server_texts(*state), std::vector<std::string>{c.server});
      EXPECT_TRUE(notes.list().empty());
    } else {
      // A refused line leaves the file with no server, so the default entry remains. Its note
      // carries line number 1, the file's only line.
      EXPECT_EQ(server_texts(*state), std::vector<std::string>{"0.0.0.0:53"});
      EXPECT_EQ(notes.list(),
                (std::vector<config_note>{{1, std::string("name server \"") +
                                                  c.word + "\" " + c.why +
                                                  ": the line is ignored"}}));
    }
  }
}

// Up to three servers of either family in the order given. The classic
// entries keep their meaning: an IPv4 server's is its address and port,
// an IPv6 server's is left clear; and a classic entry a caller sets wins
// over the IPv6 server in its place.
TEST(Conf, ServersOfBothFamiliesInOrder) {
  res_conf_sources sources;
  // Four lines for three places: the last server is dropped, and the order of the families is
  // kept, not sorted.
  sources.file =
      "nameserver ::1\nnameserver 10.0.0.1:5353\nnameserver [::2]:54\n"
      "nameserver 10.0.0.4\n";
  auto state = configured(sources);
  EXPECT_EQ(
      server_texts(*state),
      (std::vector<std::string>{"[::1]:53", "10.0.0.1:5353", "[::2]:54"}));
  EXPECT_EQ(state->nameservers[0].sin_family, 0);
  EXPECT_EQ(state->nameservers[1].sin_family, AF_INET);
  EXPECT_EQ(state->nameservers[1].sin_port, htons(5353));
  EXPECT_EQ(text_of(state->nameservers[1].sin_addr), "10.0.0.1");
  state->nameservers[2].sin_family = AF_INET;
  state->nameservers[2].sin_port = htons(53);
  state->nameservers[2].sin_addr.s_addr = nsw::inet_addr("10.0.0.9");
  EXPECT_EQ(server_texts(*state)[2], "10.0.0.9:53");
  // Initialising again forgets the IPv6 servers of the last time.
  sources.file = "nameserver 10.0.0.7\n";
  res_configure(state.get(), sources);
  EXPECT_EQ(server_texts(*state), std::vector<std::string>{"10.0.0.7:53"});
  EXPECT_EQ(state->ext_nameservers[0].sa.sa_family, 0);
}

// A round trip through the functions that take servers of either family. The IPv4 server must also
// appear in the classic array at its own index, 1, and not move up to the place the IPv6 server
// leaves clear.
TEST(Conf, SetAndGetServers) {
  res_sockaddr_union in[3] = {};
  in[0].sin6.sin6_family = AF_INET6;
  in[0].sin6.sin6_port = htons(5353);
  in[0].sin6.sin6_addr.s6_addr[15] = 1;
  in[1].sin.sin_family = AF_INET;
  in[1].sin.sin_port = htons(53);
  in[1].sin.sin_addr.s_addr = nsw::inet_addr("192.0.2.1");
  res_state state{};
  EXPECT_EQ(res_setservers(&state, in, 2), 2);
  EXPECT_EQ(server_texts(state),
            (std::vector<std::string>{"[::1]:5353", "192.0.2.1:53"}));
  EXPECT_EQ(text_of(state.nameservers[1].sin_addr), "192.0.2.1");
  // Room for one server out of two: res_getservers must stop at the size it is given and return
  // how many it wrote.
  res_sockaddr_union out[1];
  EXPECT_EQ(res_getservers(&state, out, 1), 1);
  EXPECT_TRUE(detail::same_address(out[0], in[0]));
  // A family the transport cannot use changes nothing.
  in[2].sa.sa_family = AF_UNIX;
  errno = 0;
  EXPECT_EQ(res_setservers(&state, in, 3), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(state.nameserver_count, 2);
}

// The payload size and the switch are separate: "edns-payload" alone stores its value and leaves
// EDNS off. Sizes are brought into the range 512 to 4096 with a note, and 0 means that none was
// given. The third row sets the two halves from different sources.
TEST(Conf, EdnsOptions) {
  struct Row {
    const char* file;
    const char* env;
    bool edns0;
    unsigned payload;
    const char* note;
  } rows[] = {
      {"options edns0\n", nullptr, true, 0, nullptr},
      {"options edns0 edns-payload:4096\n", nullptr, true, 4096, nullptr},
      {"options edns-payload:100\n", "edns0", true, 512,
       "option \"edns-payload:100\" is below 512: 512 is used"},
      {"options edns-payload:99999\n", nullptr, false, 4096,
       "option \"edns-payload:99999\" is above 4096: 4096 is used"},
      {"", "edns0 edns-payload:1400", true, 1400, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    config_notes notes;
    res_conf_sources sources;
    sources.file = row.file;
    sources.res_options = row.env;
    sources.notes = &notes;
    auto state = configured(sources);
    EXPECT_EQ((state->options & RES_USE_EDNS0) != 0, row.edns0);
    EXPECT_EQ(state->edns_payload, row.payload);
    std::vector<config_note> expected;
    if (row.note != nullptr) {
      expected.push_back({1, row.note});
    }
    // Comparing the whole list also checks that rows without a note produce none.
    EXPECT_EQ(notes.list(), expected);
  }
}

// A number option read otherwise than written is noted with what it was
// read as: atoi's reading of other text ("attempts:O" sends no query at
// all), or the low bits that are all ndots keeps.
TEST(Conf, NumberOptionsReadOtherwiseThanWrittenAreNoted) {
  // Text is read up to the first character that is not a digit, so "3s" gives 3 and "O" gives 0.
  // "ndots:99x" reads as 99 and is capped at 15. "ndots:-1" is not above the cap, but ndots keeps
  // four bits, and the low four bits of -1 are 1111, again 15. A plus sign is part of a number and
  // earns no note.
  struct Row {
    const char* options;
    int ndots;
    int timeout;
    int attempts;
    const char* note;
  } rows[] = {
      {"ndots:0 timeout:1 attempts:5", 0, 1, 5, nullptr},
      {"attempts:O", 1, 5, 0,
       "option \"attempts:O\" is not a number: read as 0"},
      {"timeout:3s", 1, 3, 2,
       "option \"timeout:3s\" is not a number: read as 3"},
      {"ndots:", 0, 5, 2, "option \"ndots:\" is not a number: read as 0"},
      {"ndots:99x", 15, 5, 2,
       "option \"ndots:99x\" is not a number: read as 15"},
      {"ndots:-1", 15, 5, 2, "option \"ndots:-1\" is out of range: read as 15"},
      {"timeout:+7", 1, 7, 2, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.options);
    config_notes notes;
    res_conf_sources sources;
    const std::string file = std::string("options ") + row.options + "\n";
    sources.file = file;
    sources.notes = &notes;
    auto state = configured(sources);
    // ndots is a narrow unsigned field, so it is converted to int to compare with the signed
    // column.
    EXPECT_EQ(static_cast<int>(state->ndots), row.ndots);
    EXPECT_EQ(state->timeout, row.timeout);
    EXPECT_EQ(state->attempts, row.attempts);
    std::vector<config_note> expected;
    if (row.note != nullptr) {
      expected.push_back({1, row.note});
    }
    EXPECT_EQ(notes.list(), expected);
  }
}

// The order of the lines shows the order of the work: the file's options, then the search list,
// then RES_OPTIONS. Nothing is printed for the time before the "debug" word is met, so that line
// stands first in the file. "debugging" is accepted as "debug" because only the beginning of the
// word is compared.
TEST(Conf, DebugLines) {
  res_conf_sources sources;
  sources.file = "options debug\ndomain a.b.c\n";
  sources.res_options = "ndots:2 debugging";
  CapturedStdout out;
  auto state = configured(sources);
  EXPECT_EQ(out.take(),
            ";; res_setoptions(\" debug\n\", \"conf\")..\n"
            ";;\tdebug\n"
            ";; res_init()... default dnsrch list:\n"
            ";;\ta.b.c\n"
            ";;\tb.c\n"
            ";;\t..END..\n"
            ";; res_setoptions(\"ndots:2 debugging\", \"env\")...\n"
            ";;\tndots=2\n"
            ";;\tdebug\n");
  EXPECT_TRUE(state->options & RES_DEBUG);
}

// A library must leave the program's standard output alone unless debugging was asked for, even
// when it reads an option that debug mode would report.
TEST(Conf, NoDebugLinesWithoutDebug) {
  res_conf_sources sources;
  sources.file = "options ndots:3\n";
  CapturedStdout out;
  configured(sources);
  EXPECT_EQ(out.take(), "");
}

// The text after the "sortlist" keyword, and the address and mask pairs it must give, in order.
struct SortCase {
  const char* text;
  std::vector<std::pair<std::string, std::string>> entries;
};

const SortCase kSortCases[] = {
    {"10.0.0.0/255.255.0.0 130.155.0.0 192.168.1.0&255.255.255.0",
     {{"10.0.0.0", "255.255.0.0"},
      {"130.155.0.0", "255.255.0.0"},
      {"192.168.1.0", "255.255.255.0"}}},
    {"127.0.0.1 191.255.0.0 192.0.0.0 224.0.0.1 255.255.255.255",
     {{"127.0.0.1", "255.0.0.0"},
      {"191.255.0.0", "255.255.0.0"},
      {"192.0.0.0", "255.255.255.0"},
      {"224.0.0.1", "255.255.255.0"},
      {"255.255.255.255", "255.255.255.0"}}},
    {"1.2.3.4/bad", {{"1.2.3.4", "255.0.0.0"}}},
    {"1.2.3.4/", {{"1.2.3.4", "255.0.0.0"}}},
    {"bad 10.1.0.0", {{"10.1.0.0", "255.0.0.0"}}},
    {"10.0.0.1;20.0.0.1", {{"10.0.0.1", "255.0.0.0"}}},
    {"  \t10.0.0.1 ; 20.0.0.1", {{"10.0.0.1", "255.0.0.0"}}},
    {"10.0.0.1\n20.0.0.1", {{"10.0.0.1", "255.0.0.0"}}},
    {"", {}},
    // Text that is neither an address nor a separator is skipped.
    {"/24 bad/255.0.0.0 10.0.0.1", {{"10.0.0.1", "255.0.0.0"}}},
    {"\xff"
     "10.0.0.1 10.0.0.2",
     {{"10.0.0.2", "255.0.0.0"}}},
    {"10.0.0.1\r\n", {{"10.0.0.1", "255.0.0.0"}}},
    {"10.0.0.1\r20.0.0.1", {{"10.0.0.1", "255.0.0.0"}}},
    {"10.0.0.1\xff 20.0.0.1",
     {{"10.0.0.1", "255.0.0.0"}, {"20.0.0.1", "255.0.0.0"}}},
    {"1.0.0.0 2.0.0.0 3.0.0.0 4.0.0.0 5.0.0.0 6.0.0.0 7.0.0.0 8.0.0.0 "
     "9.0.0.0 10.0.0.0 11.0.0.0",
     {{"1.0.0.0", "255.0.0.0"},
      {"2.0.0.0", "255.0.0.0"},
      {"3.0.0.0", "255.0.0.0"},
      {"4.0.0.0", "255.0.0.0"},
      {"5.0.0.0", "255.0.0.0"},
      {"6.0.0.0", "255.0.0.0"},
      {"7.0.0.0", "255.0.0.0"},
      {"8.0.0.0", "255.0.0.0"},
      {"9.0.0.0", "255.0.0.0"},
      {"10.0.0.0", "255.0.0.0"}}},
};

TEST(Conf, SortList) {
  for (const SortCase& c : kSortCases) {
    SCOPED_TRACE(c.text);
    // Each row starts from a cleared list, so no entry of the row before can be mistaken for a
    // result.
    res_sortlist_entry list[MAXRESOLVSORT] = {};
    int count = res_parse_sortlist(c.text, list, 0);
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < count; ++i) {
      entries.emplace_back(text_of(list[i].address), mask_text(list[i].mask));
    }
    EXPECT_EQ(entries, c.entries);
  }
}

TEST(Conf, SortListLinesAddUp) {
  res_conf_sources sources;
  sources.file =
      "sortlist 10.0.0.0/255.255.0.0 130.155.0.0\n"
      "sortlist 192.168.1.0&255.255.255.0\n";
  auto state = configured(sources);
  ASSERT_EQ(state->sort_count, 3u);
  EXPECT_EQ(text_of(state->sortlist[2].address), "192.168.1.0");
  EXPECT_EQ(mask_text(state->sortlist[1].mask), "255.255.0.0");
}

// The notes name each line passed over, and taking them changes nothing
// that is configured.
TEST(Conf, NotesSayWhatIsPassedOverAndChangeNothing) {
  res_conf_sources sources;
  sources.localdomain = "env.example";
  sources.file =
      "search a.example\n"
      "nameserver 10.0.0.1\n"
      "nameserver 10.0.0.x\n"
      "nameserver 10.0.0.2\n"
      "nameserver 10.0.0.3\n"
      "nameserver 10.0.0.4\n"
      "# comment\n"
      "\n"
      "options timeout:99 attempts:1 rotate nonsense\n"
      "sortlist 10.0.0.0/255.0.0.0 1.2.3.4/x y\n";
  sources.res_options = "ndots:3";
  // The same sources are read twice, first without notes and then with them. The comparisons below
  // hold the two states against each other, so collecting notes must have no effect on the result.
  const auto plain = configured(sources);
  config_notes notes;
  sources.notes = &notes;
  const auto noted = configured(sources);

  EXPECT_EQ(servers_of(*noted), servers_of(*plain));
  EXPECT_EQ(search_of(*noted), search_of(*plain));
  EXPECT_EQ(noted->options, plain->options);
  EXPECT_EQ(noted->timeout, plain->timeout);
  EXPECT_EQ(noted->attempts, plain->attempts);
  EXPECT_EQ(noted->ndots, plain->ndots);
  EXPECT_EQ(noted->sort_count, plain->sort_count);
  std::vector<std::size_t> lines;
  for (const config_note& note : notes.list()) {
    lines.push_back(note.line);
  }
  // search (LOCALDOMAIN is set), 10.0.0.x, a fourth server, timeout:99,
  // "nonsense", the mask "x" and the entry "y".
  EXPECT_EQ(lines, (std::vector<std::size_t>{1, 3, 6, 9, 9, 10, 10}));
}

TEST(Conf, ShortageOfMemoryNeverThrows) {
  // Parts longer than a short string's inline room: reading them must not
  // ask for memory, so a shortage cannot throw out of the library.
  const char* line =
      "0000000000000010.0.0.0/255.255.000000000000000.0 192.168.1.0";
  res_sortlist_entry list[MAXRESOLVSORT] = {};
  int count = 0;
  {
    // The scope holds nothing but the call under test, because the test macros need memory
    // themselves. The result is carried out in count and checked once allocation works again.
    FailingAllocations none;
    count = res_parse_sortlist(line, list, 0);
  }
  ASSERT_EQ(count, 2);
  EXPECT_EQ(text_of(list[0].address), "8.0.0.0");  // leading 0: octal
  EXPECT_EQ(mask_text(list[0].mask), "255.255.0.0");
  EXPECT_EQ(text_of(list[1].address), "192.168.1.0");

  // The same through res_ninit, whose file text (a larger block) is read.
  ConfiguredState configured("nameserver 127.0.0.1\n");
  // Replaces the file that ConfiguredState wrote. The helper is used here for its directory and
  // environment; the state being tested is the separate one below.
  configured.dir().write("resolv2", std::string("sortlist ") + line + "\n");
  res_state state{};
  int result = -1;
  std::size_t refused = 0;
  {
    // Refuses small blocks and lets the larger one for the file's text through. A refusal count of
    // 0 shows that none was asked for, which is stronger than the call merely succeeding.
    FailingAllocations small(32);
    result = res_ninit(&state);
    // Read inside the scope, since the counter goes away with the object.
    refused = small.refused();
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(refused, 0u);
  EXPECT_EQ(state.sort_count, 2u);
  res_nclose(&state);
}

// --- the loader ---

TEST(Init, ReadsFileAndEnvironment) {
  TempDir etc;
  etc.write("resolv2",
            "nameserver 10.0.0.1\nnameserver 10.0.0.2\n"
            "search file.example\noptions timeout:3\n");
  ScopedEnv etc_env("ETC", etc.path().string());
  ScopedEnv localdomain("LOCALDOMAIN", "env.example other.example");
  ScopedEnv options("RES_OPTIONS", "attempts:4 rotate");
  res_state state{};
  EXPECT_EQ(res_ninit(&state), 0);
  EXPECT_EQ(servers_of(state),
            (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
  EXPECT_EQ(search_of(state),
            (std::vector<std::string>{"env.example", "other.example"}));
  EXPECT_EQ(state.timeout, 3);
  EXPECT_EQ(state.attempts, 4);
  EXPECT_EQ(state.options, RES_DEFAULT | RES_INIT | RES_ROTATE);
  EXPECT_EQ(state.ndots, 1u);
  res_nclose(&state);
}

// The file is read by the library's line reader: one CR before a newline
// is dropped, and the tail of a line past its 5119th character is dropped
// with it, never read as a line of its own.
TEST(Init, FileLinesFollowTheLibrarysLineRules) {
  ConfiguredState state("#" + std::string(5118, 'x') +
                        "nameserver 10.0.0.7\r\n"
                        "search a.example b.example\r\n"
                        "options ndots:2\r\n");
  EXPECT_EQ(servers_of(*state.get()), (std::vector<std::string>{"0.0.0.0"}));
  EXPECT_EQ(search_of(*state.get()),
            (std::vector<std::string>{"a.example", "b.example"}));
  EXPECT_EQ(state->ndots, 2u);
}

// A missing file is not an error: res_ninit still returns 0 and the state is ready for use.
TEST(Init, MissingFileGivesDefaults) {
  TempDir etc;  // no resolv2 in it
  ScopedEnv etc_env("ETC", etc.path().string());
  ScopedEnv localdomain("LOCALDOMAIN", std::nullopt);
  ScopedEnv options("RES_OPTIONS", std::nullopt);
  res_state state{};
  EXPECT_EQ(res_ninit(&state), 0);
  EXPECT_EQ(servers_of(state), (std::vector<std::string>{"0.0.0.0"}));
  EXPECT_EQ(state.timeout, 5);
  EXPECT_EQ(state.attempts, 2);
  // Written as a number, so that a change to the value of a flag is noticed as well; a comparison
  // with the flag names would follow such a change.
  EXPECT_EQ(state.options, 0x2c1u);
  EXPECT_EQ(state.ndots, 1u);
  EXPECT_EQ(state.sort_count, 0u);
  // The expected domain depends on the machine, so it is worked out here by the same rule: what
  // follows the first dot, or nothing. The buffer is zeroed and one byte larger than the size
  // passed, so the name ends in a null even if gethostname cuts it.
  char host[256] = {};
  gethostname(host, 255);
  const char* dot = std::strchr(host, '.');
  EXPECT_STREQ(state.domain, dot != nullptr ? dot + 1 : "");
}

// Without resolv2 the host's resolv.conf is read, by the same rules: its
// IPv6 servers and its edns0 are taken, a link-local server on an
// interface this host lacks is refused, and option words the resolver does
// not know are ignored. resolv2, where it exists, wins.
TEST(Init, WithoutResolv2TheHostsResolvConfIsRead) {
  constexpr char kHostFile[] =
      "# written by a network manager\n"
      "nameserver 2001:db8::53\n"
      "nameserver 10.0.0.53\n"
      "nameserver fe80::1%nsw-none0\n"
      "nameserver 10.0.0.54\n"
      "search corp.example example.net\n"
      "options edns0 trust-ad ndots:2 timeout:1\n";
  ScopedEnv localdomain("LOCALDOMAIN", std::nullopt);
  ScopedEnv options("RES_OPTIONS", std::nullopt);
  // The second round adds resolv2 beside the same resolv.conf, so any difference in the result
  // comes from that file alone.
  for (const bool own_file : {false, true}) {
    SCOPED_TRACE(own_file ? "with resolv2" : "resolv.conf only");
    TempDir etc;
    etc.write("resolv.conf", kHostFile);
    if (own_file) {
      etc.write("resolv2", "nameserver 10.0.0.2\n");
    }
    ScopedEnv etc_env("ETC", etc.path().string());
    res_state state{};
    EXPECT_EQ(res_ninit(&state), 0);
    if (own_file) {
      // The files are not merged. With resolv2 present, resolv.conf adds no server, and ndots
      // stays at its default of 1 although resolv.conf asks for 2.
      EXPECT_EQ(servers_of(state), (std::vector<std::string>{"10.0.0.2"}));
      EXPECT_EQ(state.ndots, 1u);
    } else {
      EXPECT_EQ(server_texts(state),
                (std::vector<std::string>{"[2001:db8::53]:53", "10.0.0.53:53",
                                          "10.0.0.54:53"}));
      EXPECT_EQ(search_of(state),
                (std::vector<std::string>{"corp.example", "example.net"}));
      EXPECT_EQ(state.ndots, 2u);
      EXPECT_EQ(state.timeout, 1);
      EXPECT_EQ(state.options, RES_DEFAULT | RES_INIT | RES_USE_EDNS0);
    }
    res_nclose(&state);
  }
}

// Only a regular file is read: a directory, or a pipe with no writer
// (which would block the open), counts as a missing file.
TEST(Init, ConfigurationThatIsNotARegularFileGivesDefaults) {
  for (const bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "pipe" : "directory");
    TempDir etc;
    const std::string path = (etc.path() / "resolv2").string();
    // Mode 0600 or 0700 lets the test's own user open the path, so it is the kind of file that
    // decides and not a lack of permission.
    ASSERT_EQ(pipe ? mkfifo(path.c_str(), 0600) : mkdir(path.c_str(), 0700), 0);
    ScopedEnv etc_env("ETC", etc.path().string());
    ScopedEnv localdomain("LOCALDOMAIN", std::nullopt);
    ScopedEnv options("RES_OPTIONS", std::nullopt);
    const int before = open_descriptor_count();
    res_state state{};
    EXPECT_EQ(res_ninit(&state), 0);
    EXPECT_EQ(servers_of(state), (std::vector<std::string>{"0.0.0.0"}));
    // Whatever was opened to find out the kind of file must be closed again on this path too.
    EXPECT_EQ(open_descriptor_count(), before);
  }
}

// res_init works on `_res` and has rules of its own: its default is 4 attempts, where res_ninit
// gives 2. Zero fields take the defaults, while non-zero attempts, timeout and id are kept.
TEST(Init, DefaultRecordKeepsProgramSettings) {
  TempDir etc;
  ScopedEnv etc_env("ETC", etc.path().string());
  ScopedEnv localdomain("LOCALDOMAIN", std::nullopt);
  ScopedEnv options("RES_OPTIONS", std::nullopt);
  _res = res_state{};
  EXPECT_EQ(res_init(), 0);
  EXPECT_EQ(_res.attempts, 4);
  EXPECT_EQ(_res.timeout, 5);
  EXPECT_EQ(_res.options, RES_DEFAULT | RES_INIT);

  _res = res_state{};
  _res.attempts = 1;
  _res.timeout = 2;
  _res.options = RES_INIT | RES_USEVC;  // kept: RES_INIT is set with it
  _res.id = 1234;
  EXPECT_EQ(res_init(), 0);
  EXPECT_EQ(_res.attempts, 1);
  EXPECT_EQ(_res.timeout, 2);
  EXPECT_EQ(_res.options, RES_INIT | RES_USEVC);
  EXPECT_EQ(_res.id, 1234);

  _res = res_state{};
  _res.options = RES_USEVC;  // without RES_INIT the defaults replace it
  res_init();
  EXPECT_EQ(_res.options, RES_DEFAULT | RES_INIT);
  res_nclose(&_res);
  // Leaves `_res` at zero for tests that run later in the same process. The close comes first,
  // while the state still knows its descriptors.
  _res = res_state{};
}

TEST(Init, CloseOnFreshStateClosesNothing) {
  // A value-initialised state holds no descriptor, not even 0.
  int before = open_descriptor_count();
  res_state state{};
  // The socket fields are zero at this point, and 0 is also the number of standard input. Taking
  // them at face value would close it, and the count would drop by one.
  res_nclose(&state);
  EXPECT_EQ(open_descriptor_count(), before);
}

TEST(Init, RandomIds) {
  // Sixteen random identifiers: not a run of consecutive numbers, and not
  // all the same.
  std::vector<unsigned> ids;
  for (int i = 0; i < 16; ++i) {
    ids.push_back(res_randomid());
    EXPECT_LE(ids.back(), 0xffffu);
  }
  int sequential = 0;
  for (std::size_t i = 1; i < ids.size(); ++i) {
    // Adds 1 for each identifier that directly follows the one before it; the mask makes 0 the
    // successor of 0xffff. A random pair does this once in 65536 times, so three or more among 15
    // pairs would point to a counter.
    sequential += ids[i] == ((ids[i - 1] + 1) & 0xffff);
  }
  EXPECT_LT(sequential, 3);
  EXPECT_NE(std::count(ids.begin(), ids.end(), ids[0]), 16);
}

// A child made by fork(3) runs the at-fork handlers; one made by the system
// call directly does not, and must still not repeat its parent's ids.
pid_t fork_with_handlers() { return fork(); }
// With SIGCHLD as its only flag, clone behaves like fork: the null stack lets the child go on with
// its copy of the parent's, and waitpid can collect it as usual. Calling it through syscall goes
// past the C library's fork, which is what runs the handlers.
pid_t fork_by_system_call() {
  return static_cast<pid_t>(
      syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, nullptr));
}

TEST(Init, ForkedChildDrawsItsOwnIds) {
  struct Row {
    const char* label;
    pid_t (*fork)();
  } rows[] = {{"fork", fork_with_handlers},
              {"clone system call", fork_by_system_call}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    res_randomid();  // the parent has identifiers in hand
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = row.fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      unsigned ids[8];
      for (unsigned& id : ids) {
        id = res_randomid();
      }
      // _exit ends the child without exit handlers or a flush of output copied from the parent, so
      // the test program's own ending does not run twice. The 32 bytes are fewer than PIPE_BUF, so
      // they are written in one piece.
      _exit(write(fds[1], ids, sizeof ids) == sizeof ids ? 0 : 1);
    }
    unsigned child_ids[8] = {};
    EXPECT_EQ(read(fds[0], child_ids, sizeof child_ids),
              static_cast<ssize_t>(sizeof child_ids));
    int status = 0;
    waitpid(child, &status, 0);
    close(fds[0]);
    close(fds[1]);
    // The parent draws the same number after the fork. Had the child gone on from a copy of the
    // parent's generator, both would hold the same eight values; by chance that happens once in
    // 2^128 cases.
    std::vector<unsigned> parent(8);
    for (unsigned& id : parent) {
      id = res_randomid();
    }
    EXPECT_NE(std::vector<unsigned>(child_ids, child_ids + 8), parent);
  }
}

// --- where the identifiers' keys come from ---

// More than one key's worth of identifiers.
std::vector<unsigned> some_ids() {
  std::vector<unsigned> ids(300);
  for (unsigned& id : ids) {
    id = res_randomid();
  }
  return ids;
}

// A test with fixed key bytes can tell a generator that depends only on its key from one that
// mixes in something else.
TEST(RandomSource, DeviceStandsInForGetrandom) {
  // The identifiers follow from the key alone: the same device bytes give
  // the same identifiers, other bytes others.
  TempDir dir;
  const std::string a = dir.write("a", std::string(32, 'a')).string();
  const std::string b = dir.write("b", std::string(32, 'b')).string();
  std::vector<unsigned> first, again, other;
  {
    // Each of these scopes has to start with a new key from the named file. If the second one
    // carried on from the first, the two lists would not match.
    DeviceOnly only(a);
    first = some_ids();
  }
  {
    DeviceOnly only(a);
    again = some_ids();
  }
  {
    DeviceOnly only(b);
    other = some_ids();
  }
  EXPECT_EQ(first, again);
  EXPECT_NE(first, other);
  // Guards against a generator that ignores its position: constant output would pass the two
  // comparisons above.
  EXPECT_NE(std::count(first.begin(), first.end(), first[0]), 300);
  DeviceOnly only("/dev/urandom");
  unsigned char query[512];
  res_state state{};
  EXPECT_GT(res_nmkquery(&state, 0, "www.example.test", 1, 1, nullptr, 0,
                         nullptr, query, sizeof query),
            0);
}

// When no key can be had, the failure must reach the caller at each level and not turn into a
// guessable identifier. The two devices fail differently: one cannot be opened, the other holds 8
// bytes, too few for a key.
TEST(RandomSource, WithoutAnyThereIsNoQuery) {
  TempDir dir;
  const std::string missing = (dir.path() / "missing").string();
  const std::string short_key = dir.write("short", "12345678").string();
  ConfiguredState configured(resolv2_for({kNobodyA}));
  for (const std::string& device : {missing, short_key}) {
    SCOPED_TRACE(device);
    DeviceOnly only(device);
    // 0 is also a possible identifier, so errno is what marks the failure. It is cleared first, so
    // an older EIO cannot pass for this one.
    errno = 0;
    EXPECT_EQ(res_randomid(), 0u);
    EXPECT_EQ(errno, EIO);
    unsigned char query[512];
    errno = 0;
    EXPECT_EQ(res_nmkquery(configured.get(), 0, "www.example.test", 1, 1,
                           nullptr, 0, nullptr, query, sizeof query),
              -1);
    EXPECT_EQ(errno, EIO);
    unsigned char answer[512];
    // The failure to build the query is reported as NO_RECOVERY, which tells a caller that trying
    // again is of no use.
    EXPECT_EQ(res_nquery(configured.get(), "www.example.test", 1, 1, answer,
                         sizeof answer),
              -1);
    EXPECT_EQ(configured->last_h_errno, NO_RECOVERY);
  }
  // With a source again, queries are built again.
  unsigned char query[512];
  // The last DeviceOnly ended with the loop body, so the usual source is back. The earlier failure
  // must not be remembered.
  EXPECT_GT(res_nmkquery(configured.get(), 0, "www.example.test", 1, 1, nullptr,
                         0, nullptr, query, sizeof query),
            0);
}

// How often the most frequent value of f(ids[i], ids[i + 1]) occurs.
template <typename Relation>
int most_common_relation(const std::vector<unsigned>& ids, Relation f) {
  // One counter for each 16-bit value. The mask keeps the index in range when b - a wraps below
  // zero: from 5 to 3 gives 0xfffe. Fewer than two identifiers make no pair, and the result is 0.
  std::vector<int> seen(0x10000, 0);
  int most = 0;
  for (std::size_t i = 1; i < ids.size(); ++i) {
    most = std::max(most, ++seen[f(ids[i - 1], ids[i]) & 0xffff]);
  }
  return most;
}

TEST(Init, IdentifiersAcrossForkAreUnrelated) {
  // Large samples in a parent and its child. 4096 random 16-bit values
  // repeat a difference or an exclusive or about 3 times at most and share
  // a position by chance about once in 16 samples; the bounds leave a wide
  // margin.
  constexpr std::size_t kSample = 4096;
  res_randomid();  // the parent has identifiers in hand when it forks
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The identifiers are sent as 16-bit values, two bytes each, so the sample is 8192 bytes.
    std::vector<std::uint16_t> ids(kSample);
    for (std::uint16_t& id : ids) {
      id = static_cast<std::uint16_t>(res_randomid());
    }
    const auto bytes = static_cast<ssize_t>(ids.size() * sizeof ids[0]);
    _exit(write(fds[1], ids.data(), static_cast<std::size_t>(bytes)) == bytes
              ? 0
              : 1);
  }
  std::vector<std::uint16_t> received(kSample);
  std::size_t got = 0;
  // A read from a pipe may return less than was asked for, so the loop goes on from byte offset
  // got until all 8192 bytes are there. The total is checked after the child has been collected
  // and the descriptors closed.
  while (got < kSample * 2) {
    ssize_t n = read(fds[0], reinterpret_cast<char*>(received.data()) + got,
                     kSample * 2 - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  int status = 0;
  // Waiting comes after reading: a child blocked on a full pipe could not end while its parent
  // waited for it.
  waitpid(child, &status, 0);
  close(fds[0]);
  close(fds[1]);
  ASSERT_EQ(got, kSample * 2);
  std::vector<unsigned> theirs(received.begin(), received.end());
  std::vector<unsigned> ours(kSample);
  for (unsigned& id : ours) {
    id = res_randomid();
  }

  int same_place = 0;
  for (std::size_t i = 0; i < kSample; ++i) {
    same_place += ours[i] == theirs[i];
  }
  // Two unrelated samples agree at a given index once in 65536 cases, and 4096 / 65536 is 1/16
  // expected matches. A child that repeated its parent's sequence would score 4096.
  EXPECT_LT(same_place, 8);
  for (const std::vector<unsigned>* ids : {&ours, &theirs}) {
    // Differences expose a counter or any other fixed step: with ids 7, 8, 9 the value 1 would
    // occur for each of the 4095 pairs. The exclusive or below does the same for a fixed pattern
    // of flipped bits.
    EXPECT_LT(most_common_relation(
                  *ids, [](unsigned a, unsigned b) { return b - a; }),
              10);
    EXPECT_LT(most_common_relation(
                  *ids, [](unsigned a, unsigned b) { return a ^ b; }),
              10);
    // Sorted in a copy, because the original order is still needed for the comparison by position
    // after the loop.
    std::vector<unsigned> sorted = *ids;
    std::sort(sorted.begin(), sorted.end());
    // Drawing 4096 values out of 65536 gives about 4096 * 4096 / (2 * 65536) = 128 repeats, which
    // leaves about 3968 distinct ones. Far fewer would mean that values come from a smaller range
    // or in a short cycle.
    auto distinct = std::unique(sorted.begin(), sorted.end()) - sorted.begin();
    EXPECT_GT(distinct, 3850);  // about 3968 expected
  }
  // Nor is the child's sequence the parent's with an offset.
  std::vector<unsigned> offsets(kSample);
  for (std::size_t i = 0; i < kSample; ++i) {
    // The difference is taken modulo 65536. If the child's identifiers were the parent's plus a
    // constant, all 4096 entries would be that constant and the largest count below would be 4096,
    // although no value need match at its own index.
    offsets[i] = (theirs[i] - ours[i]) & 0xffff;
  }
  std::vector<int> seen(0x10000, 0);
  int most = 0;
  for (unsigned offset : offsets) {
    most = std::max(most, ++seen[offset]);
  }
  EXPECT_LT(most, 10);
}

}  // namespace
}  // namespace nsw::test
