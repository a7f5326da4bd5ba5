// The host-answer parser on answers built byte by byte: what it takes into
// the entry, what it skips, where it stops, and that it never reads or
// writes outside its buffers.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <nsw/dnswire/nameser.h>
#include <nsw/resolver/detail/res_config.h>
#include <nsw/resolver/resolv.h>
#include <nsw/switch/dns/detail/dns_host_answer.h>
#include "tests/common/dns_packet.h"
#include "tests/common/test_util.h"
#include "tests/switch/dns_test_util.h"

namespace nsw::test {
namespace {

// Feeds hand-made DNS replies to parse_host_answer and compares the resulting hostent and error
// code with what the records should give. A test builds a reply with PacketBuilder, hands it to
// parse, and reads the returned Outcome. One resolver state and one result buffer serve every
// parse of a test, so an option set midway holds for the parses that follow, and values are taken
// out of the hostent before the next parse reuses the buffer. The last two tests skip the replies
// and call sort_by_sortlist and map_hostent_to_v6 directly on address lists of their own.
constexpr const char* kName = "www.example.test";
constexpr const char* kReverse = "1.2.0.192.in-addr.arpa";
// Because -1 selects the answer's own size, a test that wants a negative length has to pass some
// other negative number, as the -1000 among the malformed cases does.
constexpr int kAsBuilt = -1;  // report the answer's own length

// What one parse left behind. The error code comes from the resolver state's last_h_errno, not
// from the global h_errno, so it belongs to this state alone.
struct Outcome {
  bool found = false;
  int herrno = 0;
  HostValue host;
};

class HostAnswer : public testing::Test {
 protected:
  // Parses `answer` from a heap block of exactly `anssiz` bytes (so a read
  // past it is caught by the address sanitizer), `reported` as the length
  // the resolver returned.
  Outcome parse(const Bytes& answer, const char* qname, int qtype,
                int reported = kAsBuilt, std::size_t anssiz = 0) {
    // Zero selects the answer's own size. A size given by the caller limits the block but not the
    // reported length: a 3234-byte answer with 1024 here is copied up to byte 1024 and still
    // reported as 3234.
    if (anssiz == 0) {
      anssiz = answer.size();
    }
    std::vector<unsigned char> block(anssiz);
    std::memcpy(block.data(), answer.data(), std::min(anssiz, answer.size()));
    // Only AAAA asks for 16-byte addresses. A PTR question goes in as AF_INET with size 4, just
    // like an A question, though no address is expected from its records.
    int af = qtype == ns_t_aaaa ? AF_INET6 : AF_INET;
    int size = qtype == ns_t_aaaa ? 16 : 4;
    hostent* host = parse_host_answer(
        &state_, result_.get(), block.data(),
        reported == kAsBuilt ? static_cast<int>(answer.size()) : reported,
        anssiz, qname, qtype, af, size);
    // The values are taken for a null host too, so host_value has to accept null; only the buffer
    // check below depends on a found entry.
    Outcome outcome{host != nullptr, state_.last_h_errno, host_value(host)};
    if (host != nullptr) {
      check_inside_buffer(host);
    }
    return outcome;
  }

  // Every name and address lies inside the result, addresses aligned.
  void check_inside_buffer(const hostent* host) {
    const char* begin = result_->buf;
    const char* end = begin + sizeof result_->buf;
    // A pointer passes if all its n bytes end within buf, or if it is exactly the start of the
    // result's separate address field. For names, n includes the closing NUL, so a name whose
    // terminator falls outside buf fails.
    auto inside = [&](const char* p, std::size_t n) {
      return (p >= begin && p + n <= end) ||
             (p == reinterpret_cast<const char*>(result_->address));
    };
    EXPECT_TRUE(inside(host->h_name, std::strlen(host->h_name) + 1));
    int count = 0;
    for (char** alias = host->h_aliases; *alias != nullptr; ++alias) {
      EXPECT_TRUE(inside(*alias, std::strlen(*alias) + 1));
      ++count;
    }
    // The count leaves out the closing null pointer, so a full table may hold exactly
    // DNS_HOST_MAXALIASES names. The address count below works the same way.
    EXPECT_LE(count, DNS_HOST_MAXALIASES);
    count = 0;
    for (char** a = host->h_addr_list; *a != nullptr; ++a) {
      EXPECT_TRUE(inside(*a, static_cast<std::size_t>(host->h_length)));
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(*a) % DNS_HOST_ADDR_ALIGN, 0u);
      ++count;
    }
    EXPECT_LE(count, DNS_HOST_MAXADDRS);
  }

