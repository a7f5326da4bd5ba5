#include <nsw/dnswire/key_tag.h>

#include <nsw/dnswire/ns_parse.h>

namespace nsw {

namespace {

constexpr std::size_t kKeyHeader = 4;  // flags, protocol, algorithm
constexpr unsigned kRsaMd5 = 1;

}  // namespace

std::uint16_t ns_key_tag_sum(const unsigned char* data, std::size_t length) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < length; i += 2) {
    sum += ns_get16(data + i);
  }
  if (length % 2 != 0) {
    sum += std::uint32_t{data[length - 1]} << 8;
  }
  sum += (sum >> 16) & 0xFFFF;
  return static_cast<std::uint16_t>(sum & 0xFFFF);
}

std::uint16_t ns_key_tag(const unsigned char* rdata, std::size_t length) {
  if (length >= kKeyHeader && rdata[3] == kRsaMd5) {
    return static_cast<std::uint16_t>(ns_get16(rdata + length - 3));
  }
  return ns_key_tag_sum(rdata, length);
}

}  // namespace nsw
