// Update data from text: the input's first byte picks the type, its second
// the buffer's size, the rest is the data text of one added record.
// Properties: the build never writes past the buffer, fails only with -1
// or -2, and what it builds parses as a message whose record data is the
// length it says and prints.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_parse.h>
#include <nsw/dnswire/ns_print.h>
#include <nsw/resolver/update/res_update.h>
#include "fuzz/dnswire/fuzz_check.h"

namespace {

// Every type with a text form, and two without one (the generic form only).
constexpr int kTypes[] = {1,  2,  5,  6,  7,  8,  9,  11,  12,  13, 14, 15, 16,
                          17, 18, 19, 20, 21, 22, 24, 25,  26,  28, 29, 30, 33,
                          35, 37, 39, 43, 44, 46, 47, 48,  50,  51, 52, 53, 59,
                          60, 61, 62, 63, 64, 65, 99, 250, 256, 257};
constexpr std::size_t kGuard = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 2) return 0;
  const int type = kTypes[data[0] % std::size(kTypes)];
  const int room = 12 + data[1] * 4;
  nsw::res_state state{};
  state.options = nsw::RES_DEFAULT | nsw::RES_INIT;
  nsw::upd_record* zone = nsw::res_mkupdrec(nsw::ns_s_zn, "example.test",
                                            nsw::ns_c_in, nsw::ns_t_soa, 0);
  nsw::upd_record* rr =
      nsw::res_mkupdrec(nsw::ns_s_ud, "host.example.test", nsw::ns_c_in,
                        static_cast<unsigned>(type), 300);
  rr->operation = nsw::upd_add;
  rr->data = data + 2;
  rr->data_size = static_cast<unsigned>(size - 2);
  zone->group_link.next = rr;
  std::vector<unsigned char> buf(static_cast<std::size_t>(room) + kGuard, 0xa5);
  const int n = nsw::res_nmkupdate(&state, zone, buf.data(), room);
  for (std::size_t i = static_cast<std::size_t>(room); i < buf.size(); ++i) {
    FUZZ_CHECK(buf[i] == 0xa5);
  }
  FUZZ_CHECK(n == -1 || n == -2 || (n > 0 && n <= room));
  if (n > 0) {
    nsw::ns_msg msg;
    FUZZ_CHECK(nsw::ns_initparse(buf.data(), n, &msg) == 0);
    nsw::ns_record record;
    FUZZ_CHECK(nsw::ns_parserr(&msg, nsw::ns_s_ud, 0, &record) == 0);
    char text[8192];
    nsw::ns_sprintrdata(buf.data(), static_cast<std::size_t>(n), record.name,
                        static_cast<nsw::ns_type>(record.type), record.rdata,
                        record.rdlength, nullptr, text, sizeof text);
  }
  nsw::res_freeupdrec(rr);
  nsw::res_freeupdrec(zone);
  return 0;
}
