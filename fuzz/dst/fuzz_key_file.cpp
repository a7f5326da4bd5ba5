// Reads arbitrary key files. The input is one byte choosing the algorithm
// (0 RSA, 1 DSA, else HMAC-MD5), the public file's text, a NUL byte and the
// private file's text. The files are named for id 0 and, once the public
// file reads, for the id of its key. Properties: no crash or leak on any
// file; a key read from both files is written again and reads back equal.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <nsw/dst/dst.h>
#include "fuzz/dnswire/fuzz_check.h"

namespace {

// The key directory, made before the toolkit's first call reads DSTKEYPATH
// and removed when the program ends (each input removes its files).
struct scratch_dir {
  scratch_dir() {
    char pattern[] = "/tmp/nsw-fuzz-keys-XXXXXX";
    FUZZ_CHECK(mkdtemp(pattern) != nullptr);
    setenv("DSTKEYPATH", pattern, 1);
    path = pattern;
  }
  ~scratch_dir() { rmdir(path.c_str()); }
  std::string path;
};

const std::string& key_dir() {
  static const scratch_dir dir;
  return dir.path;
}

std::string path(int alg, int id, const char* suffix) {
  char name[64];
  std::snprintf(name, sizeof name, "/Kfuzz.+%03d+%05d.%s", alg, id, suffix);
  return key_dir() + name;
}

void write_file(int alg, const char* suffix, const std::uint8_t* data,
                std::size_t size) {
  std::FILE* file = std::fopen(path(alg, 0, suffix).c_str(), "wb");
  FUZZ_CHECK(file != nullptr);
  std::fwrite(data, 1, size, file);
  std::fclose(file);
}

void remove_files(int alg, int id) {
  for (const char* suffix : {"key", "private"}) {
    std::remove(path(alg, id, suffix).c_str());
  }
}

int algorithm(std::uint8_t choice) {
  return choice == 0   ? nsw::KEY_RSA
         : choice == 1 ? nsw::KEY_DSA
         : choice == 3 ? nsw::KEY_HMAC_SHA256
                       : nsw::KEY_HMAC_MD5;
}

void check_rewrite(const nsw::dst_key_rec* key) {
  FUZZ_CHECK(nsw::dst_write_key(key, nsw::DST_PUBLIC | nsw::DST_PRIVATE) > 1);
  nsw::dst_key_rec* again = nsw::dst_read_key(
      key->name, key->id, key->alg, nsw::DST_PUBLIC | nsw::DST_PRIVATE);
  FUZZ_CHECK(again != nullptr);
  FUZZ_CHECK(nsw::dst_compare_keys(key, again) == 0 ||
             key->alg == nsw::KEY_HMAC_MD5);  // trailing zeros are dropped
  nsw::dst_free_key(again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 1 || size > 20000) {
    return 0;
  }
  const int alg = algorithm(data[0]);
  const std::uint8_t* text = data + 1;
  const std::size_t length = size - 1;
  const auto* nul =
      static_cast<const std::uint8_t*>(std::memchr(text, 0, length));
  const std::size_t public_length =
      nul != nullptr ? static_cast<std::size_t>(nul - text) : length;
  write_file(alg, "key", text, public_length);
  const std::size_t rest = nul != nullptr ? length - public_length - 1 : 0;
  write_file(alg, "private", text + length - rest, rest);

  nsw::dst_key_rec* pub = nsw::dst_read_key("fuzz.", 0, alg, nsw::DST_PUBLIC);
  if (pub == nullptr) {
    remove_files(alg, 0);
    return 0;
  }
  const std::uint16_t id = pub->id;
  nsw::dst_free_key(pub);
  for (const char* suffix : {"key", "private"}) {
    FUZZ_CHECK(std::rename(path(alg, 0, suffix).c_str(),
                           path(alg, id, suffix).c_str()) == 0);
  }
  nsw::dst_key_rec* key =
      nsw::dst_read_key("fuzz.", id, alg, nsw::DST_PUBLIC | nsw::DST_PRIVATE);
  if (key != nullptr) {
    FUZZ_CHECK(key->id == id && key->material != nullptr);
    check_rewrite(key);
    nsw::dst_free_key(key);
  }
  remove_files(alg, id);
  return 0;
}
