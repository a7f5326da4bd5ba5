// The local accessor's hosts map against hosts files written for each case.
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nsw/addrtext/inet.h>
#include <nsw/platform/internal/file_reader.h>
#include <nsw/resolver/resolv.h>
#include <nsw/switch/files/lcl_acc.h>
#include <nsw/switch/internal/both_families.h>
#include <nsw/switch/irs.h>
#include "tests/common/test_util.h"

namespace nsw {
namespace {

using test::ScopedEnv;
using test::TempDir;

// One entry as text: "name [alias ...] = family address".
std::string describe(const hostent* entry) {
  // A miss becomes text too, so the case tables can expect "none" like any other result.
  if (entry == nullptr) {
    return "none";
  }
  std::string text = entry->h_name;
  for (char** alias = entry->h_aliases; *alias != nullptr; ++alias) {
    text += std::string(" ") + *alias;
  }
  char address[64] = "?";
  nsw::inet_ntop(entry->h_addrtype, entry->h_addr_list[0], address,
                 sizeof address);
  text += entry->h_addrtype == AF_INET6 ? " = inet6 " : " = inet ";
  text += address;
  // The local map should give one address per entry; a second would change the text and fail the
  // comparison.
  if (entry->h_addr_list[1] != nullptr) {
    text += " (more)";
  }
  return text;
}

// A hosts map of a fresh local accessor reading `dir`/hosts, with its own
// resolver state (options from the test, no configuration files).
class HostsMap {
 public:
  // The environment guards are built in the initialiser list, so ETC and the cleared resolver
  // variables are in place when the body calls res_ninit.
  explicit HostsMap(const TempDir& dir, unsigned long extra_options = 0)
      : etc_("ETC", dir.path().string()),
        localdomain_("LOCALDOMAIN", std::nullopt),
        res_options_("RES_OPTIONS", std::nullopt) {
    res_ninit(&resolver_);
    // Added after res_ninit, which fills in the options field and would overwrite them.
    resolver_.options |= extra_options;
    acc_ = irs_lcl_acc("");
    map_ = acc_->ho_map();
    // The null release function leaves the state with this object, so its h_errno can be read here
    // and the destructor closes it.
    map_->res_set(&resolver_, nullptr);
  }
  ~HostsMap() {
    // The map holds a pointer to resolver_, so it goes before the state is closed.
    map_.reset();
    res_nclose(&resolver_);
  }

  irs_ho& operator*() { return *map_; }
  irs_ho* operator->() { return map_.get(); }
  // Read from the test's own state, not from the global h_errno.
  int last_h_errno() const { return resolver_.last_h_errno; }

  // Rewinds first, so it lists the whole file even after other lookups, and leaves the map at its
  // end.
  std::vector<std::string> all() {
    std::vector<std::string> entries;
    map_->rewind();
    while (const hostent* entry = map_->next()) {
      entries.push_back(describe(entry));
    }
    return entries;
  }

