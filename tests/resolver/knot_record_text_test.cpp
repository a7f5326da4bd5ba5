// Records of every type, served by knotd (the program's server on
// 127.0.0.10, zone types.test) and fetched through the resolver, printed
// by ns_sprintrr and dumped by res_pquery; kdig's text of the same records
// carries the same data.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <nsw/dnswire/ns_parse.h>
#include <nsw/dnswire/ns_print.h>
#include <nsw/dnswire/symbols.h>
#include <nsw/resolver/resolv.h>
#include "tests/common/program_run.h"
#include "tests/resolver/resolver_test_util.h"

namespace nsw::test {
namespace {

// Base64 as a block of 48-character lines.
std::string block(const std::string& b64, bool first = false) {
  // The leading space parts the parenthesis from the fields before it; data that starts with the
  // block has none.
  std::string text = first ? "(" : " (";
  // The 88 characters of kBase64Of64 give a line of 48 and one of 40, since substr stops at the
  // end of the string.
  for (std::size_t at = 0; at < b64.size(); at += 48) {
    text += "\n\t\t" + b64.substr(at, 48);
  }
  return text + " )";
}

const char kBase64Of64[] =
    "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEy"
    "MzQ1Njc4OTo7PD0+Pw==";
const char kBase64Of32[] = "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA=";

struct TypeRow {
  // Empty for the records at the top of the zone itself, NS and SOA.
  const char* label;  // <label>.types.test
  int type;
  // The text after the type column exactly as ns_sprintrr lays it out, tabs and line breaks
  // included.
  std::string data;
};

// Both EveryTypePrints and DataAgreesWithKdig walk this table, so a new row needs a matching
// record in the zone and is checked against kdig too. In the TXT row a quote is escaped with a
// backslash and a control byte is written as three decimal digits, so a tab (9) is \009.
std::vector<TypeRow> type_rows() {
  return {
      {"a", ns_t_a, "192.0.2.1"},
      {"cname", ns_t_cname, "a.types.test."},
      {"mb", ns_t_mb, "mbox.types.test."},
      {"mg", ns_t_mg, "mgrp.types.test."},
      {"mr", ns_t_mr, "mren.types.test."},
      {"wks", ns_t_wks, "192.0.2.1 6 ( \n\t\t\t\t25 80 )"},
      {"ptr", ns_t_ptr, "a.types.test."},
      {"hinfo", ns_t_hinfo, "\"PC\" \"Linux\""},
      {"minfo", ns_t_minfo, "admin.types.test. errors.types.test."},
      {"mx", ns_t_mx, "10 mail.types.test."},
      {"txt", ns_t_txt, "\"a\\\"b\" \"c\" \"tab\\009nul\\000\""},
      {"rp", ns_t_rp, "admin.types.test. txt.types.test."},
      {"afsdb", ns_t_afsdb, "1 afs.types.test."},
      {"x25", ns_t_x25, "\"311061700956\""},
      {"isdn", ns_t_isdn, "\"150862028003217\" \"004\""},
      {"rt", ns_t_rt, "2 r.types.test."},
      {"nsap", ns_t_nsap,
       "47.0005.8000.5A00.0000.0001.E133.FFFF.FF00.162A.0000"},
      {"sig", ns_t_sig,
       "A 1 2 3600 20240101000000 20231201000000 12345 types.test." +
           block("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJw==")},
      {"key", ns_t_key,
       "0x0100 3 1" + block(kBase64Of64) + " ; key_tag= 15678"},
      {"px", ns_t_px, "10 map822.types.test. mapx400.types.test."},
      {"aaaa", ns_t_aaaa, "2001:db8::1"},
      {"loc", ns_t_loc,
       "42 21 54.000 N 71 06 18.000 W -24.00m 30.00m 10000.00m 10.00m"},
      {"nxt", ns_t_nxt, "ptr.types.test. A MX NXT"},
      {"srv", ns_t_srv, "0 5 5060 sip.types.test."},
      {"naptr", ns_t_naptr, "100 10 \"U\" \"E2U+sip\" \"!^.*$!sip:a@b!\" ."},
      {"cert", ns_t_cert, "1 0 0 " + block(kBase64Of32)},
      {"dname", ns_t_dname, "example.net."},
      {"ds", ns_t_ds, "60485 5 1 2BB183AF5F22588179A53B0A98631FAD1A292118"},
      {"sshfp", ns_t_sshfp,
       "4 2 123456789ABCDEF67890123456789ABCDEF67890123456789ABCDEF123456789"},
      {"rrsig", ns_t_rrsig,
       "A 8 3 3600 20240101000000 20231201000000 12345 types.test." +
           block(kBase64Of64)},
      {"nsec", ns_t_nsec, "next.types.test. A MX RRSIG NSEC CAA TYPE1000"},
      {"dnskey", ns_t_dnskey,
       "256 3 8" + block("AwEAAcFcGsaxxdgiuuGmCkVImy4h99CqT7jwY3pexPGcnUFtR2F"
                         "h36BponcwtkZ4cAgtvd4Qs8PkxUdp6p/DlUmObdk=")},
      {"nsec3param", ns_t_nsec3param, "1 0 12 AABBCCDD"},
      {"tlsa", ns_t_tlsa,
       "3 1 1 "
       "0D6FCE3B4C16E0B2C1BF27E45DDE22DD0CB8B1E2A2FF2A3A7A38B4A0B1C2D3E4"},
      {"smimea", ns_t_smimea, "3 0 1 ABCDEF"},
      {"cds", ns_t_cds, "60485 5 1 2BB183AF5F22588179A53B0A98631FAD1A292118"},
      {"cdnskey", ns_t_cdnskey,
       "257 3 15" + block("l02Woi0iS8Aa25FQkUd9RMzZHJpBoRQwAQEX1SxZJA4=")},
      {"openpgpkey", ns_t_openpgpkey, block(kBase64Of32, true)},
      {"csync", ns_t_csync, "66 3 A NS AAAA"},
      {"zonemd", ns_t_zonemd,
       "2018031900 1 1 FEBE3D4CE2EC2FFA4BA99D46CD69D6D29711E55217057BEE7EB1A7B"
       "641A47BA7FED2DD5B97AE499FAFA4F22C6BD647DE"},
      {"svcb", ns_t_svcb, "0 foo.example.com."},
      {"https", ns_t_https,
       "1 . alpn=\"h2,h3\" port=443 ipv4hint=192.0.2.1,192.0.2.2 "
       "ipv6hint=2001:db8::1"},
      {"uri", ns_t_uri, "10 1 \"ftp://ftp1.example.com/public\""},
      {"caa", ns_t_caa, "0 issue \"ca.example.net\""},
      {"", ns_t_ns, "ns1.types.test."},
      {"", ns_t_soa,
       "ns1.types.test. hostmaster.types.test. (\n"
       "\t\t\t\t\t2026122001\t; serial\n"
       "\t\t\t\t\t1H\t\t; refresh\n"
       "\t\t\t\t\t15M\t\t; retry\n"
       "\t\t\t\t\t1W\t\t; expiry\n"
       "\t\t\t\t\t5M )\t\t; minimum\n"},
  };
}

std::string owner_of(const TypeRow& row) {
  // "mx" gives "mx.types.test"; an empty label gives "types.test" with no leading dot. The closing
  // dot is left for the caller to add.
  return std::string(row.label) + (row.label[0] ? "." : "") + "types.test";
}

// The one answer record of a question, as ns_sprintrr prints it, with the
// record's data bytes.
struct Fetched {
  std::string line;
  // A copy, so that it stays valid when the next question overwrites answer_.
  std::vector<unsigned char> rdata;
};

class KnotRecords : public DescriptorCheckedTest {
 protected:
  // This override replaces the base class's SetUp, so that one has to be called by hand.
  void SetUp() override {
    DescriptorCheckedTest::SetUp();
    state_ = std::make_unique<ConfiguredState>(
        resolv2_for({kKnotAddress}, "options timeout:2 attempts:1\n"));
  }
  void release() override { state_.reset(); }

