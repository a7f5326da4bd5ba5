/*
 * Walks the question and record sections of a DNS message with a caller-held cursor that moves
 * only over bytes found to lie before eom.
 */
#include <nsw/switch/dns/detail/answer_reader.h>

#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_name.h>
#include <nsw/dnswire/ns_parse.h>

namespace nsw::detail {

bool skip_questions(const unsigned char* msg, const unsigned char* eom,
                    const unsigned char*& cp) {
  for (unsigned n = dns_header::qdcount(msg); n > 0; --n) {
    int skip = dn_skipname(cp, eom);
    // The sign is tested first, since a negative skip would wrap when cast; on failure cp stays at
    // the bad question, past any earlier ones.
    if (skip < 0 || static_cast<std::size_t>(eom - cp) <
                        static_cast<std::size_t>(skip) + NS_QFIXEDSZ) {
      return false;
    }
    cp += static_cast<std::size_t>(skip) + NS_QFIXEDSZ;
  }
  return true;
}

bool read_rr_fields(const unsigned char*& cp, const unsigned char* eom,
                    rr_fields& rr) {
  if (static_cast<std::size_t>(eom - cp) < NS_RRFIXEDSZ) {
    return false;
  }
  rr.type = ns_get16(cp);
  rr.rr_class = ns_get16(cp + 2);
  // Bytes 4 to 7 hold the TTL, which is not kept.
  rr.rdlength = ns_get16(cp + 8);
  // The subtraction cannot wrap because the fixed fields are known to fit; with 30 bytes left,
  // rdlength may be at most 20.
  if (rr.rdlength > static_cast<std::size_t>(eom - cp) - NS_RRFIXEDSZ) {
    return false;
  }
  rr.rdata = cp + NS_RRFIXEDSZ;
  cp = rr.rdata + rr.rdlength;
  return true;
}

}  // namespace nsw::detail
