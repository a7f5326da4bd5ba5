// Query identifiers. Sequential or time-derived identifiers let an off-path
// attacker guess them and forge answers, so they come from a ChaCha20
// keystream whose key is drawn from the kernel. The kernel's generator is
// too slow to ask for every query (several nanoseconds per byte here);
// this one costs a few nanoseconds per identifier. Each block of keystream
// replaces the key before its identifiers are handed out, so identifiers
// already used cannot be recomputed from a later state, and the key is
// drawn again from the kernel every kReseedBlocks blocks. When getrandom
// fails the key comes from /dev/urandom; when neither gives one there is
// no identifier, and no query is built, rather than a guessable one. Each
// thread has its own generator, and a child process draws a new key rather
// than repeat its parent's identifiers, however it was made.
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <nsw/resolver/detail/res_random.h>
#include <nsw/resolver/resolv.h>
#include <nsw/support/internal/failure.h>

namespace nsw {

namespace {

constexpr int kKeyWords = 8;
constexpr int kBlockWords = 16;
// Keystream blocks made at a time: the first eight words become the next
// key, the rest identifiers.
constexpr int kBlocks = 4;
constexpr std::size_t kIds = (kBlocks * kBlockWords - kKeyWords) *
                             sizeof(std::uint32_t) / sizeof(std::uint16_t);
constexpr std::uint32_t kReseedBlocks = 1u << 16;

// All zero is a generator with no key and no identifiers in hand: what a
// child process finds (below), and what makes it draw a key of its own.
struct id_generator {
  std::uint32_t key[kKeyWords];
  std::uint32_t blocks_left;  // until the next key from the kernel
  std::uint32_t ids_left;     // identifiers in hand, taken from the end
  std::uint16_t ids[kIds];
};

// Where a thread's generator lives: a page of its own that the kernel
// hands a child process zeroed (MADV_WIPEONFORK), however the child was
// made. An at-fork handler runs only for fork(3), not for a child made by
// the system call or by clone. Where no such page can be had, the
// generator lives here and is emptied when the process id changes.
class generator_home {
 public:
  generator_home() noexcept = default;
  ~generator_home() {
    if (page_ != nullptr && page_ != &local_) {
      munmap(page_, page_size_);
    }
  }
  generator_home(const generator_home&) = delete;
  generator_home& operator=(const generator_home&) = delete;

  id_generator& get() noexcept {
    if (page_ == nullptr) [[unlikely]] {
      settle();
    }
    if (page_ == &local_ && getpid() != owner_) [[unlikely]] {
      forget();
      owner_ = getpid();
    }
    return *page_;
  }

  void forget() noexcept {
    if (page_ != nullptr) {
      std::memset(page_, 0, sizeof *page_);
    }
  }

 private:
  void settle() noexcept {
    errno_keeper keep;
    const long page = sysconf(_SC_PAGESIZE);
    const std::size_t unit = page > 0 ? static_cast<std::size_t>(page) : 4096;
    const std::size_t size = (sizeof(id_generator) + unit - 1) / unit * unit;
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped != MAP_FAILED && madvise(mapped, size, MADV_WIPEONFORK) == 0) {
      page_ = static_cast<id_generator*>(mapped);
      page_size_ = size;
      return;
    }
    if (mapped != MAP_FAILED) {
      munmap(mapped, size);
    }
    page_ = &local_;
    owner_ = getpid();
  }

