// Memory for secrets: key material, HMAC pads, generator state and the
// text of key files. Each block has pages of its own, marked so that no
// core dump holds them, and every byte is cleared before the pages go back.
//
// Safe to call from any thread; a block belongs to one owner.
#pragma once

#include <cstddef>
#include <new>
#include <span>
#include <type_traits>

namespace nsw::detail {

// Where the pages of secret memory come from and go back to. The system's
// are anonymous private mappings marked MADV_DONTDUMP; a test may pass its
// own to see what a release leaves in them.
struct secret_pages {
  void* (*map)(std::size_t bytes);  // whole pages; null on failure
  void (*unmap)(void* pages, std::size_t bytes);
};
const secret_pages& system_secret_pages() noexcept;

// `size` zeroed bytes, aligned for any type, or null when no pages can be
// had.
void* secret_alloc(std::size_t size,
                   const secret_pages& pages = system_secret_pages()) noexcept;
// Clears every byte of the block's pages and gives them back; null does
// nothing.
void secret_free(void* block) noexcept;

// A value-initialised T in secret memory, released with secret_free; null
// without memory. For plain records of bytes, which need no destructor.
template <class T>
T* secret_new() noexcept {
  static_assert(std::is_trivially_destructible_v<T>);
  void* block = secret_alloc(sizeof(T));
  return block != nullptr ? new (block) T{} : nullptr;
}

// An owned run of secret bytes, zeroed when made; empty() when no memory
// could be had.
class secret_bytes {
 public:
  secret_bytes() noexcept = default;
  explicit secret_bytes(std::size_t size) noexcept;
  ~secret_bytes();
  secret_bytes(secret_bytes&& other) noexcept;
  secret_bytes& operator=(secret_bytes&& other) noexcept;

  unsigned char* data() noexcept { return data_; }
  const unsigned char* data() const noexcept { return data_; }
  char* chars() noexcept { return reinterpret_cast<char*>(data_); }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return data_ == nullptr; }
  std::span<unsigned char> span() noexcept { return {data_, size_}; }

 private:
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace nsw::detail
