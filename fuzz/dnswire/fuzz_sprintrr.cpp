// Prints every record of an arbitrary message, with and without a name
// context and an origin, into buffers of every size. Properties: nothing
// is written past the buffer; a buffer one byte longer than the text gets
// exactly the text, every shorter one ENOSPC; the text holds no control
// byte other than tab and newline; the one-line form holds no newline.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_parse.h>
#include <nsw/dnswire/ns_print.h>
#include "fuzz_check.h"

namespace {

using nsw::ns_msg;
using nsw::ns_record;

// Every size up to this is tried; beyond it, a spread of sizes.
constexpr std::size_t kEverySize = 300;

struct printer {
  const ns_msg& handle;
  const ns_record& rr;
  const char* name_ctx;
  const char* origin;
  bool one_line;

  int print(char* buf, std::size_t size) const {
    if (one_line) {
      return nsw::ns_sprintrdata(
          handle.msg, static_cast<std::size_t>(nsw::ns_msg_size(handle)),
          rr.name, static_cast<nsw::ns_type>(rr.type), rr.rdata, rr.rdlength,
          origin, buf, size);
    }
    return nsw::ns_sprintrr(&handle, &rr, name_ctx, origin, buf, size);
  }
};

void check_text(const std::string& text, bool one_line) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    FUZZ_CHECK(byte >= 0x20 || byte == '\t' || byte == '\n');
    FUZZ_CHECK(byte != 0x7f);
    FUZZ_CHECK(!one_line || byte != '\n');
  }
}

// A buffer of exactly `size` bytes, so a write past it is caught.
void check_size(const printer& p, const std::string& text, std::size_t size) {
  std::unique_ptr<char[]> buf(size > 0 ? new char[size] : nullptr);
  errno = 0;
  const int n = p.print(buf.get(), size);
  if (size > text.size()) {
    FUZZ_CHECK(n == static_cast<int>(text.size()));
    FUZZ_CHECK(std::memcmp(buf.get(), text.c_str(), text.size() + 1) == 0);
  } else {
    FUZZ_CHECK(n == -1 && errno == ENOSPC);
  }
}

// The whole text, in a buffer grown until it fits (a WKS bitmap of 65530
// bytes prints in some 3.7 MB).
std::string full_text(const printer& p) {
  static std::vector<char> big(1 << 16);
  for (;;) {
    const int n = p.print(big.data(), big.size());
    if (n >= 0) {
      FUZZ_CHECK(std::strlen(big.data()) == static_cast<std::size_t>(n));
      return std::string(big.data(), static_cast<std::size_t>(n));
    }
    FUZZ_CHECK(errno == ENOSPC && big.size() < (std::size_t{1} << 24));
    big.resize(big.size() * 2);
  }
}

void check_record(const printer& p) {
  const std::string text = full_text(p);
  check_text(text, p.one_line);
  for (std::size_t size = 0; size <= text.size() + 1; ++size) {
    check_size(p, text, size);
    if (size >= kEverySize && size + 1 < text.size()) {
      size += size / 4;  // a spread of the larger sizes
    }
  }
  check_size(p, text, text.size());
  check_size(p, text, text.size() + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size > 65535) return 0;
  const std::vector<unsigned char> msg(data, data + size);
  ns_msg handle;
  if (nsw::ns_initparse(msg.data(), static_cast<int>(size), &handle) != 0) {
    return 0;
  }
  std::string previous;
  for (int s = nsw::ns_s_an; s < nsw::ns_s_max; ++s) {
    const auto section = static_cast<nsw::ns_sect>(s);
    ns_record rr;
    for (int i = 0; nsw::ns_parserr(&handle, section, i, &rr) == 0; ++i) {
      // No context or origin; then the previous owner as context and the
      // owner's parent as origin, so names are shortened.
      const char* dot = std::strchr(rr.name, '.');
      const char* parent = dot != nullptr ? dot + 1 : "";
      check_record({handle, rr, nullptr, nullptr, false});
      check_record({handle, rr, previous.c_str(), parent, false});
      check_record({handle, rr, nullptr, parent, true});
      previous = rr.name;
    }
  }
  return 0;
}
