// Name tables of types, classes, response codes, sections and options.
#include <nsw/dnswire/symbols.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include <nsw/dnswire/ns_print.h>
#include <nsw/dnswire/res_options.h>
#include <nsw/support/internal/ascii.h>

namespace nsw {

// Translates DNS numbers to names and back by scanning constant tables from the front until an
// entry with a null name. sym_ston searches by name; sym_ntos and sym_ntop search by number
// through find_number, and p_type, p_class, p_rcode and p_section hand sym_ntos a fixed or chosen
// table. The first match wins, so order matters among duplicates: class 4 prints as HS, while HS
// and HESIOD both read as 4. Wrappers of sym_ntos share its one buffer per thread, so the text of
// an unknown type is overwritten when p_class next meets an unknown class.
const sym_entry p_class_syms[] = {
    {1, "IN", nullptr},     {3, "CHAOS", nullptr}, {4, "HS", nullptr},
    {4, "HESIOD", nullptr}, {255, "ANY", nullptr}, {254, "NONE", nullptr},
    {1, nullptr, nullptr},
};

const sym_entry p_default_section_syms[] = {
    {0, "QUERY", nullptr},     {1, "ANSWER", nullptr},
    {2, "AUTHORITY", nullptr}, {3, "ADDITIONAL", nullptr},
    {0, nullptr, nullptr},
};

// The same four header positions as in the default table, under the names they carry in an update
// message; only number 3 has the same name in both.
const sym_entry p_update_section_syms[] = {
    {0, "ZONE", nullptr},   {1, "PREREQUISITE", nullptr},
    {2, "UPDATE", nullptr}, {3, "ADDITIONAL", nullptr},
    {0, nullptr, nullptr},
};

const sym_entry p_key_syms[] = {
    {1, "RSA", "RSA KEY with MD5 hash"},
    {2, "DH", "Diffie Hellman"},
    {3, "DSA", "Digital Signature Algorithm"},
    {253, "EXPIREONLY", "No algorithm"},
    {254, "PRIVATE", "Algorithm obtained from OID"},
    {0, nullptr, nullptr},
};

const sym_entry p_cert_syms[] = {
    {1, "PKIX", "PKIX (X.509v3) Certificate"},
    {2, "SPKI", "SPKI certificate"},
    {3, "PGP", "PGP certificate"},
    {253, "URL", "URL Private"},
    {254, "OID", "OID Private"},
    {0, nullptr, nullptr},
};

// The numbers have gaps, and a number without an entry prints in decimal: p_rcode(12) gives "12".
// The final entry's 0 is also NOERROR, so a name lookup here needs its success flag.
const sym_entry p_rcode_syms[] = {
    {0, "NOERROR", "no error"},
    {1, "FORMERR", "format error"},
    {2, "SERVFAIL", "server failed"},
    {3, "NXDOMAIN", "no such domain name"},
    {4, "NOTIMP", "not implemented"},
    {5, "REFUSED", "refused"},
    {6, "YXDOMAIN", "domain name exists"},
    {7, "YXRRSET", "rrset exists"},
    {8, "NXRRSET", "rrset doesn't exist"},
    {9, "NOTAUTH", "not authoritative"},
    {10, "NOTZONE", "Not in zone"},
    {11, "", ""},
    {16, "BADSIG", "bad signature"},
    {17, "BADKEY", "bad key"},
    {18, "BADTIME", "bad time"},
    {0, nullptr, nullptr},
};

// Rows need not be sorted, because lookups are linear, but a new row must stand before the
// null-named one or it is never reached. No real row has number 0, so a 0 from sym_ston means an
// unknown type name.
const sym_entry p_type_syms[] = {
    {1, "A", "address"},
    {2, "NS", "name server"},
    {3, "MD", "mail destination (deprecated)"},
    {4, "MF", "mail forwarder (deprecated)"},
    {5, "CNAME", "canonical name"},
    {6, "SOA", "start of authority"},
    {7, "MB", "mailbox"},
    {8, "MG", "mail group member"},
    {9, "MR", "mail rename"},
    {10, "NULL", "null"},
    {11, "WKS", "well-known service (deprecated)"},
    {12, "PTR", "domain name pointer"},
    {13, "HINFO", "host information"},
    {14, "MINFO", "mailbox information"},
    {15, "MX", "mail exchanger"},
    {16, "TXT", "text"},
    {17, "RP", "responsible person"},
    {18, "AFSDB", "DCE or AFS server"},
    {19, "X25", "X25 address"},
    {20, "ISDN", "ISDN address"},
    {21, "RT", "router"},
    {22, "NSAP", "nsap address"},
    {23, "NSAP_PTR", "domain name pointer"},
    {24, "SIG", "signature"},
    {25, "KEY", "key"},
    {26, "PX", "mapping information"},
    {27, "GPOS", "geographical position (withdrawn)"},
    {28, "AAAA", "IPv6 address"},
    {29, "LOC", "location"},
    {30, "NXT", "next valid name (unimplemented)"},
    {31, "EID", "endpoint identifier (unimplemented)"},
    {32, "NIMLOC", "NIMROD locator (unimplemented)"},
    {33, "SRV", "server selection"},
    {34, "ATMA", "ATM address (unimplemented)"},
    {249, "TKEY", "tkey"},
    {250, "TSIG", "transaction signature"},
    {251, "IXFR", "incremental zone transfer"},
    {252, "AXFR", "zone transfer"},
    // URI took the number that the compressed zone transfer once had: a
    // record of type 256 is printed as URI, and "ZXFR" still reads as 256.
    {256, "URI", "uniform resource identifier"},
    {256, "ZXFR", "compressed zone transfer"},
    {253, "MAILB", "mailbox-related data (deprecated)"},
    {254, "MAILA", "mail agent (deprecated)"},
    {35, "NAPTR", "URN Naming Authority"},
    {36, "KX", "Key Exchange"},
    {37, "CERT", "Certificate"},
    {38, "A6", "IPv6 Address"},
    {39, "DNAME", "dname"},
    {40, "SINK", "Kitchen Sink (experimental)"},
    {41, "OPT", "EDNS Options"},
    {255, "ANY", "\"any\""},
    // The types of DNS security, service bindings and the other records in
    // use today.
    {43, "DS", "delegation signer"},
    {44, "SSHFP", "SSH key fingerprint"},
    {46, "RRSIG", "record set signature"},
    {47, "NSEC", "next secure name"},
    {48, "DNSKEY", "DNS key"},
    {50, "NSEC3", "hashed next secure name"},
    {51, "NSEC3PARAM", "hashed next secure name parameters"},
    {52, "TLSA", "TLS certificate association"},
    {53, "SMIMEA", "S/MIME certificate association"},
    {59, "CDS", "child delegation signer"},
    {60, "CDNSKEY", "child DNS key"},
    {61, "OPENPGPKEY", "OpenPGP public key"},
    {62, "CSYNC", "child-to-parent synchronization"},
    {63, "ZONEMD", "zone message digest"},
    {64, "SVCB", "service binding"},
    {65, "HTTPS", "HTTPS service binding"},
    {257, "CAA", "certification authority authorization"},
    {0, nullptr, nullptr},
};

namespace {

// Equal lengths are required first, so "A" does not match "AAAA". The call below needs its nsw::
// prefix, since this two-argument function hides the three-argument one inside the unnamed
// namespace.
bool equal_ignoring_case(const char* a, const char* b) {
  const std::size_t length = std::strlen(a);
  return length == std::strlen(b) && nsw::equal_ignoring_case(a, b, length);
}

// The entry numbered `number`, or the final (null-named) one.
const sym_entry* find_number(const sym_entry* syms, int number) {
  while (syms->name != nullptr && syms->number != number) ++syms;
  // The pointer is never null, even when nothing matches; callers test the entry's name instead.
  return syms;
}

void set_success(int* success, bool found) {
  if (success != nullptr) *success = found ? 1 : 0;
}

}  // namespace

int sym_ston(const sym_entry* syms, const char* name, int* success) {
  for (; syms->name != nullptr; ++syms) {
    // A null name is tested before its length is taken, so it matches nothing and the lookup ends
    // as a failure.
    if (name != nullptr && equal_ignoring_case(name, syms->name)) {
      set_success(success, true);
      return syms->number;
    }
  }
  set_success(success, false);
  // The loop has stopped on the final entry, whose number may also be a valid one: an unknown
  // class name yields 1, the same as "IN", and only *success tells them apart.
  return syms->number;
}

const char* sym_ntos(const sym_entry* syms, int number, int* success) {
  // The longest int, "-2147483648", takes 12 bytes with its terminator, so the decimal text is
  // never cut.
  thread_local char unname[20];
  const sym_entry* entry = find_number(syms, number);
  set_success(success, entry->name != nullptr);
  if (entry->name != nullptr) return entry->name;
  std::snprintf(unname, sizeof unname, "%d", number);
  return unname;
}

const char* sym_ntop(const sym_entry* syms, int number, int* success) {
  thread_local char unname[20];
  const sym_entry* entry = find_number(syms, number);
  set_success(success, entry->name != nullptr);
  // Success reports that the number was found, not that this text exists: for class 1 *success is
  // 1 and the result is null, so check the pointer before printing it.
  if (entry->name != nullptr) return entry->humanname;
  std::snprintf(unname, sizeof unname, "%d", number);
  return unname;
}

const char* p_type(int type) { return sym_ntos(p_type_syms, type, nullptr); }

const char* p_class(int rr_class) {
  return sym_ntos(p_class_syms, rr_class, nullptr);
}

const char* p_rcode(int rcode) {
  return sym_ntos(p_rcode_syms, rcode, nullptr);
}

// The opcode matters because a section number alone is ambiguous: section 2 is "UPDATE" with
// opcode 5 and "AUTHORITY" with opcode 0. Sections outside 0 to 3 come out in decimal.
const char* p_section(int section, int opcode) {
  const sym_entry* syms =
      opcode == 5 ? p_update_section_syms : p_default_section_syms;
  return sym_ntos(syms, section, nullptr);
}

const char* p_option(unsigned long option) {
  thread_local char unknown[40];
  // The whole value is compared, not tested bit by bit, so a caller with a mask of several options
  // must pass its bits one at a time; a combination falls to the hexadecimal default.
  switch (option) {
    case RES_INIT:
      return "init";
    case RES_DEBUG:
      return "debug";
    case RES_AAONLY:
      return "aaonly(unimpl)";
    case RES_USEVC:
      return "usevc";
    case RES_PRIMARY:
      return "primry(unimpl)";
    case RES_IGNTC:
      return "igntc";
    case RES_RECURSE:
      return "recurs";
    case RES_DEFNAMES:
      return "defnam";
    case RES_STAYOPEN:
      return "styopn";
    case RES_DNSRCH:
      return "dnsrch";
    case RES_INSECURE1:
      return "insecure1";
    case RES_INSECURE2:
      return "insecure2";
    case RES_USE_EDNS0:
      return "edns0";
    default:
      std::snprintf(unknown, sizeof unknown, "?0x%lx?", option);
      return unknown;
  }
}

const char* p_time(std::uint32_t value) {
  thread_local char text[40];
  // A negative result means that no TTL text was produced; the buffer is then refilled with the
  // plain count of seconds, so the caller still gets a readable value.
  if (ns_format_ttl(value, text, sizeof text) < 0) {
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
  }
  return text;
}

const char* p_secstodate(unsigned long secs) {
  thread_local char text[32];  // 14 characters are used
  // Record data holds 32-bit times: the date lies between 1970 and 2106.
  const auto clock = static_cast<std::time_t>(secs & 0xffffffffUL);
  std::tm parts{};
  // gmtime_r fills the local struct rather than a static one shared between threads, and it
  // ignores the local time zone.
  gmtime_r(&clock, &parts);
  // tm counts years from 1900 and months from 0, hence the additions. For example, 86400 gives
  // "19700102000000", and 0xffffffff gives "21060207062815".
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d",
                parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

}  // namespace nsw
