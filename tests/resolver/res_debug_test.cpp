// Message dumps: the header lines and sections each print flag selects,
// questions and records, messages that cannot be parsed or printed, the
// growing record buffer; and the option list of fp_resstat.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <nsw/dnswire/nameser.h>
#include <nsw/resolver/resolv.h>
#include "tests/common/dns_packet.h"

namespace nsw::test {
namespace {

std::string captured(const std::function<void(FILE*)>& print) {
  char* text = nullptr;
  std::size_t size = 0;
  FILE* file = open_memstream(&text, &size);
  if (file == nullptr) return "open_memstream failed";
  print(file);
  std::fclose(file);
  std::string result(text, size);
  std::free(text);
  return result;
}

std::string dump(unsigned long print_flags, const Bytes& msg) {
  res_state state{};
  state.print_flags = print_flags;
  return captured([&](FILE* file) {
    res_pquery(&state, msg.data(), static_cast<int>(msg.size()), file);
  });
}

Bytes soa_data() {
  Bytes data = wire_name("ns1.example.test");
  const Bytes mailbox = wire_name("hostmaster.example.test");
  data.insert(data.end(), mailbox.begin(), mailbox.end());
  for (std::uint32_t value : {1u, 3600u, 600u, 86400u, 300u}) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      data.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  }
  return data;
}

constexpr const char* kSoaText =
    "example.test.\t\t5M IN SOA\tns1.example.test. hostmaster.example.test. (\n"
    "\t\t\t\t\t1\t\t; serial\n"
    "\t\t\t\t\t1H\t\t; refresh\n"
    "\t\t\t\t\t10M\t\t; retry\n"
    "\t\t\t\t\t1D\t\t; expiry\n"
    "\t\t\t\t\t5M )\t\t; minimum\n";

TEST(Dump, NameNotFound) {
  const Bytes msg = PacketBuilder()
                        .id(7)
                        .response()
                        .rd(true)
                        .ra(true)
                        .rcode(3)
                        .question("nothere.example.test", ns_t_a)
                        .section(2)
                        .answer("example.test", ns_t_soa, soa_data())
                        .build();
  EXPECT_EQ(
      dump(0, msg),
      std::string(";; ->>HEADER<<- opcode: QUERY, status: NXDOMAIN, id: 7\n"
                  ";; flags: qr rd ra; QUERY: 1, ANSWER: 0, AUTHORITY: "
                  "1, ADDITIONAL: 0\n"
                  ";;\tnothere.example.test, type = A, class = IN\n") +
          kSoaText + "\n");
  // The header line stays for an rcode that is not 0, whatever the flags.
  EXPECT_EQ(dump(RES_PRF_ANS, msg),
            ";; ->>HEADER<<- opcode: QUERY, status: NXDOMAIN, id: 7\n");
}

// An answer with records in every section, an EDNS OPT record among them.
Bytes full_answer() {
  const Bytes cookie = {0, 10, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8};
  return PacketBuilder()
      .id(0x1234)
      .response()
      .aa(true)
      .rd(true)
      .ra(true)
      .question("www.example.test", ns_t_a)
      .answer_a("www.example.test", "192.0.2.1")
      .answer_a("www.example.test", "192.0.2.2")
      .section(2)
      .answer("example.test", ns_t_ns, wire_name("ns1.example.test"), 86400)
      .section(3)
      .answer_a("ns1.example.test", "192.0.2.53")
      .answer(".", ns_t_opt, cookie, 0x8000, 1232)
      .build();
}

constexpr const char* kAnswers =
    "www.example.test.\t5M IN A\t\t192.0.2.1\n"
    "www.example.test.\t5M IN A\t\t192.0.2.2\n";
constexpr const char* kAuthority =
    "example.test.\t\t1D IN NS\tns1.example.test.\n";
// The OPT record's class is the payload size, its TTL the extended flags.
constexpr const char* kAdditional =
    "ns1.example.test.\t5M IN A\t\t192.0.2.53\n"
    ".\t\t\t9h6m8s 1232 OPT  \\#(\t\t; unknown RR type\n"
    "\t00 0a 00 08 01 02 03 04 05 06 07 08 )  ; ............\n";

TEST(Dump, EachPrintFlag) {
  const Bytes msg = full_answer();
  const std::string question = ";;\twww.example.test, type = A, class = IN\n";
  struct Row {
    unsigned long flags;
    std::string text;
  } rows[] = {
      {0,
       ";; ->>HEADER<<- opcode: QUERY, status: NOERROR, id: 4660\n"
       ";; flags: qr aa rd ra; QUERY: 1, ANSWER: 2, AUTHORITY: 1, "
       "ADDITIONAL: 2\n" +
           question + kAnswers + kAuthority + kAdditional},
      {RES_PRF_ANS, kAnswers},
      {RES_PRF_QUES, question},
      {RES_PRF_AUTH, kAuthority},
      {RES_PRF_ADD, kAdditional},
      {RES_PRF_HEADX,
       ";; ->>HEADER<<- opcode: QUERY, status: NOERROR, id: "
       "4660\n;\n"},
      {RES_PRF_HEAD2, "; flags: qr aa rd ra\n"},
      {RES_PRF_HEAD1, "; QUERY: 1, ANSWER: 2, AUTHORITY: 1, ADDITIONAL: 2\n"},
      // With the counts line come the section headings and blank lines.
      {RES_PRF_HEAD1 | RES_PRF_QUES | RES_PRF_ANS,
       "; QUERY: 1, ANSWER: 2, AUTHORITY: 1, ADDITIONAL: 2\n"
       ";; QUERY SECTION:\n" +
           question + "\n;; ANSWER SECTION:\n" + kAnswers + "\n"},
      {RES_PRF_HEADX | RES_PRF_HEAD2 | RES_PRF_AUTH,
       ";; ->>HEADER<<- opcode: QUERY, status: NOERROR, id: 4660\n"
       ";; flags: qr aa rd ra\n" +
           std::string(kAuthority)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags);
    EXPECT_EQ(dump(row.flags, msg), row.text);
  }
}

TEST(Dump, UpdateSectionsAndEmptyMessages) {
  const Bytes update = PacketBuilder()
                           .id(9)
                           .opcode(5)
                           .question("example.test", ns_t_soa)
                           .section(2)
                           .answer_a("new.example.test", "192.0.2.9")
                           .build();
  EXPECT_EQ(dump(RES_PRF_HEAD1 | RES_PRF_QUES | RES_PRF_AUTH, update),
            "; ZONE: 1, PREREQUISITE: 0, UPDATE: 1, ADDITIONAL: 0\n"
            ";; ZONE SECTION:\n"
            ";;\texample.test, type = SOA, class = IN\n\n"
            ";; UPDATE SECTION:\n"
            "new.example.test.\t5M IN A\t\t192.0.2.9\n\n");
  // A header alone ends in a blank line.
  EXPECT_EQ(dump(0, PacketBuilder().id(1).response().build()),
            ";; ->>HEADER<<- opcode: QUERY, status: NOERROR, id: 1\n"
            ";; flags: qr; QUERY: 0, ANSWER: 0, AUTHORITY: 0, ADDITIONAL: 0\n"
            "\n");
  // Numbers without names: the type is copied before the class is named.
  EXPECT_EQ(dump(RES_PRF_QUES,
                 PacketBuilder().id(1).question("x", 5000, 4000).build()),
            ";;\tx, type = 5000, class = 4000\n");
}

TEST(Dump, MessagesThatCannotBeShownWhole) {
  // A truncated answer shows its tc flag and what it holds.
  const Bytes truncated = PacketBuilder()
                              .id(2)
                              .response()
                              .tc(true)
                              .question("big.example.test", ns_t_txt)
                              .build();
  EXPECT_EQ(dump(RES_PRF_HEAD2, truncated), "; flags: qr tc\n");
  // A message cut short is not parsed at all.
  Bytes cut = full_answer();
  cut.resize(cut.size() - 3);
  EXPECT_EQ(dump(0, cut), ";; ns_initparse: Message too long\n");
  // A record whose owner points outside the message ends its section.
  const Bytes bad_owner =
      PacketBuilder()
          .id(3)
          .response()
          .raw_answer({0xc0, 0xff, 0, 1, 0, 1, 0, 0, 0, 0, 0, 4, 10, 0, 0, 1})
          .section(3)
          .answer_a("x", "10.0.0.2")
          .build();
  EXPECT_EQ(dump(RES_PRF_ANS | RES_PRF_ADD, bad_owner),
            ";; ns_parserr: Message too long\n"
            "x.\t\t\t5M IN A\t\t10.0.0.2\n");
  // A type without a printed form shows its bytes.
  const Bytes unknown = PacketBuilder()
                            .id(4)
                            .response()
                            .answer("x", 1000, {0xde, 0xad}, 60)
                            .build();
  EXPECT_EQ(dump(RES_PRF_ANS, unknown),
            "x.\t\t\t1M IN 1000\t\\#(\t\t; unknown RR type\n"
            "\tde ad )\t\t\t\t\t\t; ..\n");
}

Bytes txt_answer(std::size_t strings, std::uint8_t fill) {
  Bytes data;
  for (std::size_t i = 0; i < strings; ++i) {
    data.push_back(255);
    data.insert(data.end(), 255, fill);
  }
  return PacketBuilder().id(5).response().answer("t", ns_t_txt, data).build();
}

TEST(Dump, RecordBufferGrows) {
  // Ten strings of 255 characters: more text than the first 2048 bytes.
  const std::string text = dump(RES_PRF_ANS, txt_answer(10, 'x'));
  const std::string string = "\"" + std::string(255, 'x') + "\"";
  std::string expected = "t.\t\t\t5M IN TXT\t";
  for (int i = 0; i < 10; ++i) expected += (i ? " " : "") + string;
  EXPECT_EQ(text, expected + "\n");
  // Control bytes print as four characters each: 255 strings of them are
  // more than the largest buffer holds.
  EXPECT_EQ(dump(RES_PRF_ANS, txt_answer(255, 1)),
            ";; memory allocation failure\n");
}

TEST(ResStat, OptionNames) {
  struct Row {
    unsigned long options;
    const char* text;
  } rows[] = {
      {0, ";; res options:\n"},
      {0x2c1, ";; res options: init recurs defnam dnsrch\n"},
      {RES_DEBUG | RES_ROTATE | (1UL << 63),
       ";; res options: debug ?0x4000? ?0x8000000000000000?\n"},
  };
  for (const Row& row : rows) {
    res_state state{};
    state.options = row.options;
    EXPECT_EQ(captured([&](FILE* file) { fp_resstat(&state, file); }),
              row.text);
  }
}

// Every server follows the options, with its port, in the form a
// "nameserver" line takes.
TEST(ResStat, ServersWithTheirPorts) {
  res_state state{};
  state.options = RES_INIT | RES_USE_EDNS0;
  res_sockaddr_union servers[3] = {};
  servers[0].sin.sin_family = AF_INET;
  servers[0].sin.sin_port = htons(53);
  servers[0].sin.sin_addr.s_addr = htonl(0x7f000001);
  servers[1].sin6.sin6_family = AF_INET6;
  servers[1].sin6.sin6_port = htons(5353);
  servers[1].sin6.sin6_addr.s6_addr[15] = 1;
  servers[2] = servers[1];
  servers[2].sin6.sin6_addr.s6_addr[0] = 0xfe;
  servers[2].sin6.sin6_addr.s6_addr[1] = 0x80;
  servers[2].sin6.sin6_scope_id = 1;
  ASSERT_EQ(res_setservers(&state, servers, 3), 3);
  EXPECT_EQ(captured([&](FILE* file) { fp_resstat(&state, file); }),
            ";; res options: init edns0\n"
            ";; nameserver 127.0.0.1:53\n"
            ";; nameserver [::1]:5353\n"
            ";; nameserver [fe80::1%1]:5353\n");
}

}  // namespace
}  // namespace nsw::test
