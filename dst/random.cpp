// The toolkit's random data: a quick generator for filler, the operating
// system's source for keys, and a keyed counter-mode generator between them.
#include <errno.h>
#include <openssl/crypto.h>
#include <sys/random.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include <nsw/dnswire/ns_parse.h>
#include <nsw/dst/detail/dst_internal.h>
#include <nsw/dst/detail/hmac.h>
#include <nsw/dst/detail/secret_memory.h>
#include <nsw/dst/dst.h>

namespace nsw {

namespace {

constexpr std::uint32_t kQuickState = 0x6A09E667;
constexpr std::uint32_t kQuickCounter = 0xBB67AE85;
// Guards the quick and the semi-random generator, which any thread may
// draw from.
constinit std::mutex generators_lock;
std::uint32_t quick_state = kQuickState;
std::uint32_t quick_counter = kQuickCounter;

constexpr int kMaxRandom = 2047;

// The semi-random generator: a key from the operating system's source, five
// counters and the digest being served. Whoever learns them can tell its
// output, so they live in secret memory, made at first use and kept for the
// life of the process.
constexpr std::uint32_t kRekeySteps = 0x2000000;
struct semi_state {
  bool keyed = false;
  hmac_key pads{};  // HMAC-MD5
  std::uint32_t counters[5] = {};
  unsigned char digest[kMd5Length] = {};
  std::size_t served = kMd5Length;
  std::uint32_t steps = 0;
};
semi_state* semi_of() {
  static semi_state* const state = detail::secret_new<semi_state>();
  return state;
}

// Each value big-endian; the last one cut to the bytes still wanted.
int quick_fill(unsigned char* out, int wanted) {
  for (int i = 0; i < wanted; i += 4) {
    unsigned char value[NS_INT32SZ];
    ns_put32(dst_s_quick_random(i), value);
    std::memcpy(out + i, value,
                static_cast<std::size_t>(std::min(4, wanted - i)));
  }
  return wanted;
}

bool rekey_semi(semi_state& semi) {
  unsigned char key[kMd5Block];
  const scoped_cleanse clear(key, sizeof key);
  if (dst_s_random(key, sizeof key) != static_cast<int>(sizeof key) ||
      dst_s_hmac_key(&semi.pads, KEY_HMAC_MD5, key, sizeof key) < 0) {
    return false;
  }
  if (!semi.keyed) {
    auto* counters = reinterpret_cast<unsigned char*>(semi.counters);
    if (dst_s_random(counters, sizeof semi.counters) !=
        static_cast<int>(sizeof semi.counters)) {
      return false;
    }
  }
  semi.keyed = true;
  semi.steps = 0;
  return true;
}

bool semi_step(semi_state& semi) {
  if ((!semi.keyed || semi.steps >= kRekeySteps) && !rekey_semi(semi)) {
    return false;
  }
  for (std::uint32_t& counter : semi.counters) {
    ++counter;
  }
  ++semi.steps;
  if (!dst_s_hmac(semi.pads,
                  reinterpret_cast<const unsigned char*>(semi.counters),
                  sizeof semi.counters, semi.digest)) {
    return false;
  }
  semi.served = 0;
  return true;
}

}  // namespace

std::uint32_t dst_s_quick_random(int inc) {
  const std::lock_guard hold(generators_lock);
  const std::uint32_t s = quick_state;
  quick_state = (s >> 13) ^ (s << 19) ^ (s >> 7) ^ (s << 25);
  if (inc > 0) {
    quick_counter += static_cast<std::uint32_t>(inc);
  }
  quick_state += quick_counter;
  ++quick_counter;
  return quick_state;
}

void dst_s_quick_random_set(std::uint32_t state, std::uint32_t counter) {
  const std::lock_guard hold(generators_lock);
  quick_state = state != 0 ? state : kQuickState;
  quick_counter = counter != 0 ? counter : kQuickCounter;
}

int dst_s_random(unsigned char* out, int size) {
  if (size > kMaxRandom) {
    return -1;
  }
  if (out == nullptr || size <= 0) {
    return 0;
  }
  int produced = 0;
  while (produced < size) {
    const ssize_t n =
        getrandom(out + produced, static_cast<std::size_t>(size - produced), 0);
    // A signal is retried. Another failure ends the loop with a short count, so callers must
    // compare the result with the size they asked for, as rekey_semi does.
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    produced += static_cast<int>(n);
  }
  return produced;
}

int dst_s_semi_random(unsigned char* out, int size) {
  if (out == nullptr || size <= 0) {
    return -2;
  }
  semi_state* state = semi_of();
  if (state == nullptr) {
    return 0;
  }
  semi_state& semi = *state;
  const std::lock_guard hold(generators_lock);
  int produced = 0;
  while (produced < size) {
    if (semi.served == kMd5Length && !semi_step(semi)) {
      break;
    }
    const std::size_t n = std::min(kMd5Length - semi.served,
                                   static_cast<std::size_t>(size - produced));
    std::memcpy(out + produced, semi.digest + semi.served, n);
    semi.served += n;
    produced += static_cast<int>(n);
  }
  return produced;
}

int dst_random(int mode, int wanted, unsigned char* out) {
  if (out == nullptr || wanted <= 0) {
    return 0;
  }
  switch (mode) {
    case DST_RAND_QUICK:
      return quick_fill(out, wanted);
    case DST_RAND_SEMI:
      return dst_s_semi_random(out, wanted);
    case DST_RAND_STD:
      return dst_s_random(out, wanted);
    default:
      return 0;
  }
}

}  // namespace nsw
