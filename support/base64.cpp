#include <nsw/support/base64.h>

#include <nsw/support/internal/ascii.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>

namespace nsw {

namespace {

constexpr char alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char pad = '=';

// The six-bit value of each character, -1 outside the alphabet.
constexpr std::array<signed char, 256> make_values() {
  std::array<signed char, 256> values{};
  values.fill(-1);
  for (int v = 0; v < 64; ++v) {
    values[static_cast<unsigned char>(alphabet[v])] =
        static_cast<signed char>(v);
  }
  return values;
}
constexpr std::array<signed char, 256> values = make_values();

int count_or_fail(std::size_t count) {
  return count <= INT_MAX ? static_cast<int>(count) : -1;
}

// Four characters for one group of n (1 to 3) bytes, padded.
void encode_group(const unsigned char* in, std::size_t n, char* out) {
  const unsigned bits = (unsigned{in[0]} << 16) |
                        (n > 1 ? unsigned{in[1]} << 8 : 0U) |
                        (n > 2 ? unsigned{in[2]} : 0U);
  out[0] = alphabet[(bits >> 18) & 63U];
  out[1] = alphabet[(bits >> 12) & 63U];
  out[2] = n > 1 ? alphabet[(bits >> 6) & 63U] : pad;
  out[3] = n > 2 ? alphabet[bits & 63U] : pad;
}

// Six bits at a time in a four-state cycle. State 0 starts a byte, states 1
// and 2 finish one and start the next, state 3 finishes one; the partial
// byte is written ahead, so it needs room too. A null target only counts.
class decoder {
 public:
  decoder(unsigned char* target, std::size_t targsize)
      : target_(target), targsize_(targsize) {}

  bool add(unsigned v) {
    switch (state_) {
      case 0:
        return put_high(v);
      case 1:
        return put_split(v >> 4, (v & 0x0fU) << 4);
      case 2:
        return put_split(v >> 2, (v & 0x03U) << 6);
      default:
        return put_low(v);
    }
  }

  // Checks what follows the first "=": a second one after state 2, then
  // only white space, and no stray bits in the unfinished byte.
  bool padding_ok(const char* rest) const {
    if (state_ < 2) {
      return false;
    }
    if (state_ == 2) {
      rest = skip_space(rest);
      if (*rest != pad) {
        return false;
      }
      ++rest;
    }
    if (*skip_space(rest) != '\0') {
      return false;
    }
    return target_ == nullptr || target_[count_] == 0;
  }

  int state() const { return state_; }
  std::size_t count() const { return count_; }

 private:
  bool room(std::size_t need) const {
    return target_ == nullptr || targsize_ - count_ >= need;
  }

  bool put_high(unsigned v) {
    if (!room(1)) {
      return false;
    }
    if (target_ != nullptr) {
      target_[count_] = static_cast<unsigned char>(v << 2);
    }
    state_ = 1;
    return true;
  }

  bool put_split(unsigned finish, unsigned start) {
    if (!room(2)) {
      return false;
    }
    if (target_ != nullptr) {
      target_[count_] = static_cast<unsigned char>(target_[count_] | finish);
      target_[count_ + 1] = static_cast<unsigned char>(start);
    }
    ++count_;
    ++state_;
    return true;
  }

  bool put_low(unsigned v) {
    if (!room(1)) {
      return false;
    }
    if (target_ != nullptr) {
      target_[count_] = static_cast<unsigned char>(target_[count_] | v);
    }
    ++count_;
    state_ = 0;
    return true;
  }

  unsigned char* target_;
  std::size_t targsize_;
  std::size_t count_ = 0;  // complete bytes; never more than targsize_
  int state_ = 0;
};

}  // namespace

int b64_ntop(const unsigned char* src, std::size_t srclength, char* target,
             std::size_t targsize) {
  std::size_t written = 0;
  for (std::size_t i = 0; i < srclength; i += 3) {
    if (targsize - written < 4) {
      return -1;
    }
    encode_group(src + i, std::min<std::size_t>(3, srclength - i),
                 target + written);
    written += 4;
  }
  if (written >= targsize) {
    return -1;  // no room for the NUL
  }
  target[written] = '\0';
  return count_or_fail(written);
}

int b64_pton(const char* src, unsigned char* target, std::size_t targsize) {
  decoder digits(target, targsize);
  const char* p = src;
  for (; *p != '\0' && *p != pad; ++p) {
    if (is_space(*p)) {
      continue;
    }
    const int v = values[static_cast<unsigned char>(*p)];
    if (v < 0 || !digits.add(static_cast<unsigned>(v))) {
      return -1;
    }
  }
  const bool ends_well =
      *p == '\0' ? digits.state() == 0 : digits.padding_ok(p + 1);
  return ends_well ? count_or_fail(digits.count()) : -1;
}

}  // namespace nsw