  // res_nquery does not apply the search list, so the name must be complete. The result is the
  // answer's length, or -1 on failure; the bytes are in answer_ until the next call.
  int ask(const std::string& name, int type) {
    return res_nquery(state_->get(), name.c_str(), ns_c_in, type, answer_,
                      sizeof answer_);
  }

  Fetched fetch(const std::string& name, int type) {
    Fetched got;
    const int n = ask(name, type);
    EXPECT_GT(n, 0) << name;
    ns_msg handle;
    ns_record rr;
    // The order matters: the length is checked before parsing, and rr is filled only once the
    // handle is valid. On failure the caller gets an empty Fetched, whose comparisons then fail as
    // well.
    if (n <= 0 || ns_initparse(answer_, n, &handle) != 0 ||
        ns_parserr(&handle, ns_s_an, 0, &rr) != 0) {
      ADD_FAILURE() << "no answer record for " << name;
      return got;
    }
    char text[4096];
    // With no name context and no origin, the owner is printed in full with its closing dot, which
    // EveryTypePrints relies on.
    EXPECT_GT(ns_sprintrr(&handle, &rr, nullptr, nullptr, text, sizeof text),
              0);
    got.line = text;
    got.rdata.assign(rr.rdata, rr.rdata + rr.rdlength);
    return got;
  }