 private:
  // The guards are declared first so that they outlive the resolver state, the accessor and the
  // map.
  ScopedEnv etc_;
  ScopedEnv localdomain_;
  ScopedEnv res_options_;
  res_state resolver_;
  std::unique_ptr<irs_acc> acc_;
  std::unique_ptr<irs_ho> map_;
};

using namespace std::string_literals;

// Every rule of a line in one file: comments, the inet_aton forms, lines
// without a name or with an address that is neither IPv4 nor IPv6 text, a
// CR LF ending, a NUL byte, a trailing-dot name and no final newline.
const std::string kHosts =
    "# the office\n"
    "10.0.0.1\tgw gateway  router # the way out\n"
    "127.1 short\n"
    "0x7f.0.0.2 hexadecimal\n"
    "10.0.0.3\n"
    "10.0.0.4 \t\n"
    " 10.0.0.5 leading-blank\n"
    "10.0.0.256 too-big\n"
    "host.example nameless-address\n"
    "2001:db8::1 v6host v6alias\n"
    "10.0.0.6 crlf alias6\r\n"
    "10.0.0.7 nul\0hidden\n"
    "0.0.0.0 zero\n"
    "10.0.0.8 Host. hostname\n"
    "10.0.0.9 gw second-gw\n"
    "10.0.0.10 last"s;

TEST(LocalHosts, EnumerationKeepsTheLinesThatGiveAnEntry) {
  TempDir dir;
  // The text is a std::string literal with the s suffix, so the NUL byte and what follows it do
  // reach the file.
  dir.write("hosts", kHosts);
  HostsMap map(dir);
  EXPECT_EQ(map.all(), (std::vector<std::string>{
                           "gw gateway router = inet 10.0.0.1",
                           "short = inet 127.0.0.1",
                           "hexadecimal = inet 127.0.0.2",
                           "v6host v6alias = inet6 2001:db8::1",
                           "crlf alias6 = inet 10.0.0.6",
                           "nul = inet 10.0.0.7",
                           "zero = inet 0.0.0.0",
                           "Host. hostname = inet 10.0.0.8",
                           "gw second-gw = inet 10.0.0.9",
                           "last = inet 10.0.0.10",
                       }));
  // Calling again at the end stays at the end. The code is HOST_NOT_FOUND, where a file that
  // cannot be read gives NETDB_INTERNAL.
  EXPECT_EQ(map->next(), nullptr);
  EXPECT_EQ(map.last_h_errno(), HOST_NOT_FOUND);
}

struct NameCase {
  const char* query;
  int af;
  const char* found;  // describe() of the entry, or "none"
};

// In a round of both families (getaddrinfo's two lookups) the second
// lookup may skip the file when the first read it all without a line of
// the other family: each lookup still finds what it finds alone, with or
// without inet6.
TEST(LocalHosts, BothFamiliesInARoundAsAlone) {
  TempDir dir;
  dir.write("hosts",
            "10.0.0.1 v4only\n2001:db8::2 v6only\n10.0.0.3 both\n"
            "2001:db8::3 both\n");
  for (const unsigned long options : {0UL, RES_USE_INET6}) {
    HostsMap map(dir, options);
    for (const char* name : {"v4only", "v6only", "both", "neither"}) {
      for (const int first : {AF_INET, AF_INET6}) {
        SCOPED_TRACE(std::string(name) + " " + std::to_string(first) + " " +
                     std::to_string(options));
        const int second = first == AF_INET ? AF_INET6 : AF_INET;
        const std::string alone[2] = {describe(map->byname2(name, first)),
                                      describe(map->byname2(name, second))};
        both_families round;
        EXPECT_EQ(describe(map->byname2(name, first)), alone[0]);
        round.second();
        EXPECT_EQ(describe(map->byname2(name, second)), alone[1]);
        EXPECT_EQ(map.last_h_errno(),
                  alone[1] == "none" ? HOST_NOT_FOUND : NETDB_SUCCESS);
      }
    }
  }
}

// Trailing dots are ignored on both sides: "router..." finds router, and "host" finds the line
// that says "Host.". Names must match whole, so "gate" and "hostnam" find nothing. Two lines are
// named gw and the first wins; the family must fit as well.
TEST(LocalHosts, NamesMatchWithoutTrailingDotsAndCase) {
  TempDir dir;
  dir.write("hosts", kHosts);
  HostsMap map(dir);
  const NameCase cases[] = {
      {"gw", AF_INET, "gw gateway router = inet 10.0.0.1"},  // the first
      {"GATEWAY.", AF_INET, "gw gateway router = inet 10.0.0.1"},
      {"router...", AF_INET, "gw gateway router = inet 10.0.0.1"},
      {"second-gw", AF_INET, "gw second-gw = inet 10.0.0.9"},
      {"host", AF_INET, "Host. hostname = inet 10.0.0.8"},
      {"hostnam", AF_INET, "none"},
      {"gate", AF_INET, "none"},
      {"v6alias", AF_INET6, "v6host v6alias = inet6 2001:db8::1"},
      {"v6host", AF_INET, "none"},
      {"short", AF_INET6, "none"},
      {"hidden", AF_INET, "none"},
      {"leading-blank", AF_INET, "none"},
      {"last", AF_INET, "last = inet 10.0.0.10"},
  };
  for (const NameCase& c : cases) {
    const hostent* entry = map->byname2(c.query, c.af);
    EXPECT_EQ(describe(entry), c.found) << c.query;
    // Success sets the code too, so an earlier miss does not linger in the state.
    EXPECT_EQ(map.last_h_errno(),
              entry != nullptr ? NETDB_SUCCESS : HOST_NOT_FOUND)
        << c.query;
  }
  EXPECT_EQ(describe(map->byname("v6host")), "none");  // IPv4 only
}

struct AddressCase {
  const char* text;  // parsed as `af`
  int af;
  int len;
  const char* found;
};

TEST(LocalHosts, AddressesWithIpv4InsideMatchTheIpv4Lines) {
  TempDir dir;
  dir.write("hosts", kHosts);
  HostsMap map(dir);
  const AddressCase cases[] = {
      {"10.0.0.1", AF_INET, 4, "gw gateway router = inet 10.0.0.1"},
      {"::ffff:10.0.0.1", AF_INET6, 16, "gw gateway router = inet 10.0.0.1"},
      {"::10.0.0.1", AF_INET6, 16, "gw gateway router = inet 10.0.0.1"},
      {"::", AF_INET6, 16, "zero = inet 0.0.0.0"},
      {"2001:db8::1", AF_INET6, 16, "v6host v6alias = inet6 2001:db8::1"},
      {"10.0.0.9", AF_INET, 16, "gw second-gw = inet 10.0.0.9"},
      {"10.0.0.3", AF_INET, 4, "none"},
      {"2001:db8::2", AF_INET6, 16, "none"},
  };
  for (const AddressCase& c : cases) {
    // Sixteen zeroed bytes hold either family and cover the case that passes a length of 16 for an
    // IPv4 address.
    unsigned char address[16] = {};
    ASSERT_EQ(nsw::inet_pton(c.af, c.text, address), 1) << c.text;
    EXPECT_EQ(describe(map->byaddr(address, c.len, c.af)), c.found) << c.text;
  }
}

TEST(LocalHosts, AddressOfAnUnknownFamilyOrTooShortIsRefused) {
  TempDir dir;
  dir.write("hosts", kHosts);
  HostsMap map(dir);
  const unsigned char address[16] = {10, 0, 0, 1};
  errno = 0;
  // The length would do for IPv4, so the refusal comes from the family alone.
  EXPECT_EQ(map->byaddr(address, 4, AF_UNIX), nullptr);
  EXPECT_EQ(errno, EAFNOSUPPORT);
  EXPECT_EQ(map.last_h_errno(), NETDB_INTERNAL);
  errno = 0;
  // Three bytes are too few for IPv4, and the four used below are too few for IPv6. Both give
  // EINVAL, unlike the unknown family.
  EXPECT_EQ(map->byaddr(address, 3, AF_INET), nullptr);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(map->byaddr(address, 4, AF_INET6), nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(map.last_h_errno(), NETDB_INTERNAL);
}

TEST(LocalHosts, WithInet6EveryIpv4LineIsReadAsMapped) {
  TempDir dir;
  dir.write("hosts", kHosts);
  HostsMap map(dir, RES_USE_INET6);
  // With the option set, IPv4 lines come back as inet6 entries, so asking for AF_INET by name has
  // nothing to match.
  EXPECT_EQ(describe(map->byname2("gw", AF_INET)), "none");
  EXPECT_EQ(describe(map->byname("gw")),
            "gw gateway router = inet6 ::ffff:10.0.0.1");
  // A plain IPv4 address still finds its line; just the entry returned is in mapped form.
  const unsigned char v4[4] = {10, 0, 0, 8};
  EXPECT_EQ(describe(map->byaddr(v4, 4, AF_INET)),
            "Host. hostname = inet6 ::ffff:10.0.0.8");
}

TEST(LocalHosts, LongLinesAreReadWholeUpToTheCap) {
  TempDir dir;
  std::string aliases;
  // Makes alias1 to alias39, five more than an entry keeps.
  for (int i = 1; i < 40; ++i) {
    aliases += " alias" + std::to_string(i);
  }
  const std::string long_alias(20000, 'l');
  // This alias alone is longer than the cap, so "lost" behind it falls outside what is read.
  const std::string beyond_cap(db_file::max_line + 100, 'x');
  dir.write("hosts", "10.0.0.1 forty" + aliases + "\n" +  //
                         "10.0.0.2 long " + long_alias + " tail\n" +
                         "10.0.0.3 capped " + beyond_cap + " lost\n" +
                         "10.0.0.4 after\n");
  HostsMap map(dir);

  // alias34 is the last one kept, at index 33. alias35 is dropped while reading, so a lookup
  // cannot find it either.
  const hostent* forty = map->byname2("alias34", AF_INET);
  ASSERT_NE(forty, nullptr);
  int count = 0;
  while (forty->h_aliases[count] != nullptr) {
    ++count;
  }
  EXPECT_EQ(count, 34);
  EXPECT_STREQ(forty->h_aliases[33], "alias34");
  EXPECT_EQ(map->byname2("alias35", AF_INET), nullptr);

  // "tail" stands after the 20000-character alias, so finding it shows that the line was read to
  // its end.
  const hostent* tail = map->byname2("tail", AF_INET);
  ASSERT_NE(tail, nullptr);
  EXPECT_STREQ(tail->h_name, "long");
  EXPECT_EQ(std::string(tail->h_aliases[0]), long_alias);

  // A line over the cap still gives its entry; what is lost is the part beyond the cap.
  const hostent* capped = map->byname2("capped", AF_INET);
  ASSERT_NE(capped, nullptr);
  EXPECT_EQ(map->byname2("lost", AF_INET), nullptr);
  // The rest of the capped line is skipped, not read as a line.
  EXPECT_EQ(describe(map->byname2("after", AF_INET)), "after = inet 10.0.0.4");
}

// A file that cannot be used: no entries, and no lookup blocks or fails
// differently from a missing file.
TEST(LocalHosts, MissingPipeOrDirectoryGivesNoEntries) {
  TempDir dir;
  // One map serves all three kinds, so each round has to try the path again and not rely on an
  // earlier failure.
  HostsMap map(dir);
  for (const char* kind : {"missing", "pipe", "directory"}) {
    const std::string path = (dir.path() / "hosts").string();
    if (std::string(kind) == "pipe") {
      // Nothing writes to this pipe, so a plain blocking open for reading would hang the test
      // here.
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    } else if (std::string(kind) == "directory") {
      // The pipe from the round before must go first, or the directory could not be created under
      // its name.
      std::filesystem::remove(path);
      std::filesystem::create_directory(path);
    }
    // As with the networks map, enumeration reports an internal error and the lookups a plain
    // miss.
    EXPECT_EQ(map->next(), nullptr) << kind;
    EXPECT_EQ(map.last_h_errno(), NETDB_INTERNAL) << kind;
    EXPECT_EQ(map->byname2("gw", AF_INET), nullptr) << kind;
    EXPECT_EQ(map.last_h_errno(), HOST_NOT_FOUND) << kind;
    const unsigned char address[4] = {10, 0, 0, 1};
    EXPECT_EQ(map->byaddr(address, 4, AF_INET), nullptr) << kind;
    EXPECT_EQ(map.last_h_errno(), HOST_NOT_FOUND) << kind;
  }
}

TEST(LocalHosts, MinimizeAndCloseLeaveNoDescriptorOpen) {
  TempDir dir;
  dir.write("hosts", kHosts);
  const int before = test::open_descriptor_count();
  {
    HostsMap map(dir);
    ASSERT_NE(map->byname2("gw", AF_INET), nullptr);
    EXPECT_EQ(test::open_descriptor_count(), before + 1);
    map->minimize();
    EXPECT_EQ(test::open_descriptor_count(), before);
    // Leaves a file open on purpose, so that the check after the block also tests the closing done
    // by the destructor.
    ASSERT_NE(map->next(), nullptr);  // reopens
  }
  EXPECT_EQ(test::open_descriptor_count(), before);
}

// Without a state of its own, the map makes one on first use.
TEST(LocalHosts, MapMakesItsOwnResolverState) {
  TempDir dir;
  dir.write("hosts", "10.0.0.1 gw\n");
  // HostsMap is not used here, because it would hand the map a state through res_set.
  ScopedEnv etc("ETC", dir.path().string());
  std::unique_ptr<irs_acc> acc = irs_lcl_acc("");
  std::unique_ptr<irs_ho> map = acc->ho_map();
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(describe(map->byname("gw")), "gw = inet 10.0.0.1");
  // The state was made during the lookup above, which also left its result code in it.
  res_state* state = map->res_get();
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(state->options & RES_INIT);
  EXPECT_EQ(state->last_h_errno, NETDB_SUCCESS);
}

TEST(LocalAccessor, OffersHostsButNoGroupOrUserMap) {
  std::unique_ptr<irs_acc> acc = irs_lcl_acc("");
  ASSERT_NE(acc, nullptr);
  EXPECT_NE(acc->ho_map(), nullptr);
  // Cleared before both calls, so irs_slot_empty has to come from the slot itself.
  errno = 0;
  EXPECT_EQ(acc->gr_map(), nullptr);
  EXPECT_EQ(errno, irs_slot_empty);
  errno = 0;
  EXPECT_EQ(acc->pw_map(), nullptr);
  EXPECT_EQ(errno, irs_slot_empty);
  // The first call makes and initialises the state; the next must return the same one, not make
  // another.
  res_state* state = acc->res_get();
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(state->options & RES_INIT);
  EXPECT_EQ(acc->res_get(), state);
  // Starts zeroed and is initialised in place by the res_get below. It was set without a release
  // function, so the test closes it.
  res_state own{};
  acc->res_set(&own, nullptr);  // the allocated one is released
  EXPECT_EQ(acc->res_get(), &own);
  EXPECT_TRUE(own.options & RES_INIT);
  res_nclose(&own);
}

}  // namespace
}  // namespace nsw