  // Starts a reply holding the header and one question; callers go on adding records to the
  // returned builder. The question is given separately from the name handed to parse, which lets a
  // test make the two differ.
  static PacketBuilder reply(const char* qname, int qtype) {
    return PacketBuilder().id(1).response().question(
        qname, static_cast<std::uint16_t>(qtype));
  }

  // Zeroed, so a test begins with no option bits and no sort entries: names are checked, addresses
  // keep the order of the answer, and IPv4 stays IPv4 until the test says otherwise.
  res_state state_{};
  std::unique_ptr<dns_host_result> result_ =
      std::make_unique<dns_host_result>();
};

TEST_F(HostAnswer, CnameChainGivesCanonicalNameAliasesAndAddresses) {
  Bytes answer = reply("alias.example.test", ns_t_a)
                     .answer("alias.example.test", ns_t_cname,
                             wire_name("mid.example.test"))
                     .answer("mid.example.test", ns_t_cname, wire_name(kName))
                     .answer_a(kName, "192.0.2.1")
                     .answer_a(kName, "192.0.2.2")
                     .build();
  Outcome out = parse(answer, "alias.example.test", ns_t_a);
  ASSERT_TRUE(out.found);
  EXPECT_EQ(out.herrno, NETDB_SUCCESS);
  EXPECT_EQ(out.host.name, kName);
  EXPECT_EQ(out.host.aliases, (std::vector<std::string>{"alias.example.test",
                                                        "mid.example.test"}));
  EXPECT_EQ(out.host.addresses,
            (std::vector<std::string>{"192.0.2.1", "192.0.2.2"}));
  EXPECT_EQ(out.host.addrtype, AF_INET);
  EXPECT_EQ(out.host.length, 4);
}

TEST_F(HostAnswer, KeepsAtMost34AddressesAndDropsDuplicates) {
  PacketBuilder many = reply(kName, ns_t_a);
  for (int i = 0; i < 40; ++i) {
    many.answer_a(kName, "10.0.0." + std::to_string(i + 1));
  }
  Outcome out = parse(many.build(), kName, ns_t_a);
  ASSERT_TRUE(out.found);
  ASSERT_EQ(out.host.addresses.size(), 34u);
  EXPECT_EQ(out.host.addresses.back(), "10.0.0.34");

  // Four records carry two different addresses. The repeats are dropped and the first appearance
  // of each address decides its place.
  Bytes twice = reply(kName, ns_t_a)
                    .answer_a(kName, "192.0.2.1")
                    .answer_a(kName, "192.0.2.2")
                    .answer_a(kName, "192.0.2.1")
                    .answer_a(kName, "192.0.2.2")
                    .build();
  out = parse(twice, kName, ns_t_a);
  EXPECT_EQ(out.host.addresses,
            (std::vector<std::string>{"192.0.2.1", "192.0.2.2"}));
}

// Records that do not belong to the entry are passed over; a name that
// fails the check stops the walk.
TEST_F(HostAnswer, SkipsForeignRecordsOfEveryKind) {
  // Each record before the last has one thing wrong: the owner, the data length, the class, or the
  // type. If any of them were taken, its address would show up beside 10.0.0.4. The last record
  // differs from the question only in letter case and the closing dot, which must not matter when
  // owners are compared.
  Bytes answer =
      reply(kName, ns_t_a)
          .answer("other.example.test", ns_t_a, Bytes{10, 0, 0, 1})
          .answer(kName, ns_t_a, Bytes{10, 0, 0, 2, 9})        // length 5
          .answer(kName, ns_t_a, Bytes{10, 0, 0, 3}, 300, 3)   // class CH
          .answer(kName, ns_t_aaaa, aaaa_data("2001:db8::1"))  // other type
          .answer(kName, ns_t_txt, Bytes{2, 'h', 'i'})
          .answer_a("WWW.Example.TEST.", "10.0.0.4")
          .build();
  Outcome out = parse(answer, kName, ns_t_a);
  ASSERT_TRUE(out.found);
  EXPECT_EQ(out.host.addresses, (std::vector<std::string>{"10.0.0.4"}));
  // The owner's spelling of the first address becomes the official name.
  EXPECT_EQ(out.host.name, "WWW.Example.TEST");
}

TEST_F(HostAnswer, MixedFamiliesInALargeAnswerKeepOnlyTheAskedOne) {
  PacketBuilder mixed = reply(kName, ns_t_aaaa);
  // A and AAAA records alternate, 60 in all, so the parser has to step over every second one. The
  // 30 wanted addresses stay below the limit of 34, so a short list would mean a record was lost.
  // The number is pasted in as text: the last address reads 2001:db8::30.
  for (int i = 0; i < 30; ++i) {
    std::string n = std::to_string(i + 1);
    mixed.answer_a(kName, "10.0.1." + n);
    mixed.answer(kName, ns_t_aaaa, aaaa_data(("2001:db8::" + n).c_str()));
  }
  Outcome out = parse(mixed.build(), kName, ns_t_aaaa);
  ASSERT_TRUE(out.found);
  EXPECT_EQ(out.host.addrtype, AF_INET6);
  EXPECT_EQ(out.host.length, 16);
  ASSERT_EQ(out.host.addresses.size(), 30u);
  EXPECT_EQ(out.host.addresses[29], "2001:db8::30");
}

TEST_F(HostAnswer, MalformedAnswersGiveNoRecovery) {
  // A well-formed reply of 66 bytes: 12 of header, 18 of question name, 4 of type and class, and a
  // 32-byte record. The cases below cut it short, damage it, or report a false length for it.
  Bytes good = reply(kName, ns_t_a).answer_a(kName, "192.0.2.1").build();
  Bytes two_questions = PacketBuilder()
                            .response()
                            .question(kName, ns_t_a)
                            .question(kName, ns_t_a)
                            .answer_a(kName, "192.0.2.1")
                            .build();
  Bytes no_question = PacketBuilder().response().build();
  Bytes wrong_owner =
      reply(kName, ns_t_a).answer_a("ftp.example.test", "192.0.2.1").build();
  Bytes only_cname =
      reply(kName, ns_t_a)
          .answer(kName, ns_t_cname, wire_name("elsewhere.example.test"))
          .build();
  // Offset 12 is the first byte after the header, where the question name starts. The two bytes
  // form a compression pointer to offset 12 again, so expanding the name must give up instead of
  // following it forever.
  Bytes bad_question = good;
  bad_question[12] = 0xc0;  // a pointer to itself
  bad_question[13] = 12;
  struct Case {
    const char* what;
    Bytes answer;
    int reported;
  } cases[] = {
      {"shorter than a header", Bytes(good.begin(), good.begin() + 11),
       kAsBuilt},
      {"two questions", two_questions, kAsBuilt},
      {"no question", no_question, kAsBuilt},
      {"question cut short", Bytes(good.begin(), good.begin() + 30), kAsBuilt},
      {"question name loops", bad_question, kAsBuilt},
      {"owner is another name", wrong_owner, kAsBuilt},
      {"CNAME leads nowhere", only_cname, kAsBuilt},
      {"negative length", good, -1000},
  };
  for (const Case& c : cases) {
    Outcome out = parse(c.answer, kName, ns_t_a, c.reported);
    EXPECT_FALSE(out.found) << c.what;
    EXPECT_EQ(out.herrno, NO_RECOVERY) << c.what;
  }
}

// A record that runs past the end stops the walk; what came before it
// still makes the entry. A stream answer longer than the buffer is read
// only within the buffer.
TEST_F(HostAnswer, StopsAtTheEndOfTheBuffer) {
  // One hundred records make 34 + 100 * 32 = 3234 bytes, well over the 1024 the parser may read.
  // The reported length stays 3234, so the parser has to bound its walk by the smaller buffer
  // size.
  PacketBuilder long_answer = reply(kName, ns_t_a);
  for (int i = 0; i < 100; ++i) {
    long_answer.answer_a(kName, "10.0.2." + std::to_string(i + 1));
  }
  Bytes answer = long_answer.build();
  ASSERT_GT(answer.size(), 1024u);
  Outcome out =
      parse(answer, kName, ns_t_a, static_cast<int>(answer.size()), 1024);
  ASSERT_TRUE(out.found);
  // 34 bytes of header and question, then 32 bytes per record: 30 records
  // lie wholly inside the first 1024 bytes.
  EXPECT_EQ(out.host.addresses.size(), 30u);

  // The reply is 98 bytes long and loses 2. The second record still announces 4 bytes of data
  // while only 2 are left, so it is not taken, and the first address alone makes the entry.
  Bytes cut = reply(kName, ns_t_a)
                  .answer_a(kName, "192.0.2.1")
                  .answer_a(kName, "192.0.2.2")
                  .build();
  cut.resize(cut.size() - 2);  // the second record's data is cut
  out = parse(cut, kName, ns_t_a);
  ASSERT_TRUE(out.found);
  EXPECT_EQ(out.host.addresses, (std::vector<std::string>{"192.0.2.1"}));
}

TEST_F(HostAnswer, CnameLoopEndsWithoutAddresses) {
  PacketBuilder loop = reply("a.example.test", ns_t_a);
  // The 80 CNAMEs send the expected name back and forth between two owners without ever reaching
  // an address. The walk has to end by itself, and with no address it gives no entry.
  for (int i = 0; i < 40; ++i) {
    loop.answer("a.example.test", ns_t_cname, wire_name("b.example.test"));
    loop.answer("b.example.test", ns_t_cname, wire_name("a.example.test"));
  }
  Outcome out = parse(loop.build(), "a.example.test", ns_t_a);
  EXPECT_FALSE(out.found);
  EXPECT_EQ(out.herrno, NO_RECOVERY);

  // More aliases than the table holds: the chain stops at 34 and the
  // addresses of the canonical name no longer match.
  PacketBuilder chain = reply("c0.example.test", ns_t_a);
  // The 36 links lead from c0 to c36, two more than the alias limit allows, so the expected name
  // never becomes c36 and the A record at the end counts as foreign.
  for (int i = 0; i < 36; ++i) {
    chain.answer("c" + std::to_string(i) + ".example.test", ns_t_cname,
                 wire_name("c" + std::to_string(i + 1) + ".example.test"));
  }
  chain.answer_a("c36.example.test", "192.0.2.9");
  out = parse(chain.build(), "c0.example.test", ns_t_a);
  EXPECT_FALSE(out.found);
}

// A label holding a dot or a NUL expands to an escaped name, which is not a
// host name: the walk stops there and the name never reaches the entry,
// unless "no-check-names" asks for names as they are.
TEST_F(HostAnswer, NamesFailingTheHostNameCheck) {
  // The labels are spelled out as bytes because in a textual name a dot separates labels: here the
  // first label has length 3 and holds "a.b" as one unit. The second array does the same with a
  // zero byte in the middle of a label.
  Bytes dotted_label = {3,   'a', '.', 'b', 7,   'e', 'x', 'a', 'm',
                        'p', 'l', 'e', 4,   't', 'e', 's', 't', 0};
  Bytes nul_label = {3, 'a', 0, 'b', 4, 't', 'e', 's', 't', 0};
  Bytes cname_to_dotted =
      reply(kName, ns_t_a).answer(kName, ns_t_cname, dotted_label).build();
  Bytes a_at_good =
      reply(kName, ns_t_a)
          .answer_a(kName, "192.0.2.1")
          .raw_answer(raw_record(nul_label, ns_t_a, 1, Bytes{192, 0, 2, 2}))
          .answer_a(kName, "192.0.2.3")
          .build();
  Bytes ptr_to_underscore =
      reply(kReverse, ns_t_ptr)
          .answer(kReverse, ns_t_ptr, wire_name("bad_name.example.test"))
          .build();

  Outcome out = parse(cname_to_dotted, kName, ns_t_a);
  EXPECT_FALSE(out.found);
  out = parse(a_at_good, kName, ns_t_a);
  ASSERT_TRUE(out.found);  // the walk stopped at the bad owner
  EXPECT_EQ(out.host.addresses, (std::vector<std::string>{"192.0.2.1"}));
  out = parse(ptr_to_underscore, kReverse, ns_t_ptr);
  EXPECT_FALSE(out.found);
  EXPECT_EQ(out.herrno, NO_RECOVERY);

  // The option stays set in the shared state until the end of the test, so the parses that expect
  // a refusal have to run before this step.
  state_.options |= RES_NOCHECKNAME;
  out = parse(ptr_to_underscore, kReverse, ns_t_ptr);
  ASSERT_TRUE(out.found);
  EXPECT_EQ(out.host.name, "bad_name.example.test");
  Bytes a_at_dotted =
      reply(kName, ns_t_a)
          .answer(kName, ns_t_cname, dotted_label)
          .raw_answer(raw_record(dotted_label, ns_t_a, 1, Bytes{192, 0, 2, 4}))
          .build();
  out = parse(a_at_dotted, kName, ns_t_a);
  ASSERT_TRUE(out.found);
  EXPECT_EQ(out.host.name, "a\\.b.example.test");  // printed as it is
}

TEST_F(HostAnswer, PointerRecordsNameTheHost) {
  Bytes two = reply(kReverse, ns_t_ptr)
                  .answer(kReverse, ns_t_ptr, wire_name(kName))
                  .answer(kReverse, ns_t_ptr, wire_name("web.example.test"))
                  .answer("9.2.0.192.in-addr.arpa", ns_t_ptr,
                          wire_name("stranger.example.test"))
                  .build();
  Outcome out = parse(two, kReverse, ns_t_ptr);
  ASSERT_TRUE(out.found);
  EXPECT_EQ(out.host.name, kName);
  EXPECT_EQ(out.host.aliases, (std::vector<std::string>{"web.example.test"}));
  EXPECT_TRUE(out.host.addresses.empty());  // byaddr supplies the address

  // Classless delegation: a CNAME names the owner of the PTR record.
  Bytes delegated =
      reply(kReverse, ns_t_ptr)
          .answer(kReverse, ns_t_cname,
                  wire_name("1.0-25.2.0.192.in-addr.arpa"))
          .answer("1.0-25.2.0.192.IN-ADDR.ARPA.", ns_t_ptr, wire_name(kName))
          .build();
  out = parse(delegated, kReverse, ns_t_ptr);
  ASSERT_TRUE(out.found);
  EXPECT_EQ(out.host.name, kName);

  Bytes wrong_owner =
      reply(kReverse, ns_t_ptr)
          .answer("2.2.0.192.in-addr.arpa", ns_t_ptr, wire_name(kName))
          .build();
  out = parse(wrong_owner, kReverse, ns_t_ptr);
  EXPECT_FALSE(out.found);
  EXPECT_EQ(out.herrno, NO_RECOVERY);
}

// The question becomes the entry's name, so it must be one the lookup
// asks: the name, or for a forward lookup the name in a search-list domain
// or under its host alias.
TEST_F(HostAnswer, QuestionMustBeANameTheLookupAsks) {
  // The alias file maps gw to gw.b.example, and the local domains give the search list a.example
  // and example. The directory and the variable must outlive the loop below, which is why both are
  // locals of the whole test.
  TempDir dir;
  ScopedEnv aliases("HOSTALIASES", dir.write("aliases", "gw gw.b.example\n"));
  res_conf_sources sources;
  sources.localdomain = "a.example example";
  res_configure(&state_, sources);
  struct Row {
    const char* qname;
    const char* question;
    int qtype;
    bool taken;
  } rows[] = {
      {"www.example.test", "www.example.test", ns_t_a, true},
      {"www.example.test.", "WWW.Example.TEST", ns_t_a, true},
      {"www.example.test", "evil.example.test", ns_t_a, false},
      {"www.example.test", "www.example.test.evil", ns_t_aaaa, false},
      {"www", "www.a.example", ns_t_a, true},
      {"www", "www.example", ns_t_aaaa, true},
      {"www", "www.b.example", ns_t_a, false},
      {"www", "a.example", ns_t_a, false},
      {"gw", "gw.b.example", ns_t_a, true},
      {"gw.a", "gw.b.example", ns_t_a, false},  // aliases are for one label
      {kReverse, kReverse, ns_t_ptr, true},
      {kReverse, "2.2.0.192.in-addr.arpa", ns_t_ptr, false},
      {kReverse, "1.2.0.192.in-addr.arpa.example", ns_t_ptr, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.qname) + " asked, " + row.question +
                 " answered");
    // The record data has to fit the question type, or a row could be refused for its data and not
    // for its name.
    Bytes data = row.qtype == ns_t_ptr    ? wire_name(kName)
                 : row.qtype == ns_t_aaaa ? aaaa_data("2001:db8::1")
                                          : Bytes{10, 0, 0, 99};
    // The record's owner equals the question, so each reply is consistent in itself. Only the
    // comparison with the name asked can refuse it.
    Bytes answer =
        reply(row.question, row.qtype)
            .answer(row.question, static_cast<std::uint16_t>(row.qtype), data)
            .build();
    Outcome out = parse(answer, row.qname, row.qtype);
    EXPECT_EQ(out.found, row.taken);
    EXPECT_EQ(out.herrno, row.taken ? NETDB_SUCCESS : NO_RECOVERY);
    // For a PTR row the official name is the record's target, not the question, so it is not
    // compared here.
    if (row.taken && row.qtype != ns_t_ptr) {
      EXPECT_EQ(out.host.name, row.question);
    }
  }
  // Without the alias file the alias is not a name the lookup asks.
  state_.options |= RES_NOALIASES;
  Bytes answer = reply("gw.b.example", ns_t_a)
                     .answer_a("gw.b.example", "10.0.0.9")
                     .build();
  EXPECT_FALSE(parse(answer, "gw", ns_t_a).found);
}