  std::unique_ptr<ConfiguredState> state_;
  unsigned char answer_[4096] = {};
};

// What follows the columns (owner, TTL, class, type) of a line.
std::string data_of(const std::string& line, const std::string& type) {
  // Looks for class and type together because the width of the owner and TTL columns varies. In
  // "types.test.\t\t1H IN NS\tns1.types.test." the match is " IN NS", the tab after it is skipped
  // and "ns1.types.test." is returned.
  const std::string columns = " IN " + type;
  const std::size_t at = line.find(columns);
  // Returning a message instead of an empty string makes the caller's comparison fail with the
  // whole line in view.
  if (at == std::string::npos) return "no " + columns + " in " + line;
  const std::size_t data = line.find_first_not_of("\t ", at + columns.size());
  return data == std::string::npos ? "" : line.substr(data);
}

TEST_F(KnotRecords, EveryTypePrints) {
  for (const TypeRow& row : type_rows()) {
    const std::string owner = owner_of(row);
    SCOPED_TRACE(owner);
    const Fetched got = fetch(owner, row.type);
    // The length of owner plus one takes in the closing dot, so a longer name that merely starts
    // alike does not match.
    EXPECT_EQ(got.line.compare(0, owner.size() + 1, owner + "."), 0)
        << got.line;
    EXPECT_EQ(data_of(got.line, p_type(row.type)), row.data);
  }
}

// --- kdig's text of the same records ---

std::string kdig_path() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin";
  // The "<=" lets an empty last entry be tried too. For "/bin:/usr/bin", 13 characters long, start
  // goes 0, 5, 14 and the loop ends.
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/kdig";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  // Empty means no executable kdig was found; the test then skips itself.
  return "";
}

// The data of a record text as one string of its fields: comments and
// parentheses dropped, quotes taken off, white space outside quotes
// removed, letters in upper case. `numbers` turns numbers the two tools
// write differently into one form: periods in TTL notation (SOA) or
// metres with or without decimals (LOC), hexadecimal flags (KEY).
enum class numbers { as_written, periods, metres, hex_flags };

std::string normalise_token(const std::string& token, numbers kind) {
  unsigned long seconds = 0;
  // "1H" and "3600" both become "3600"; a token that does not parse as a period, such as a host
  // name, falls through unchanged.
  if (kind == numbers::periods && ns_parse_ttl(token.c_str(), &seconds) == 0) {
    return std::to_string(seconds);
  }
  // The prefix is "0X" because fields_of has already put the letters in upper case: "0X0100"
  // becomes "256".
  if (kind == numbers::hex_flags && token.rfind("0X", 0) == 0) {
    return std::to_string(std::strtoul(token.c_str(), nullptr, 16));
  }
  // strtod stops at the unit, so "-24.00M" and "-24M" both become "-24.000". The test of the first
  // character keeps letters such as N and W from turning into zero.
  if (kind == numbers::metres && !token.empty() &&
      (std::isdigit(static_cast<unsigned char>(token[0])) || token[0] == '-')) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f",
                  std::strtod(token.c_str(), nullptr));
    return text;
  }
  return token;
}

