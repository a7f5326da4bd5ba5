// Parses an arbitrary message and fetches every record of every section,
// in order, with index -1, and backwards. Properties: no access outside the
// message; every fetched record lies inside it; the walks agree; the end
// of a section reports ENODEV.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_parse.h>
#include "fuzz_check.h"

namespace {

using nsw::ns_msg;
using nsw::ns_record;
using nsw::ns_sect;

bool same_record(const ns_record& a, const ns_record& b) {
  return std::strcmp(a.name, b.name) == 0 && a.type == b.type &&
         a.rr_class == b.rr_class && a.ttl == b.ttl &&
         a.rdlength == b.rdlength && a.rdata == b.rdata;
}

void check_record(const ns_msg& handle, ns_sect section, const ns_record& rr) {
  FUZZ_CHECK(std::strlen(rr.name) < sizeof rr.name);
  if (section == nsw::ns_s_qd) {
    FUZZ_CHECK(rr.rdata == nullptr && rr.rdlength == 0 && rr.ttl == 0);
    return;
  }
  FUZZ_CHECK(rr.rdata >= handle.msg && rr.rdata <= handle.eom);
  FUZZ_CHECK(rr.rdlength <= handle.eom - rr.rdata);
}

// Fetches every record by index; false at the first malformed one.
std::vector<ns_record> fetch_in_order(ns_msg& handle, ns_sect section) {
  std::vector<ns_record> records;
  const int count = nsw::ns_msg_count(handle, section);
  for (int i = 0; i < count; ++i) {
    ns_record rr;
    if (nsw::ns_parserr(&handle, section, i, &rr) != 0) {
      FUZZ_CHECK(errno == EMSGSIZE);
      break;
    }
    check_record(handle, section, rr);
    records.push_back(rr);
  }
  return records;
}

void walk_section(ns_msg& handle, ns_sect section) {
  const std::vector<ns_record> in_order = fetch_in_order(handle, section);
  const int count = nsw::ns_msg_count(handle, section);
  const auto good = static_cast<int>(in_order.size());
  // Index -1 from the start of the section gives the same records.
  ns_record rr;
  FUZZ_CHECK(nsw::ns_parserr(&handle, section, 0, &rr) == (good > 0 ? 0 : -1));
  for (int i = 1; i < good; ++i) {
    FUZZ_CHECK(nsw::ns_parserr(&handle, section, -1, &rr) == 0);
    FUZZ_CHECK(same_record(rr, in_order[static_cast<std::size_t>(i)]));
  }
  if (good == count) {
    FUZZ_CHECK(nsw::ns_parserr(&handle, section, -1, &rr) == -1);
    FUZZ_CHECK(errno == ENODEV);
  }
  // Backwards, rewinding each time.
  for (int i = good - 1; i >= 0; --i) {
    FUZZ_CHECK(nsw::ns_parserr(&handle, section, i, &rr) == 0);
    FUZZ_CHECK(same_record(rr, in_order[static_cast<std::size_t>(i)]));
  }
  FUZZ_CHECK(nsw::ns_parserr(&handle, section, count, &rr) == -1);
  FUZZ_CHECK(errno == ENODEV);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size > 65535) return 0;
  const std::vector<unsigned char> msg(data, data + size);
  ns_msg handle;
  if (nsw::ns_initparse(msg.data(), static_cast<int>(size), &handle) != 0) {
    FUZZ_CHECK(errno == EMSGSIZE);
    return 0;
  }
  for (int section = 0; section < nsw::ns_s_max; ++section) {
    const auto s = static_cast<ns_sect>(section);
    const int count = nsw::ns_msg_count(handle, s);
    FUZZ_CHECK(handle.sections[section] == nullptr || count > 0);
    if (count > 0) {
      const unsigned char* start = handle.sections[section];
      FUZZ_CHECK(start >= msg.data() && start < msg.data() + size);
      FUZZ_CHECK(nsw::ns_skiprr(start, msg.data() + size, s, count) >= 0);
    }
    walk_section(handle, s);
  }
  for (int flag = 0; flag < 16; ++flag) {
    FUZZ_CHECK(nsw::ns_msg_getflag(handle, flag) >= 0);
  }
  return 0;
}