TEST_F(HostAnswer, SortListOrdersIPv4AddressesOnly) {
  res_parse_sortlist("10.0.0.0/255.0.0.0", state_.sortlist, 0);
  state_.sort_count = 1;
  Bytes v4 = reply(kName, ns_t_a)
                 .answer_a(kName, "192.168.1.1")
                 .answer_a(kName, "10.1.1.1")
                 .build();
  EXPECT_EQ(parse(v4, kName, ns_t_a).host.addresses,
            (std::vector<std::string>{"10.1.1.1", "192.168.1.1"}));
  Bytes v6 = reply(kName, ns_t_aaaa)
                 .answer(kName, ns_t_aaaa, aaaa_data("2001:db8::2"))
                 .answer(kName, ns_t_aaaa, aaaa_data("::ffff:10.1.1.1"))
                 .build();
  EXPECT_EQ(parse(v6, kName, ns_t_aaaa).host.addresses,
            (std::vector<std::string>{"2001:db8::2", "::ffff:10.1.1.1"}));
  // With the count at zero the entry still lies in the array but is not used, and the answer's
  // order returns.
  state_.sort_count = 0;
  EXPECT_EQ(parse(v4, kName, ns_t_a).host.addresses,
            (std::vector<std::string>{"192.168.1.1", "10.1.1.1"}));
}