// Fields are joined with nothing between them, so Base64 broken over several lines equals the same
// text in one piece; "10 mail.types.test." becomes "10MAIL.TYPES.TEST.".
std::string fields_of(const std::string& text, numbers kind) {
  std::string all;
  std::string token;
  bool quoted = false;
  // Has to run at each end of a field, because normalise_token needs the whole token. A
  // parenthesis is dropped only when it stands alone.
  const auto end_token = [&] {
    if (!token.empty() && token != "(" && token != ")") {
      all += normalise_token(token, kind);
    }
    token.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Comes before the test for quotes, so an escaped quote inside a string does not end it. The
    // backslash and the next character are kept as they are.
    if (c == '\\' && i + 1 < text.size()) {
      token += text.substr(i, 2);
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == ';') {
      // Jumps to the end of the line. A comment on the last line, like the key_tag one of the KEY
      // row, has no line break after it and ends the loop.
      i = text.find('\n', i);
      if (i == std::string::npos) break;
      end_token();
    } else if (!quoted && std::isspace(static_cast<unsigned char>(c))) {
      end_token();
    } else {
      token += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  // The last field usually has no white space after it and would otherwise be lost.
  end_token();
  return all;
}

// Two digits for each byte and no separators, to compare with kdig's hexadecimal: the bytes 10 and
// 255 give "0AFF".
std::string upper_hex(const std::vector<unsigned char>& bytes) {
  std::string text;
  char pair[3];
  for (unsigned char byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", byte);
    text += pair;
  }
  return text;
}

TEST_F(KnotRecords, DataAgreesWithKdig) {
  const std::string kdig = kdig_path();
  if (kdig.empty()) GTEST_SKIP() << "kdig is not installed";
  for (const TypeRow& row : type_rows()) {
    const std::string owner = owner_of(row);
    SCOPED_TRACE(owner);
    const Fetched got = fetch(owner, row.type);
    // Asking for the type by number, as in TYPE15 for MX, works whether or not kdig knows its
    // name; +short leaves only the data in the output.
    const ProgramRun run = run_program(
        kdig.c_str(), {"@" + std::string(kKnotAddress), "+short", "+retry=0",
                       "+timeout=2", owner, "TYPE" + std::to_string(row.type)});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    // Cuts the final line break. For empty output find_last_not_of returns npos, which plus one is
    // 0, so the result is empty too.
    const std::string theirs =
        run.out.substr(0, run.out.find_last_not_of(" \n") + 1);
    // A type kdig has no text for: its bytes are the ones we fetched.
    if (theirs.rfind("\\# ", 0) == 0) {
      // The generic form is a marker, a length and the bytes: in "\# 4 C0000201" the search starts
      // at the length, at index 3, and the bytes follow the next space.
      const std::string hex = theirs.substr(theirs.find(' ', 3) + 1);
      EXPECT_EQ(hex, upper_hex(got.rdata));
      continue;
    }
    // Only these three types need their numbers rewritten; for the others a difference in notation
    // should show up as a failure.
    numbers kind = numbers::as_written;
    if (row.type == ns_t_soa) kind = numbers::periods;
    if (row.type == ns_t_loc) kind = numbers::metres;
    if (row.type == ns_t_key) kind = numbers::hex_flags;
    EXPECT_EQ(fields_of(data_of(got.line, p_type(row.type)), kind),
              fields_of(theirs, kind))
        << "kdig: " << theirs;
  }
}

// --- dumps of real answers ---

TEST_F(KnotRecords, DumpsOfRealAnswers) {
  // The zone's servers, with the address of ns1 in the additional section.
  const int n = ask("types.test", ns_t_ns);
  ASSERT_GT(n, 0);
  // The identifier is random: the header line takes it from the answer.
  const std::string header =
      ";; ->>HEADER<<- opcode: QUERY, status: NOERROR, "
      "id: " +
      std::to_string(ns_get16(answer_)) + "\n";
  const std::string counts =
      "; QUERY: 1, ANSWER: 1, AUTHORITY: 0, ADDITIONAL: 1";
  const std::string question = ";;\ttypes.test, type = NS, class = IN\n";
  const std::string record = "types.test.\t\t1H IN NS\tns1.types.test.\n";
  const std::string glue = "ns1.types.test.\t\t1H IN A\t\t127.0.0.1\n";
  // Flags of 0 print everything without section titles, while a single flag prints just its part.
  // Titles and the blank lines around them appear when RES_PRF_HEAD1 is joined with the section
  // flags. The authority section is empty here, so asking for it alone prints nothing.
  struct Row {
    unsigned long flags;
    std::string text;
  } rows[] = {
      {0, header + ";; flags: qr aa rd" + counts + "\n" + question + record +
              glue},
      {RES_PRF_QUES, question},
      {RES_PRF_ANS, record},
      {RES_PRF_AUTH, ""},
      {RES_PRF_ADD, glue},
      {RES_PRF_HEAD1, counts + "\n"},
      {RES_PRF_HEAD2, "; flags: qr aa rd\n"},
      {RES_PRF_HEADX, header + ";\n"},
      {RES_PRF_HEAD1 | RES_PRF_ANS | RES_PRF_AUTH | RES_PRF_ADD,
       counts + "\n;; ANSWER SECTION:\n" + record +
           "\n;; ADDITIONAL SECTION:\n" + glue + "\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags);
    state_->get()->print_flags = row.flags;
    // Made anew for each row, before the dump, so that it holds the output of that one call.
    CapturedStdout out;
    res_pquery(state_->get(), answer_, n, stdout);
    EXPECT_EQ(out.take(), row.text);
  }
  // A name that is not there: the header line and the zone's SOA.
  unsigned char query[512];
  // Built and sent by hand because res_nquery reports a missing name as -1, whereas res_nsend
  // returns the length of the reply, which the dump needs.
  const int query_length =
      res_nmkquery(state_->get(), ns_o_query, "nothere.types.test", ns_c_in,
                   ns_t_a, nullptr, 0, nullptr, query, sizeof query);
  ASSERT_GT(query_length, 0);
  const int length =
      res_nsend(state_->get(), query, query_length, answer_, sizeof answer_);
  ASSERT_GT(length, 0);
  state_->get()->print_flags = RES_PRF_HEADX | RES_PRF_AUTH;
  CapturedStdout out;
  res_pquery(state_->get(), answer_, length, stdout);
  const std::string text = out.take();
  EXPECT_NE(text.find("status: NXDOMAIN"), std::string::npos) << text;
  // The SOA comes with 5M, the zone's minimum, and not the 1H of the NS record above. Only parts
  // of the text are searched for, since the identifier changes from run to run.
  EXPECT_NE(text.find("types.test.\t\t5M IN SOA\tns1.types.test. "),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace nsw::test
