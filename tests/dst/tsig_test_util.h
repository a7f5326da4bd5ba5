// Pieces shared by the TSIG tests of the key toolkit and the resolver: the
// clock the TSIG calls read, HMAC keys and signed messages.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <nsw/dst/detail/tsig_common.h>
#include <nsw/dst/dst.h>
#include <nsw/dst/tsig.h>

namespace nsw::test {

// The TSIG calls see the time `now` (moved by `shift`) while the object
// lives; the system clock again afterwards.
class ScopedTsigClock {
 public:
  explicit ScopedTsigClock(std::time_t now) {
    current().store(now);
    detail::tsig_set_clock([] { return current().load(); });
  }
  ~ScopedTsigClock() { detail::tsig_set_clock(nullptr); }
  ScopedTsigClock(const ScopedTsigClock&) = delete;
  ScopedTsigClock& operator=(const ScopedTsigClock&) = delete;

  void set(std::time_t now) { current().store(now); }

 private:
  static std::atomic<std::time_t>& current() {
    static std::atomic<std::time_t> now{0};
    return now;
  }
};

struct tsig_key_deleter {
  void operator()(dst_key_rec* key) const { dst_free_key(key); }
};
using tsig_key_ptr = std::unique_ptr<dst_key_rec, tsig_key_deleter>;

// An HMAC key as TSIG makes them: flags 0x4000, protocol 255.
inline tsig_key_ptr make_tsig_key(const char* name, int alg,
                                  const std::string& secret) {
  return tsig_key_ptr(
      dst_buffer_to_key(name, alg, 0x4000, 255,
                        reinterpret_cast<const unsigned char*>(secret.data()),
                        static_cast<int>(secret.size())));
}

// A message in a buffer with room for its TSIG record.
struct signed_message {
  std::vector<unsigned char> buf;
  int length = 0;
  unsigned char mac[NS_TSIG_MAX_MAC] = {};
  int mac_length = 0;

  explicit signed_message(const std::vector<unsigned char>& message,
                          std::size_t room = 1024)
      : buf(message.size() + room), length(static_cast<int>(message.size())) {
    std::copy(message.begin(), message.end(), buf.begin());
  }
  unsigned char* data() { return buf.data(); }
  std::vector<unsigned char> bytes() const {
    return {buf.begin(), buf.begin() + length};
  }

  // ns_sign over the message; its result.
  int sign(dst_key_rec* key, const unsigned char* querysig = nullptr,
           int querysiglen = 0, int error = 0, std::time_t timesigned = 0) {
    mac_length = static_cast<int>(sizeof mac);
    return ns_sign(buf.data(), &length, static_cast<int>(buf.size()), error,
                   key, querysig, querysiglen, mac, &mac_length, timesigned);
  }
};

}  // namespace nsw::test
