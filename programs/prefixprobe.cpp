// Converts seven fixed IPv4 prefixes from CIDR text to bytes and a length
// and back, printing one line for each. Any failure ends the program with
// status 1.
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <nsw/addrtext/inet_cidr.h>

namespace {

void test(const char* input) {
  unsigned char temp[4];
  // A recognisable fill shows any byte the conversion failed to set.
  std::memset(temp, 0x5e, sizeof temp);
  int bits = 0;
  if (nsw::inet_cidr_pton(AF_INET, input, temp, &bits) < 0) {
    std::perror(input);
    std::exit(1);
  }
  char output[19];
  if (nsw::inet_cidr_ntop(AF_INET, temp, bits, output, sizeof output) ==
      nullptr) {
    std::perror("inet_cidr_ntop");
    std::exit(1);
  }
  std::printf("input '%s', temp '%x %x %x %x', bits %d, output '%s'\n", input,
              temp[0], temp[1], temp[2], temp[3], bits, output);
}

}  // namespace

int main() {
  static const char* const inputs[] = {
      "10.5.4.0/23", "10.5.4.0",    "10.5.5.1",    "10.5.5.1/23",
      "10.5.5.1/24", "10.5.5.1/28", "10.5.5.1/32",
  };
  for (const char* input : inputs) {
    test(input);
  }
  return 0;
}
