// Reads or writes an HMAC-MD5 key through the toolkit, for tests that run
// it as another user or set-user-ID:
//   key_probe read NAME ID       the MAC of "probe" under the key, in hex,
//                                or "none"
//   key_probe write NAME SECRET  writes the key made of SECRET's bytes:
//                                "written" or "failed"
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <nsw/dst/dst.h>

namespace {

int read_key(const char* name, const char* id) {
  nsw::dst_key_rec* key =
      nsw::dst_read_key(name, static_cast<std::uint16_t>(std::atoi(id)),
                        nsw::KEY_HMAC_MD5, nsw::DST_PUBLIC | nsw::DST_PRIVATE);
  if (key == nullptr) {
    std::puts("none");
    return 0;
  }
  unsigned char mac[16];
  void* ctx = nullptr;
  const unsigned char data[] = {'p', 'r', 'o', 'b', 'e'};
  const int n = nsw::dst_sign_data(nsw::SIG_MODE_ALL, key, &ctx, data,
                                   sizeof data, mac, sizeof mac);
  for (int i = 0; i < n; ++i) {
    std::printf("%02x", mac[i]);
  }
  std::puts("");
  nsw::dst_free_key(key);
  return 0;
}

int write_key(const char* name, const char* secret) {
  nsw::dst_key_rec* key =
      nsw::dst_buffer_to_key(name, nsw::KEY_HMAC_MD5, 0x0200, 3,
                             reinterpret_cast<const unsigned char*>(secret),
                             static_cast<int>(std::strlen(secret)));
  const bool written =
      key != nullptr &&
      nsw::dst_write_key(key, nsw::DST_PUBLIC | nsw::DST_PRIVATE) > 0;
  std::puts(written ? "written" : "failed");
  nsw::dst_free_key(key);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "read") == 0) {
    return read_key(argv[2], argv[3]);
  }
  if (argc == 4 && std::strcmp(argv[1], "write") == 0) {
    return write_key(argv[2], argv[3]);
  }
  std::fputs("usage: key_probe read NAME ID | write NAME SECRET\n", stderr);
  return 2;
}
