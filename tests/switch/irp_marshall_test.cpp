// The text form of the records the lookup daemon exchanges: writers,
// readers, and the round trip between them.

#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <nsw/addrtext/inet.h>
#include <nsw/support/memcluster.h>
#include <nsw/switch/irp/irp_marshall.h>

namespace nsw {
namespace {

// A null-terminated list of texts that outlives the record pointing to it.
struct text_list {
  // The pointers are taken from the member strings after the move, because a short string may keep
  // its characters inside the string object itself. For the same reason the list must not be
  // copied: the copy's pointers would still lead into the original's texts.
  explicit text_list(std::vector<std::string> items) : texts(std::move(items)) {
    for (std::string& text : texts) {
      pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
  }
  char** get() { return pointers.data(); }
  std::vector<std::string> texts;
  std::vector<char*> pointers;
};

// A null list and a list holding just its terminator both come back as an empty vector, so
// comparisons through this helper don't tell the two apart.
std::vector<std::string> texts_of(char** list) {
  std::vector<std::string> out;
  for (; list != nullptr && *list != nullptr; ++list) {
    out.emplace_back(*list);
  }
  return out;
}

// Writes with a block of the writer's own; the text, or "" on failure.
template <typename Write>
std::string written(Write write) {
  // A null pointer asks the writer to allocate the block itself. The writer then stores the
  // block's address and size in these two variables.
  char* text = nullptr;
  std::size_t size = 0;
  if (write(&text, &size) != 0) {
    // A writer that fails must not leave a block behind, since nothing on this path would give one
    // back.
    EXPECT_EQ(text, nullptr);
    return "";
  }
  std::string out(text);
  // The size reported is that of the block, not of the text. It has to cover the terminator and
  // may be larger.
  EXPECT_GE(size, out.size() + 1);
  // The block goes back with the size the writer reported, not the text's length, and after its
  // characters have been copied out.
  memput(text, size);
  return out;
}

TEST(IrpMarshall, GroupSizeQueryBlockAndCallerBuffer) {
  text_list members({"a", "b"});
  group gr{};
  gr.gr_name = const_cast<char*>("staff");
  gr.gr_passwd = const_cast<char*>("x");
  gr.gr_gid = 10;
  gr.gr_mem = members.get();
  const std::string expected = "staff:x:10:a,b:";

  std::size_t needed = 0;
  // With no place for a block, the call writes no text and just reports the space needed, here at
  // least 16 bytes: 15 characters and the terminator.
  ASSERT_EQ(irp_marshall_gr(&gr, nullptr, &needed), 0);
  EXPECT_GE(needed, expected.size() + 1);

  char* block = nullptr;
  std::size_t size = 0;
  ASSERT_EQ(irp_marshall_gr(&gr, &block, &size), 0);
  // A block the writer allocates is two bytes larger than the answer to the size query. Changing
  // that margin in the writer breaks this line.
  EXPECT_EQ(size, needed + 2);
  EXPECT_EQ(std::string(block), expected);
  memput(block, size);

  // Eight bytes can't hold the 16 that the text and its terminator need. A caller's own buffer
  // that is too small is refused with EINVAL, not replaced by a larger block.
  char small[8];
  char* buffer = small;
  size = sizeof small;
  errno = 0;
  EXPECT_EQ(irp_marshall_gr(&gr, &buffer, &size), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(irp_marshall_gr(nullptr, &buffer, &size), -1);
  EXPECT_EQ(irp_marshall_gr(&gr, &buffer, nullptr), -1);
}

TEST(IrpMarshall, WritersProduceTheirForms) {
  text_list mail({"mail"});
  // The record keeps the port in network byte order while the text carries it in host order, so
  // htons(25) must come out as 25.
  servent smtp{const_cast<char*>("smtp"), mail.get(), htons(25),
               const_cast<char*>("tcp")};
  // The port is written as a signed 16-bit number, so 40000 becomes 40000 - 65536 = -25536. The
  // null alias list gives an empty field.
  servent high{const_cast<char*>("high"), nullptr, htons(40000),
               const_cast<char*>("udp")};
  text_list tcp_alias({"TCP"});
  protoent tcp{const_cast<char*>("tcp"), tcp_alias.get(), 6};

  // A host record's address list points to raw address bytes in network order, not to text, hence
  // inet_pton here and the casts below.
  in_addr v4[2];
  inet_pton(AF_INET, "192.0.2.1", &v4[0]);
  inet_pton(AF_INET, "192.0.2.2", &v4[1]);
  char* v4_list[] = {reinterpret_cast<char*>(&v4[0]),
                     reinterpret_cast<char*>(&v4[1]), nullptr};
  text_list web({"web"});
  hostent www{const_cast<char*>("www"), web.get(), AF_INET, 4, v4_list};
  in6_addr loopback = IN6ADDR_LOOPBACK_INIT;
  char* v6_list[] = {reinterpret_cast<char*>(&loopback), nullptr};
  char* no_aliases[] = {nullptr};
  // Host records separate their fields with @, so the colons in an address such as ::1 can't be
  // taken for field breaks.
  hostent h6{const_cast<char*>("h"), no_aliases, AF_INET6, 16, v6_list};

  unsigned char ten_one[4] = {10, 1, 0, 0};
  unsigned char host_route[4] = {192, 0, 2, 200};
  text_list lo({"lo"});
  nwent net{const_cast<char*>("ten-one"), lo.get(), AF_INET, ten_one, 16};
  nwent route{const_cast<char*>("gw"), nullptr, AF_INET, host_route, 32};
  // This network is a plain number in host order, unlike the byte arrays above. 0xc0a801 has the
  // octets 0, 192, 168 and 1, and the text shows all four, including the leading zero.
  netent office{const_cast<char*>("office"), nullptr, AF_INET, 0xc0a801};

  struct Case {
    std::string got;
    std::string want;
  } cases[] = {
      {written([&](char** t, std::size_t* s) {
         return irp_marshall_sv(&smtp, t, s);
       }),
       "smtp:mail:25:tcp:"},
      {written([&](char** t, std::size_t* s) {
         return irp_marshall_sv(&high, t, s);
       }),
       "high::-25536:udp:"},
      {written([&](char** t, std::size_t* s) {
         return irp_marshall_pr(&tcp, t, s);
       }),
       "tcp:TCP:6:"},
      {written([&](char** t, std::size_t* s) {
         return irp_marshall_ho(&www, t, s);
       }),
       "www@web@AF_INET@4@192.0.2.1,192.0.2.2@"},
      {written([&](char** t, std::size_t* s) {
         return irp_marshall_ho(&h6, t, s);
       }),
       "h@@AF_INET6@16@::1@"},
      {written([&](char** t, std::size_t* s) {
         return irp_marshall_ng("h1", nullptr, "d1", t, s);
       }),
       "(h1,,d1)"},
      {written([&](char** t, std::size_t* s) {
         return irp_marshall_nw(&net, t, s);
       }),
       "ten-one:lo:AF_INET:10.1/16:"},
      // A host route's text is the longest an IPv4 network has.
      {written([&](char** t, std::size_t* s) {
         return irp_marshall_nw(&route, t, s);
       }),
       "gw::AF_INET:192.0.2.200/32:"},
      {written([&](char** t, std::size_t* s) {
         return irp_marshall_ne(&office, t, s);
       }),
       "office::AF_INET:0.192.168.1:"},
  };
  // The writers have already run while the table was being built. One that failed shows up here as
  // an empty text, and the remaining cases are still compared.
  for (const Case& c : cases) {
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(IrpMarshall, WritersRefuseWhatCannotBeReadBack) {
  // The family field is written as a name, and a family other than AF_INET or AF_INET6 is refused
  // for hosts.
  hostent other{const_cast<char*>("x"), nullptr, AF_UNIX, 4, nullptr};
  unsigned char v6[16] = {};
  nwent net6{const_cast<char*>("six"), nullptr, AF_INET6, v6, 64};
  netent ne6{const_cast<char*>("six"), nullptr, AF_INET6, 1};
  char* text = nullptr;
  std::size_t size = 0;
  errno = 0;
  EXPECT_EQ(irp_marshall_ho(&other, &text, &size), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(irp_marshall_nw(&net6, &text, &size), -1);
  EXPECT_EQ(irp_marshall_ne(&ne6, &text, &size), -1);
  // Commas, parentheses and white space shape the form (host,user,domain), so a part containing
  // one would be split or cut short on reading. The bad part is tried as host, then as domain.
  for (const char* part : {"a,b", "a(b", "a)b", "a b", "a\tb", "a\nb"}) {
    errno = 0;
    EXPECT_EQ(irp_marshall_ng(part, "u", "d", &text, &size), -1) << part;
    EXPECT_EQ(errno, EINVAL) << part;
    EXPECT_EQ(irp_marshall_ng("h", "u", part, &text, &size), -1) << part;
  }
  // The same pointer went through all the calls above, so a block left by one of them would show
  // here.
  EXPECT_EQ(text, nullptr);
}

TEST(IrpUnmarshall, ServiceProtocolAndGroup) {
  servent sv{};
  ASSERT_EQ(irp_unmarshall_sv(&sv, "smtp:mail:25:tcp:"), 0);
  EXPECT_STREQ(sv.s_name, "smtp");
  EXPECT_EQ(texts_of(sv.s_aliases), std::vector<std::string>{"mail"});
  EXPECT_EQ(sv.s_port, htons(25));
  EXPECT_STREQ(sv.s_proto, "tcp");
  // The strings and lists in a record that was read belong to it, so it is released before the
  // same variable is filled again.
  irp_release_sv(&sv);
  // This is the reverse of the writer's signed port: -25536 + 65536 = 40000. The empty protocol
  // field is read as an empty string, not as null.
  ASSERT_EQ(irp_unmarshall_sv(&sv, "high::-25536::"), 0);
  EXPECT_EQ(sv.s_port, htons(40000));
  EXPECT_STREQ(sv.s_proto, "");
  EXPECT_EQ(texts_of(sv.s_aliases), std::vector<std::string>{});
  irp_release_sv(&sv);

  protoent pr{};
  // A leading plus sign is accepted in a number, and so is a leading space, as in the group below.
  ASSERT_EQ(irp_unmarshall_pr(&pr, "tcp:TCP:+6:"), 0);
  EXPECT_EQ(pr.p_proto, 6);
  irp_release_pr(&pr);

  group gr{};
  ASSERT_EQ(irp_unmarshall_gr(&gr, "staff:: 10:a:"), 0);
  EXPECT_EQ(gr.gr_gid, 10u);
  EXPECT_STREQ(gr.gr_passwd, "");
  EXPECT_EQ(texts_of(gr.gr_mem), std::vector<std::string>{"a"});
  irp_release_gr(&gr);
}

TEST(IrpUnmarshall, HostAndNetworks) {
  hostent ho{};
  // A newline after the last separator is accepted, so a line can be handed over with its ending.
  ASSERT_EQ(
      irp_unmarshall_ho(&ho, "www@web,w@AF_INET@4@192.0.2.1,192.0.2.2@\n"), 0);
  EXPECT_STREQ(ho.h_name, "www");
  EXPECT_EQ(texts_of(ho.h_aliases), (std::vector<std::string>{"web", "w"}));
  EXPECT_EQ(ho.h_addrtype, AF_INET);
  EXPECT_EQ(ho.h_length, 4);
  // This one is an assertion because the second address is dereferenced below.
  ASSERT_NE(ho.h_addr_list[1], nullptr);
  EXPECT_EQ(ho.h_addr_list[2], nullptr);
  char text[INET6_ADDRSTRLEN];
  EXPECT_STREQ(inet_ntop(AF_INET, ho.h_addr_list[1], text, sizeof text),
               "192.0.2.2");
  irp_release_ho(&ho);
  ASSERT_EQ(irp_unmarshall_ho(&ho, "h@@AF_INET6@16@2001:db8::1@"), 0);
  EXPECT_STREQ(inet_ntop(AF_INET6, ho.h_addr_list[0], text, sizeof text),
               "2001:db8::1");
  irp_release_ho(&ho);

  nwent nw{};
  // Octets missing from the text are filled with zeros: 10.1/16 is stored as the bytes 10, 1, 0.
  ASSERT_EQ(irp_unmarshall_nw(&nw, "ten-one:lo:AF_INET:10.1/16:"), 0);
  EXPECT_EQ(nw.n_length, 16);
  const auto* bytes = static_cast<const unsigned char*>(nw.n_addr);
  EXPECT_EQ(bytes[0], 10);
  EXPECT_EQ(bytes[1], 1);
  EXPECT_EQ(bytes[2], 0);
  irp_release_nw(&nw);

  netent ne{};
  ASSERT_EQ(irp_unmarshall_ne(&ne, "office::AF_INET:0.192.168.1:"), 0);
  // The four octets combine into one host-order number: 192 * 65536 + 168 * 256 + 1 = 0xc0a801.
  EXPECT_EQ(ne.n_net, 0xc0a801u);
  irp_release_ne(&ne);
}

// Every rejected text leaves the record exactly as it was.
TEST(IrpUnmarshall, RejectedTextsLeaveTheRecord) {
  // The numeric cases sit just past a limit or break the syntax: 70000 exceeds 16 bits, 2147483648
  // is one above the largest int, and 4294967296 is one above the largest 32-bit group id. Others
  // drop the final separator or leave an empty list item. The error is kept per case because some
  // network texts fail with a code other than EINVAL.
  struct Case {
    char kind;  // g s p h n e
    const char* text;
    int error;
  } cases[] = {
      {'s', "smtp:mail:70000:tcp:", EINVAL},
      {'s', "smtp:mail:25x:tcp:", EINVAL},
      {'s', "smtp:mail:--25:tcp:", EINVAL},
      {'s', "smtp:mail:+-25:tcp:", EINVAL},
      {'s', "smtp:mail::tcp:", EINVAL},
      {'s', ":mail:25:tcp:", EINVAL},
      {'s', "smtp:mail:25:tcp", EINVAL},
      {'s', "smtp:,mail:25:tcp:", EINVAL},
      {'s', "smtp:mail,:25:tcp:", EINVAL},
      {'s', "smtp:a,,b:25:tcp:", EINVAL},
      {'s', "smtp:mail:123456789012345678901234:tcp:", EINVAL},
      {'p', "tcp::2147483648:", EINVAL},
      {'p', "tcp::6", EINVAL},
      {'g', "staff:x:10:a,b", EINVAL},
      {'g', "staff:x:-1:a:", EINVAL},
      {'g', "staff:x:4294967296:a:", EINVAL},
      {'h', "h@@AF_INET@4@1.2.3.4,,5.6.7.8@", EINVAL},
      {'h', "h@@AF_INET@4@1.2.3.4,@", EINVAL},
      {'h', "h@@UNKNOWN@4@1.2.3.4@", EINVAL},
      {'h', "h@@AF_INET@16@1.2.3.4@", EINVAL},
      {'h', "h@@AF_INET6@4@::1@", EINVAL},
      {'h', "h@@AF_INET@4@@", EINVAL},
      {'h', "h@@AF_INET@4@1.2.3@", EINVAL},
      {'h', "h@@AF_INET@4@::1@", EINVAL},
      {'h', "h@@AF_INET@4@1.2.3.4", EINVAL},
      {'n', "six::AF_INET6:2001.db8/32:", EAFNOSUPPORT},
      {'n', "ten::AF_INET:ten:", ENOENT},
      {'n', "ten::AF_INET::", EINVAL},
      {'e', "ten::UNKNOWN:10:", EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Clearing errno keeps the value set by the previous case from passing as this one's.
    errno = 0;
    int result = 0;
    switch (c.kind) {
      case 'g': {
        group gr{};
        // The marker value reveals a reader that stores a number before a later field is rejected,
        // which a null name alone would not show. Ports and address lengths are marked the same
        // way below.
        gr.gr_gid = 77;
        result = irp_unmarshall_gr(&gr, c.text);
        EXPECT_EQ(gr.gr_name, nullptr);
        EXPECT_EQ(gr.gr_gid, 77u);
        break;
      }
      case 's': {
        servent sv{};
        sv.s_port = 7;
        result = irp_unmarshall_sv(&sv, c.text);
        EXPECT_EQ(sv.s_name, nullptr);
        EXPECT_EQ(sv.s_port, 7);
        break;
      }
      case 'p': {
        protoent pr{};
        result = irp_unmarshall_pr(&pr, c.text);
        EXPECT_EQ(pr.p_name, nullptr);
        break;
      }
      case 'h': {
        hostent ho{};
        ho.h_length = 99;
        result = irp_unmarshall_ho(&ho, c.text);
        EXPECT_EQ(ho.h_name, nullptr);
        EXPECT_EQ(ho.h_length, 99);
        break;
      }
      case 'n': {
        nwent nw{};
        result = irp_unmarshall_nw(&nw, c.text);
        EXPECT_EQ(nw.n_name, nullptr);
        break;
      }
      default: {
        netent ne{};
        result = irp_unmarshall_ne(&ne, c.text);
        EXPECT_EQ(ne.n_name, nullptr);
      }
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(errno, c.error);
  }
}

TEST(IrpUnmarshall, NetgroupTriples) {
  struct Case {
    const char* text;
    int result;
    const char* host;
    const char* user;
    const char* domain;
  } cases[] = {
      {"(h,u,d)", 0, "h", "u", "d"},
      {"(,,d)", 0, nullptr, nullptr, "d"},
      {"  (h,,)\n", 0, "h", nullptr, nullptr},
      {"(h,u,d) and more", 0, "h", "u", "d"},
      {"h,u,d", -1, nullptr, nullptr, nullptr},
      {"(h,u", -1, nullptr, nullptr, nullptr},
      {"(h,u,d", -1, nullptr, nullptr, nullptr},
      {"(h)", -1, nullptr, nullptr, nullptr},
  };
  auto text_or_null = [](const char* text) {
    return text == nullptr ? std::string("(null)") : std::string(text);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The parts start as null, so the rejected texts also check that no part is handed out on
    // failure.
    char* parts[3] = {};
    EXPECT_EQ(irp_unmarshall_ng(&parts[0], &parts[1], &parts[2], c.text),
              c.result);
    EXPECT_EQ(text_or_null(parts[0]), text_or_null(c.host));
    EXPECT_EQ(text_or_null(parts[1]), text_or_null(c.user));
    EXPECT_EQ(text_or_null(parts[2]), text_or_null(c.domain));
    for (char* part : parts) {
      // The parts are separate heap strings owned by the caller and go back through free, unlike
      // the writers' blocks, which need memput. Freeing a null part does nothing.
      std::free(part);
    }
  }
  char* part = nullptr;
  // All three places for results are required; a null one makes the call fail even though the text
  // is well formed.
  EXPECT_EQ(irp_unmarshall_ng(&part, nullptr, &part, "(h,u,d)"), -1);
}

// Reads `text` into a record and writes it again.
template <typename Record>
std::string round_trip(const char* text,
                       int (*unmarshall)(Record*, const char*) noexcept,
                       int (*marshall)(const Record*, char**,
                                       std::size_t*) noexcept,
                       void (*release)(Record*) noexcept) {
  Record record{};
  // A failed read leaves nothing in the record to release, so returning here is enough. The text
  // returned matches none of the cases, so the comparison fails.
  if (unmarshall(&record, text) != 0) {
    return "(not read)";
  }
  std::string again = written(
      [&](char** t, std::size_t* s) { return marshall(&record, t, s); });
  // The text has already been copied into a string, so the record can go. It is released even when
  // writing failed and the string is empty.
  release(&record);
  return again;
}

// What a reader reads, the writer writes back as the same text.
TEST(IrpMarshall, RoundTrips) {
  struct Case {
    std::string got;
    const char* text;
  };
  // The cases of one kind of record: its reader, writer and release.
  auto kind = [](auto unmarshall, auto marshall, auto release) {
    // The three function pointers are captured by value because this lambda is used after the call
    // that made it has returned.
    return [=](const char* text) {
      return Case{round_trip(text, unmarshall, marshall, release), text};
    };
  };
  const auto gr = kind(irp_unmarshall_gr, irp_marshall_gr, irp_release_gr);
  const auto sv = kind(irp_unmarshall_sv, irp_marshall_sv, irp_release_sv);
  const auto pr = kind(irp_unmarshall_pr, irp_marshall_pr, irp_release_pr);
  const auto ho = kind(irp_unmarshall_ho, irp_marshall_ho, irp_release_ho);
  const auto nw = kind(irp_unmarshall_nw, irp_marshall_nw, irp_release_nw);
  const auto ne = kind(irp_unmarshall_ne, irp_marshall_ne, irp_release_ne);
  // The texts are in the form the writer itself produces. A number such as +6 can be read but is
  // written back as 6, so it would not survive the trip. The values include edges: group id
  // 4294967295 fills 32 bits, and port -1 stands for 65535.
  const Case cases[] = {
      gr("staff:x:4294967295:a,bb,ccc:"),
      sv("smtp:mail,post:-1:tcp:"),
      sv("echo::7::"),
      pr("ipv6-icmp:IPv6-ICMP:58:"),
      ho("multi@a1,a2,a3@AF_INET@4@10.0.0.1,10.0.0.2,10.0.0.3@"),
      ho("v6@@AF_INET6@16@fe80::1,::ffff:192.0.2.1@"),
      nw("classb::AF_INET:172.16/16:"),
      nw("any::AF_INET:0/0:"),
      ne("loopback:lo:AF_INET:0.0.0.127:"),
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got, c.text);
  }
}

}  // namespace
}  // namespace nsw
