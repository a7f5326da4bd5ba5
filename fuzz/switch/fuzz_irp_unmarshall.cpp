// Reads an arbitrary text as a record of the lookup daemon. The first byte
// picks the record (group, service, protocol, host, netgroup triple,
// network with prefix, network number); the rest is the text, read from a
// block of its exact size. Properties: no access outside the text; a
// failure sets errno and leaves the record untouched; what is read writes
// back to a text that reads as the same record.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <nsw/support/memcluster.h>
#include <nsw/switch/irp/irp_marshall.h>
#include "fuzz/dnswire/fuzz_check.h"

namespace {

template <typename Record>
using reader = int (*)(Record*, const char*) noexcept;
template <typename Record>
using writer = int (*)(const Record*, char**, std::size_t*) noexcept;
template <typename Record>
using releaser = void (*)(Record*) noexcept;

// The record's text as its writer makes it; "" when it cannot be written.
template <typename Record>
std::string written(const Record& record, writer<Record> write) {
  char* text = nullptr;
  std::size_t size = 0;
  if (write(&record, &text, &size) != 0) {
    FUZZ_CHECK(text == nullptr);
    return "";
  }
  FUZZ_CHECK(std::strlen(text) < size);
  std::string out(text);
  nsw::memput(text, size);
  return out;
}

template <typename Record>
void check(const char* text, reader<Record> read, writer<Record> write,
           releaser<Record> release) {
  // A filled record shows every field a failing reader would touch.
  Record record{};
  std::memset(static_cast<void*>(&record), 0x5e, sizeof record);
  const Record untouched = record;
  errno = 0;
  if (read(&record, text) != 0) {
    FUZZ_CHECK(errno != 0);
    FUZZ_CHECK(std::memcmp(&record, &untouched, sizeof record) == 0);
    return;
  }
  const std::string again = written(record, write);
  if (!again.empty()) {
    Record copy{};
    FUZZ_CHECK(read(&copy, again.c_str()) == 0);
    FUZZ_CHECK(written(copy, write) == again);
    release(&copy);
  }
  release(&record);
}

void check_triple(const char* text) {
  char* parts[3] = {};
  if (nsw::irp_unmarshall_ng(&parts[0], &parts[1], &parts[2], text) != 0) {
    FUZZ_CHECK(parts[0] == nullptr && parts[1] == nullptr &&
               parts[2] == nullptr);
    return;
  }
  for (char* part : parts) {
    FUZZ_CHECK(part == nullptr || *part != '\0');
  }
  for (char* part : parts) {
    std::free(part);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 1) {
    return 0;
  }
  auto text = std::make_unique<char[]>(size);
  std::memcpy(text.get(), data + 1, size - 1);
  text[size - 1] = '\0';
  switch (data[0] % 7) {
    case 0:
      check<group>(text.get(), nsw::irp_unmarshall_gr, nsw::irp_marshall_gr,
                   nsw::irp_release_gr);
      break;
    case 1:
      check<servent>(text.get(), nsw::irp_unmarshall_sv, nsw::irp_marshall_sv,
                     nsw::irp_release_sv);
      break;
    case 2:
      check<protoent>(text.get(), nsw::irp_unmarshall_pr, nsw::irp_marshall_pr,
                      nsw::irp_release_pr);
      break;
    case 3:
      check<hostent>(text.get(), nsw::irp_unmarshall_ho, nsw::irp_marshall_ho,
                     nsw::irp_release_ho);
      break;
    case 4:
      check_triple(text.get());
      break;
    case 5:
      check<nsw::nwent>(text.get(), nsw::irp_unmarshall_nw,
                        nsw::irp_marshall_nw, nsw::irp_release_nw);
      break;
    default:
      check<netent>(text.get(), nsw::irp_unmarshall_ne, nsw::irp_marshall_ne,
                    nsw::irp_release_ne);
  }
  return 0;
}
