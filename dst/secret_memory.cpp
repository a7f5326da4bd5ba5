/*
 * Gives out memory for secrets in whole pages of its own, left out of core dumps and wiped before
 * they are returned to the system. Each block is preceded by a header recording how its pages were
 * mapped, so secret_free needs only the block's pointer. secret_bytes owns one such block and
 * passes it on by move.
 */
#include <nsw/dst/detail/secret_memory.h>

#include <openssl/crypto.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace nsw::detail {

namespace {

// At the start of every block's pages, before the bytes handed out.
struct alignas(std::max_align_t) block_header {
  // Kept so that the block is unmapped by the same pair of functions that mapped it; the pair must
  // outlive the block.
  const secret_pages* pages;
  std::size_t mapped;
};

void* map_pages(std::size_t bytes) {
  void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) {
    return nullptr;
  }
  // Secrets must not be given to memory that a core dump would show.
  if (madvise(pages, bytes, MADV_DONTDUMP) != 0) {
    munmap(pages, bytes);
    return nullptr;
  }
  return pages;
}

void unmap_pages(void* pages, std::size_t bytes) { munmap(pages, bytes); }

constexpr secret_pages system_pages = {map_pages, unmap_pages};

block_header* header_of(void* block) {
  return static_cast<block_header*>(block) - 1;
}

}  // namespace

const secret_pages& system_secret_pages() noexcept { return system_pages; }

void* secret_alloc(std::size_t size, const secret_pages& pages) noexcept {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // Keeps the rounding sum below from wrapping to a small mapping.
  if (size > SIZE_MAX - sizeof(block_header) - page) {
    return nullptr;
  }
  // Rounds header plus size up to whole pages. With 4096-byte pages and a 16-byte header, 100
  // bytes map 4096 and 4090 bytes map 8192; size 0 still maps one page.
  const std::size_t mapped =
      (sizeof(block_header) + size + page - 1) / page * page;
  void* base = pages.map(mapped);
  if (base == nullptr) {
    return nullptr;
  }
  auto* header = new (base) block_header{&pages, mapped};
  return header + 1;
}

void secret_free(void* block) noexcept {
  if (block == nullptr) {
    return;
  }
  block_header* header = header_of(block);
  // Both fields are copied out first because the wipe covers the header too.
  const secret_pages* pages = header->pages;
  const std::size_t mapped = header->mapped;
  OPENSSL_cleanse(header, mapped);
  pages->unmap(header, mapped);
}

secret_bytes::secret_bytes(std::size_t size) noexcept
    : data_(static_cast<unsigned char*>(secret_alloc(size))),
      size_(data_ != nullptr ? size : 0) {}

secret_bytes::~secret_bytes() { secret_free(data_); }

secret_bytes::secret_bytes(secret_bytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

secret_bytes& secret_bytes::operator=(secret_bytes&& other) noexcept {
  // Without this test a self-move would free the block and then keep a pointer to it.
  if (this != &other) {
    secret_free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

}  // namespace nsw::detail
