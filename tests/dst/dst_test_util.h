// Shared pieces of the key toolkit's tests: the key directory, a few keys
// generated once for the whole program, and byte helpers.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nsw/dst/dst.h>

namespace nsw::test {

// The directory that DSTKEYPATH names for the whole test program. The
// toolkit reads DSTKEYPATH on its first call, so tests that need another
// value run in a fresh process (in_fresh_process).
const std::filesystem::path& key_dir();

// Keys generated once, at first use, and released when the program ends:
// RSA of 512 bits with exponent 65537, DSA of 512 bits.
dst_key_rec* shared_rsa_key();
dst_key_rec* shared_dsa_key();

// Owns a key for the length of a test.
struct key_deleter {
  void operator()(dst_key_rec* key) const { dst_free_key(key); }
};

using bytes = std::vector<unsigned char>;
bytes from_text(const std::string& text);
bytes from_hex(const std::string& hex);
std::string to_hex(const unsigned char* data, std::size_t len);

// A key's DNS KEY data.
bytes dnskey_of(const dst_key_rec* key);

// Runs `body` in a new process started from this program, where the
// toolkit is not yet initialised; it passes when `body` returns true.
void in_fresh_process(bool (*body)());

}  // namespace nsw::test