// The question is still for A records. The option turns each 4-byte address into 16 bytes under
// the ::ffff: prefix, and the entry's family and length must change along with the list, since
// callers read the addresses by them.
TEST_F(HostAnswer, Inet6MapsIPv4Entries) {
  state_.options |= RES_USE_INET6;
  Bytes v4 = reply(kName, ns_t_a)
                 .answer_a(kName, "192.0.2.1")
                 .answer_a(kName, "192.0.2.2")
                 .build();
  Outcome out = parse(v4, kName, ns_t_a);
  ASSERT_TRUE(out.found);
  EXPECT_EQ(out.host.addrtype, AF_INET6);
  EXPECT_EQ(out.host.length, 16);
  EXPECT_EQ(out.host.addresses,
            (std::vector<std::string>{"::ffff:192.0.2.1", "::ffff:192.0.2.2"}));
}

// One row of the sorting table: the sort list as configuration text, the addresses as they arrive,
// and the order expected afterwards. Both vectors of a row have the same length.
struct SortCase {
  const char* sortlist;
  std::vector<const char*> in;
  std::vector<const char*> out;
};

TEST(SortBySortlist, OrdersByFirstMatchingEntryAndKeepsTies) {
  const SortCase cases[] = {
      {"10.0.0.0/255.0.0.0",
       {"192.168.1.1", "10.1.1.1"},
       {"10.1.1.1", "192.168.1.1"}},
      {"10.0.0.0/255.0.0.0 192.168.0.0/255.255.0.0",
       {"172.16.0.1", "192.168.3.3", "10.9.9.9", "192.168.4.4", "10.8.8.8"},
       {"10.9.9.9", "10.8.8.8", "192.168.3.3", "192.168.4.4", "172.16.0.1"}},
      {"130.155.160.0/255.255.240.0 130.155.0.0",
       {"130.155.1.1", "130.155.161.1", "1.1.1.1"},
       {"130.155.161.1", "130.155.1.1", "1.1.1.1"}},
      {"10.0.0.0/255.0.0.0",
       {"10.0.0.1", "10.0.0.2"},
       {"10.0.0.1", "10.0.0.2"}},
  };
  for (const SortCase& c : cases) {
    res_state state{};
    // The mask limits the count to 0 through 15; the one or two entries of these rows pass through
    // unchanged.
    state.sort_count = static_cast<unsigned>(
                           res_parse_sortlist(c.sortlist, state.sortlist, 0)) &
                       0xf;
    // Sized before the loop, so the pointers collected in list stay valid. The list has no closing
    // null, which is why its length is passed to the sort.
    std::vector<in_addr> addresses(c.in.size());
    std::vector<char*> list;
    for (std::size_t i = 0; i < c.in.size(); ++i) {
      nsw::inet_pton(AF_INET, c.in[i], &addresses[i]);
      list.push_back(reinterpret_cast<char*>(&addresses[i]));
    }
    sort_by_sortlist(state, list.data(), static_cast<int>(list.size()));
    for (std::size_t i = 0; i < c.out.size(); ++i) {
      char text[16];
      nsw::inet_ntop(AF_INET, list[i], text, sizeof text);
      EXPECT_STREQ(text, c.out[i]) << c.sortlist << " position " << i;
    }
  }
}

