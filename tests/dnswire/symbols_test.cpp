// Symbol tables and the name printers built on them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <nsw/dnswire/ns_print.h>
#include <nsw/dnswire/res_options.h>
#include <nsw/dnswire/symbols.h>
#include "tests/common/dns_packet.h"

namespace nsw {
namespace {

// Checks the tables that map DNS numbers to names and the printers built on them, for types,
// classes, rcodes, sections, options, times and domain names. sym_ntos and sym_ntop look up a
// number, sym_ston looks up a name, and the p_ functions return ready text. A number without an
// entry is printed as digits into a buffer that later calls reuse, so a returned pointer may
// change its text. These buffers are separate for each thread, which one test checks directly.
TEST(Symbols, NumbersToNames) {
  EXPECT_STREQ(p_type(28), "AAAA");
  // URI took the number of the compressed zone transfer, which keeps its
  // name for reading.
  EXPECT_STREQ(p_type(256), "URI");
  EXPECT_EQ(sym_ston(p_type_syms, "ZXFR", nullptr), 256);
  EXPECT_STREQ(p_type(43), "DS");
  EXPECT_STREQ(p_type(65), "HTTPS");
  EXPECT_STREQ(p_type(257), "CAA");
  EXPECT_STREQ(p_type(49), "49");
  EXPECT_STREQ(p_type(255), "ANY");
  EXPECT_STREQ(p_type(1000), "1000");
  EXPECT_STREQ(p_type(-7), "-7");
  EXPECT_STREQ(p_class(4), "HS");  // the first of the two names of 4
  EXPECT_STREQ(p_class(254), "NONE");
  EXPECT_STREQ(p_class(2), "2");
  EXPECT_STREQ(p_rcode(3), "NXDOMAIN");
  EXPECT_STREQ(p_rcode(11), "");
  EXPECT_STREQ(p_rcode(18), "BADTIME");
  EXPECT_STREQ(p_rcode(12), "12");
  // The second argument is the opcode. Opcode 5, update, renames the sections, so section 2 is
  // UPDATE there and AUTHORITY for a query.
  EXPECT_STREQ(p_section(2, 5), "UPDATE");
  EXPECT_STREQ(p_section(0, 5), "ZONE");
  EXPECT_STREQ(p_section(2, 0), "AUTHORITY");
  EXPECT_STREQ(p_section(3, 4), "ADDITIONAL");
}

TEST(Symbols, NamesToNumbers) {
  int success = -1;
  EXPECT_EQ(sym_ston(p_class_syms, "hesiod", &success), 4);
  EXPECT_EQ(success, 1);
  // A failed lookup still returns a number, 1 for classes and 0 for types. Both could be taken for
  // a result, so only the success flag tells them apart.
  EXPECT_EQ(sym_ston(p_class_syms, "CHAOSNET", &success), 1);
  EXPECT_EQ(success, 0);
  EXPECT_EQ(sym_ston(p_type_syms, "aaaa", &success), 28);
  EXPECT_EQ(success, 1);
  // Names must match in full, ignoring case; a prefix of AAAA is not enough.
  EXPECT_EQ(sym_ston(p_type_syms, "AAA", &success), 0);
  EXPECT_EQ(success, 0);
  EXPECT_EQ(sym_ston(p_rcode_syms, "", &success), 11);
  EXPECT_EQ(success, 1);
  EXPECT_EQ(sym_ston(p_update_section_syms, "Prerequisite", nullptr), 1);
}

TEST(Symbols, HumanNamesAndStaticBuffers) {
  int success = -1;
  EXPECT_STREQ(sym_ntop(p_key_syms, 1, &success), "RSA KEY with MD5 hash");
  EXPECT_EQ(success, 1);
  EXPECT_STREQ(sym_ntop(p_cert_syms, 254, &success), "OID Private");
  EXPECT_STREQ(sym_ntop(p_type_syms, 255, nullptr), "\"any\"");
  EXPECT_STREQ(sym_ntop(p_rcode_syms, 8, nullptr), "rrset doesn't exist");
  // Tables without human-readable names give null for a known number.
  EXPECT_EQ(sym_ntop(p_class_syms, 1, &success), nullptr);
  // Success is 1 although the text is null, so a caller that prints the result has to check the
  // pointer as well.
  EXPECT_EQ(success, 1);

  // Unknown numbers are printed into two separate static buffers, each
  // overwritten by the next call of the same function.
  const char* by_name = sym_ntos(p_key_syms, 77, &success);
  EXPECT_EQ(success, 0);
  const char* by_human = sym_ntop(p_key_syms, 88, &success);
  EXPECT_EQ(success, 0);
  EXPECT_STREQ(by_name, "77");
  EXPECT_STREQ(by_human, "88");
  // The same pointer comes back, so the text seen through by_name changes from 77 to 99 while
  // by_human keeps its own buffer.
  EXPECT_EQ(sym_ntos(p_key_syms, 99, nullptr), by_name);
  EXPECT_STREQ(by_name, "99");
  EXPECT_STREQ(by_human, "88");
}

TEST(Symbols, TypeTableOrder) {
  // Order matters where a number occurs twice: 256 has two entries, and printing it gives the name
  // of the first.
  const int order[] = {1,   2,   3,   4,   5,   6,   7,  8,  9,  10, 11,  12,
                       13,  14,  15,  16,  17,  18,  19, 20, 21, 22, 23,  24,
                       25,  26,  27,  28,  29,  30,  31, 32, 33, 34, 249, 250,
                       251, 252, 256, 256, 253, 254, 35, 36, 37, 38, 39,  40,
                       41,  255, 43,  44,  46,  47,  48, 50, 51, 52, 53,  59,
                       60,  61,  62,  63,  64,  65,  257};
  std::size_t i = 0;
  for (; p_type_syms[i].name != nullptr; ++i) {
    // Stops the test before order is read past its end if the table has grown; the check after the
    // loop catches a table that has shrunk.
    ASSERT_LT(i, std::size(order));
    EXPECT_EQ(p_type_syms[i].number, order[i]) << p_type_syms[i].name;
    EXPECT_NE(p_type_syms[i].humanname, nullptr);
  }
  EXPECT_EQ(i, std::size(order));
  // The entry with the null name ends the table.
  EXPECT_EQ(p_type_syms[i].number, 0);
  EXPECT_STREQ(p_type_syms[22].name, "NSAP_PTR");
  EXPECT_STREQ(p_type_syms[26].humanname, "geographical position (withdrawn)");
}

TEST(Symbols, OptionNames) {
  const char* names[] = {"init",   "debug",          "aaonly(unimpl)",
                         "usevc",  "primry(unimpl)", "igntc",
                         "recurs", "defnam",         "styopn",
                         "dnsrch", "insecure1",      "insecure2"};
  for (unsigned bit = 0; bit < 12; ++bit) {
    EXPECT_STREQ(p_option(1ul << bit), names[bit]);
  }
  EXPECT_STREQ(p_option(0x4000), "?0x4000?");
  EXPECT_STREQ(p_option(RES_USE_EDNS0), "edns0");
  EXPECT_STREQ(p_option(0), "?0x0?");
  // A value is looked up as a whole and not split into bits: 0x3 combines two named options and
  // still prints as unknown.
  EXPECT_STREQ(p_option(0x3), "?0x3?");
  EXPECT_STREQ(p_option(~0ul), "?0xffffffffffffffff?");
}

TEST(Symbols, TimesAndDates) {
  EXPECT_STREQ(p_time(0), "0S");
  EXPECT_STREQ(p_time(5400), "1h30m");
  EXPECT_STREQ(p_time(4294967295u), "7101w3d6h28m15s");
  EXPECT_STREQ(p_secstodate(0), "19700101000000");
  EXPECT_STREQ(p_secstodate(951782400), "20000229000000");
  // The largest 32-bit time falls in 2106, so the value is taken as unsigned; a signed reading
  // would give a date before 1970.
  EXPECT_STREQ(p_secstodate(0xffffffffUL), "21060207062815");
  // Only the low 32 bits count, so the text always has 14 characters.
  EXPECT_STREQ(p_secstodate(0x100000000UL), "19700101000000");
  EXPECT_STREQ(p_secstodate(~0UL), "21060207062815");
}

TEST(Symbols, BuffersBelongToTheCallingThread) {
  const char* here = p_type(1000);
  const char* date = p_secstodate(0);
  std::string there;
  std::string there_date;
  std::thread other([&] {
    const char* text = p_type(2000);
    // The text is copied inside the thread because its buffer may not outlive it. The comparison
    // with the first thread's pointer is made here for the same reason.
    there = text;
    there_date = p_secstodate(86400);
    there += text == here ? " shared" : "";
  });
  // Joining first makes the strings written by the other thread readable here without a race.
  other.join();
  EXPECT_EQ(there, "2000");
  EXPECT_EQ(there_date, "19700102000000");
  EXPECT_STREQ(here, "1000");
  EXPECT_STREQ(date, "19700101000000");
}

TEST(NamePrinters, LabelCounts) {
  // The expected counts follow one rule: the number of dots, less one for a leading star if there
  // is a dot, plus one if the name is not empty and does not end in a dot. For *.b.c that is 2 - 1
  // + 1 = 2, for *. it is 1 - 1 = 0.
  struct Row {
    const char* name;
    int labels;
  } rows[] = {{"a.b.c", 3}, {"a.b.c.", 3}, {"*.b.c", 2}, {"*", 1},
              {".", 1},     {"", 0},       {"a", 1},     {"*.", 0}};
  for (const Row& row : rows) {
    EXPECT_EQ(dn_count_labels(row.name), row.labels) << row.name;
  }
}

TEST(NamePrinters, FullyQualifiedNames) {
  test::MessageBuilder m;
  m.header(1, 0, 0, 0, 0, 0).name("example.org");  // at 12
  // The name before it takes 13 bytes, so this one starts at offset 25. It is 7 bytes long, 5 for
  // the label and 2 for the pointer, and the printers return the position after those 7 bytes, not
  // after the pointer's target.
  const std::size_t host = m.size();
  m.labels("host").pointer(12);
  const std::size_t root = m.size();
  m.u8(0);
  const std::size_t escaped = m.size();
  m.u8(2).bytes({'a', '.'}).u8(0);
  const test::Bytes& msg = m.wire();
  const int length = m.length();
  char name[64];
  EXPECT_EQ(p_fqnname(msg.data() + host, msg.data(), length, name, sizeof name),
            msg.data() + host + 7);
  EXPECT_STREQ(name, "host.example.org.");
  EXPECT_EQ(p_fqnname(msg.data() + root, msg.data(), length, name, sizeof name),
            msg.data() + root + 1);
  EXPECT_STREQ(name, ".");
  // A dot escaped inside the last label is not the final dot.
  EXPECT_NE(
      p_fqnname(msg.data() + escaped, msg.data(), length, name, sizeof name),
      nullptr);
  EXPECT_STREQ(name, "a\\..");
  // The dot must fit with its terminator.
  EXPECT_EQ(p_fqnname(msg.data() + host, msg.data(), length, name, 17),
            nullptr);
  // The text host.example.org. has 17 characters, so 18 bytes are the least that hold it with its
  // terminator.
  EXPECT_NE(p_fqnname(msg.data() + host, msg.data(), length, name, 18),
            nullptr);
  // The message is taken to end `len` bytes after the name.
  EXPECT_EQ(p_fqnname(msg.data() + host, msg.data(), 6, name, sizeof name),
            nullptr);

  char* text = nullptr;
  std::size_t text_size = 0;
  FILE* out = open_memstream(&text, &text_size);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(p_cdnname(msg.data() + host, msg.data(), length, out),
            msg.data() + host + 7);
  std::fputc('|', out);
  EXPECT_EQ(p_cdnname(msg.data() + root, msg.data(), length, out),
            msg.data() + root + 1);
  std::fputc('|', out);
  EXPECT_EQ(p_fqname(msg.data() + host, msg.data(), out),
            msg.data() + host + 7);
  // Here the length counts from the start of the message: 20 lies before the name at 25. The
  // failed call also adds nothing to the output compared below.
  EXPECT_EQ(p_cdnname(msg.data() + host, msg.data(), 20, out), nullptr);
  // The stream has to be closed or flushed before text and text_size are valid, and the buffer
  // then belongs to the caller, who frees it.
  std::fclose(out);
  EXPECT_EQ(std::string(text, text_size),
            "host.example.org|.|host.example.org.");
  std::free(text);
}

}  // namespace
}  // namespace nsw
