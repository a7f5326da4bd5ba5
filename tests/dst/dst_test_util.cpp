/*
 * Keeps the state that the key tests share and the helpers they call. A gtest environment,
 * registered during static initialisation, makes the temporary directory and points DSTKEYPATH at
 * it; its teardown frees both keys and then drops the directory. The RSA and DSA keys are
 * generated on first request and lent out, so a caller must not free them.
 */
#include "tests/dst/dst_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "tests/common/test_util.h"

namespace nsw::test {

namespace {

struct shared_state {
  std::unique_ptr<TempDir> dir;
  dst_key_rec* rsa = nullptr;
  dst_key_rec* dsa = nullptr;
};
shared_state shared;

// Sets DSTKEYPATH before any test runs; the toolkit is initialised later, by
// the first test that calls it.
class key_environment : public ::testing::Environment {
 public:
  void SetUp() override {
    shared.dir = std::make_unique<TempDir>();
    setenv("DSTKEYPATH", shared.dir->path().c_str(), 1);
  }
  void TearDown() override {
    shared.rsa = dst_free_key(shared.rsa);
    shared.dsa = dst_free_key(shared.dsa);
    shared.dir.reset();
  }
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new key_environment);

}  // namespace

const std::filesystem::path& key_dir() { return shared.dir->path(); }

dst_key_rec* shared_rsa_key() {
  if (shared.rsa == nullptr) {
    shared.rsa = dst_generate_key("rsa.example.", 512, 0, 0x0200, 3, KEY_RSA);
  }
  return shared.rsa;
}

dst_key_rec* shared_dsa_key() {
  if (shared.dsa == nullptr) {
    shared.dsa = dst_generate_key("dsa.example.", 512, 0, 0x0200, 3, KEY_DSA);
  }
  return shared.dsa;
}

bytes from_text(const std::string& text) {
  return bytes(text.begin(), text.end());
}

bytes from_hex(const std::string& hex) {
  bytes out;
  // Takes two digits per byte and drops an odd last one, so "abc" gives the single byte 0xab;
  // std::stoi throws when it finds no digit.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(
        static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::string to_hex(const unsigned char* data, std::size_t len) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < len; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

bytes dnskey_of(const dst_key_rec* key) {
  bytes out(2048);
  const int n =
      dst_key_to_dnskey(key, out.data(), static_cast<int>(out.size()));
  // A zero or negative result becomes an empty vector, so callers see a failure as missing data.
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

void in_fresh_process(bool (*body)()) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The result of body travels back as the exit status: true gives 0, which the macro expects.
  EXPECT_EXIT(std::_Exit(body() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace nsw::test