TEST(MapHostentToV6, CutsTheListWhereRoomRunsOut) {
  // The cursor gets 43 bytes. Two mapped addresses need at most 2 * 20 = 40 and fit, while three
  // need at least 3 * 16 = 48, so the third has to be dropped.
  alignas(4) char buf[44] = {};
  in_addr a{}, b{}, c{};
  nsw::inet_pton(AF_INET, "192.0.2.1", &a);
  nsw::inet_pton(AF_INET, "192.0.2.2", &b);
  nsw::inet_pton(AF_INET, "192.0.2.3", &c);
  char* list[] = {reinterpret_cast<char*>(&a), reinterpret_cast<char*>(&b),
                  reinterpret_cast<char*>(&c), nullptr};
  char* aliases[] = {nullptr};
  hostent host{};
  host.h_aliases = aliases;
  host.h_addrtype = AF_INET;
  host.h_length = 4;
  host.h_addr_list = list;
  // One byte in: each address costs up to 4 alignment bytes and 16.
  detail::text_cursor cursor(buf + 1, sizeof buf - 1);
  // The pointers in list are redirected in place to the mapped copies, and the list is closed with
  // a null where the third address stood.
  map_hostent_to_v6(&host, cursor);
  EXPECT_EQ(host.h_addrtype, AF_INET6);
  EXPECT_EQ(host.h_length, 16);
  ASSERT_NE(list[0], nullptr);
  ASSERT_NE(list[1], nullptr);
  EXPECT_EQ(list[2], nullptr);
  EXPECT_EQ(host_value(&host).addresses,
            (std::vector<std::string>{"::ffff:192.0.2.1", "::ffff:192.0.2.2"}));

  map_hostent_to_v6(&host, cursor);  // already IPv6: left alone
  EXPECT_EQ(host.h_length, 16);
}

}  // namespace
}  // namespace nsw::test
