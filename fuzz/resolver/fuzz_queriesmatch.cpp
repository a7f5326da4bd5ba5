// Answer matching on two messages cut from the input (its first byte says
// where). Property: res_queriesmatch, which compares the questions' wire
// names, answers as expanding each question of the first message to text
// and looking it up in the second with res_nameinquery does.
#include <cstddef>
#include <cstdint>

#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_name.h>
#include <nsw/dnswire/ns_parse.h>
#include <nsw/resolver/resolv.h>
#include "fuzz/dnswire/fuzz_check.h"

namespace {

int by_text(const unsigned char* buf1, const unsigned char* eom1,
            const unsigned char* buf2, const unsigned char* eom2) {
  if (eom1 - buf1 < 12 || eom2 - buf2 < 12) return -1;
  if (nsw::dns_header::opcode(buf1) == nsw::ns_o_update &&
      nsw::dns_header::opcode(buf2) == nsw::ns_o_update) {
    return 1;
  }
  if (nsw::dns_header::qdcount(buf1) != nsw::dns_header::qdcount(buf2)) {
    return 0;
  }
  const unsigned char* cp = buf1 + 12;
  for (unsigned left = nsw::dns_header::qdcount(buf1); left > 0; --left) {
    char name[1026];
    const int n = nsw::dn_expand(buf1, eom1, cp, name, sizeof name);
    if (n < 0) return -1;
    cp += n;
    if (eom1 - cp < 4) return -1;
    const int type = static_cast<int>(nsw::ns_get16(cp));
    const int rr_class = static_cast<int>(nsw::ns_get16(cp + 2));
    cp += 4;
    const int found = nsw::res_nameinquery(name, type, rr_class, buf2, eom2);
    if (found <= 0) return found;
  }
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const std::size_t cut = 1 + (size - 1) * data[0] / 256;
  const unsigned char* buf1 = data + 1;
  const unsigned char* eom1 = data + cut;
  const unsigned char* eom2 = data + size;
  FUZZ_CHECK(nsw::res_queriesmatch(buf1, eom1, eom1, eom2) ==
             by_text(buf1, eom1, eom1, eom2));
  return 0;
}
