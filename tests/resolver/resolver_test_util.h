// Shared pieces of the resolver tests: a state configured from a "resolv2"
// file in a temporary ETC directory, and captured output.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <nsw/resolver/detail/res_random.h>
#include <nsw/resolver/resolv.h>
#include "tests/common/test_util.h"

namespace nsw::test {

// Loopback addresses of the test servers (the tests run in a private
// network namespace, so port 53 is free on all of them).
inline constexpr const char* kKnotAddress = "127.0.0.10";
inline constexpr const char* kFakeA = "127.0.0.21";
inline constexpr const char* kFakeB = "127.0.0.22";
inline constexpr const char* kFakeC = "127.0.0.23";
inline constexpr const char* kOtherAddress = "127.0.0.30";
inline constexpr const char* kNobodyA = "127.0.0.40";  // nothing listens
inline constexpr const char* kNobodyB = "127.0.0.41";

// A resolver state initialised by res_ninit from the given "resolv2" text,
// with LOCALDOMAIN, RES_OPTIONS and HOSTALIASES unset; closed at the end.
class ConfiguredState {
 public:
  explicit ConfiguredState(const std::string& resolv2)
      : etc_("ETC", dir_.path().string()),
        localdomain_("LOCALDOMAIN", std::nullopt),
        res_options_("RES_OPTIONS", std::nullopt),
        hostaliases_("HOSTALIASES", std::nullopt) {
    dir_.write("resolv2", resolv2);
    res_ninit(&state_);
  }
  ~ConfiguredState() { res_nclose(&state_); }
  ConfiguredState(const ConfiguredState&) = delete;
  ConfiguredState& operator=(const ConfiguredState&) = delete;

  res_state* get() { return &state_; }
  res_state* operator->() { return &state_; }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  ScopedEnv etc_;
  ScopedEnv localdomain_;
  ScopedEnv res_options_;
  ScopedEnv hostaliases_;
  res_state state_{};
};

// "nameserver" lines for the addresses, then the extra lines.
inline std::string resolv2_for(const std::vector<std::string>& servers,
                               const std::string& extra = "") {
  std::string text;
  for (const std::string& server : servers) {
    text += "nameserver " + server + "\n";
  }
  return text + extra;
}

// What the program writes to standard output or standard error while the
// object lives.
class CapturedOutput {
 public:
  explicit CapturedOutput(FILE* stream) : stream_(stream) {
    std::fflush(stream_);
    if (stream_ == stdout) {
      testing::internal::CaptureStdout();
    } else {
      testing::internal::CaptureStderr();
    }
  }
  std::string take() {
    std::fflush(stream_);
    return stream_ == stdout ? testing::internal::GetCapturedStdout()
                             : testing::internal::GetCapturedStderr();
  }

 private:
  FILE* stream_;
};

struct CapturedStdout : CapturedOutput {
  CapturedStdout() : CapturedOutput(stdout) {}
};

struct CapturedStderr : CapturedOutput {
  CapturedStderr() : CapturedOutput(stderr) {}
};

inline ssize_t refused_getrandom(void*, std::size_t, unsigned) {
  errno = ENOSYS;  // as under a filter that denies the call
  return -1;
}

// While it lives, getrandom fails and the calling thread's query ids are
// keyed from `device`: a file of 32 bytes makes them a known sequence.
class DeviceOnly {
 public:
  explicit DeviceOnly(const std::string& device)
      : device_(device), source_{refused_getrandom, device_.c_str()} {
    detail::set_random_source(&source_);
  }
  ~DeviceOnly() { detail::set_random_source(nullptr); }
  DeviceOnly(const DeviceOnly&) = delete;
  DeviceOnly& operator=(const DeviceOnly&) = delete;

 private:
  std::string device_;
  detail::random_source source_;
};

// A test that ends with as many open descriptors as it began with; the
// derived test releases its servers and states in release().
class DescriptorCheckedTest : public testing::Test {
 protected:
  void SetUp() override { baseline_ = open_descriptor_count(); }
  void TearDown() override {
    release();
    EXPECT_EQ(open_descriptor_count(), baseline_) << "descriptor leaked";
  }
  virtual void release() {}

 private:
  int baseline_ = 0;
};

}  // namespace nsw::test