  id_generator* page_ = nullptr;
  std::size_t page_size_ = 0;
  pid_t owner_ = 0;  // the process `local_` belongs to
  id_generator local_{};
};

thread_local generator_home generator_of_thread;

// Kept for fork(3) where the page could not be advised, and cheap.
void forget_ids_after_fork() { generator_of_thread.forget(); }

constexpr std::uint32_t rotl(std::uint32_t v, int n) {
  return v << n | v >> (32 - n);
}

[[gnu::always_inline]] inline void quarter_round(std::uint32_t& a,
                                                 std::uint32_t& b,
                                                 std::uint32_t& c,
                                                 std::uint32_t& d) {
  a += b;
  d = rotl(d ^ a, 16);
  c += d;
  b = rotl(b ^ c, 12);
  a += b;
  d = rotl(d ^ a, 8);
  c += d;
  b = rotl(b ^ c, 7);
}

// One ChaCha20 block (RFC 8439) of `key` with block counter `counter` and
// a zero nonce.
void chacha20_block(const std::uint32_t* key, std::uint32_t counter,
                    std::uint32_t* out) {
  std::uint32_t input[kBlockWords] = {
      0x61707865, 0x3320646e, 0x79622d32, 0x6b206574,  // "expand 32-byte k"
      key[0],     key[1],     key[2],     key[3],     key[4], key[5],
      key[6],     key[7],     counter,    0,          0,      0};
  std::uint32_t x[kBlockWords];
  std::memcpy(x, input, sizeof x);
  for (int round = 0; round < 10; ++round) {
    quarter_round(x[0], x[4], x[8], x[12]);
    quarter_round(x[1], x[5], x[9], x[13]);
    quarter_round(x[2], x[6], x[10], x[14]);
    quarter_round(x[3], x[7], x[11], x[15]);
    quarter_round(x[0], x[5], x[10], x[15]);
    quarter_round(x[1], x[6], x[11], x[12]);
    quarter_round(x[2], x[7], x[8], x[13]);
    quarter_round(x[3], x[4], x[9], x[14]);
  }
  for (int i = 0; i < kBlockWords; ++i) {
    out[i] = x[i] + input[i];
  }
}

ssize_t kernel_getrandom(void* buf, std::size_t length, unsigned flags) {
  return getrandom(buf, length, flags);
}

constexpr detail::random_source kSystemSource = {kernel_getrandom,
                                                 "/dev/urandom"};
std::atomic<const detail::random_source*> source_in_use{&kSystemSource};

bool key_from_kernel(const detail::random_source& source, void* key,
                     std::size_t size) {
  ssize_t n;
  do {
    n = source.getrandom(key, size, 0);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(size);
}

bool key_from_device(const detail::random_source& source, void* key,
                     std::size_t size) {
  const int fd = open(source.device, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return false;
  }
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, static_cast<char*>(key) + got, size - got);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  return got == size;
}

bool draw_key(id_generator& g) {
  static const int registered =
      pthread_atfork(nullptr, nullptr, forget_ids_after_fork);
  (void)registered;
  const detail::random_source& source = *source_in_use.load();
  if (!key_from_kernel(source, g.key, sizeof g.key) &&
      !key_from_device(source, g.key, sizeof g.key)) {
    return false;
  }
  g.blocks_left = kReseedBlocks;
  return true;
}

bool refill_ids(id_generator& g) {
  if (g.blocks_left < kBlocks && !draw_key(g)) {
    return false;
  }
  std::uint32_t stream[kBlocks * kBlockWords];
  for (int b = 0; b < kBlocks; ++b) {
    chacha20_block(g.key, static_cast<std::uint32_t>(b),
                   stream + b * kBlockWords);
  }
  g.blocks_left -= kBlocks;
  std::memcpy(g.key, stream, sizeof g.key);
  std::memcpy(g.ids, stream + kKeyWords, sizeof g.ids);
  std::memset(stream, 0, sizeof stream);
  g.ids_left = static_cast<std::uint32_t>(kIds);
  return true;
}

}  // namespace

namespace detail {

const random_source& system_random_source() noexcept { return kSystemSource; }

void set_random_source(const random_source* source) noexcept {
  source_in_use.store(source != nullptr ? source : &kSystemSource);
  generator_of_thread.forget();
}

bool next_query_id(std::uint16_t& id) noexcept {
  id_generator& g = generator_of_thread.get();
  if (g.ids_left == 0) [[unlikely]] {
    bool refilled;
    {
      errno_keeper keep;
      refilled = refill_ids(g);
    }
    if (!refilled) {
      errno = EIO;
      return false;
    }
  }
  id = g.ids[--g.ids_left];
  return true;
}

}  // namespace detail

unsigned res_randomid() {
  std::uint16_t id = 0;
  return detail::next_query_id(id) ? id : 0;
}

}  // namespace nsw
