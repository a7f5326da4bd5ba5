// The list getaddrinfo builds: records appended in the order they are
// found, every block from the counted allocator below, and the whole list
// released unless it is handed to the caller.
#pragma once

#include <netdb.h>

#include <cstddef>
#include <cstdint>

namespace nsw::detail {

// calloc and free for every block of a list (so that the test hook of
// addrinfo/detail/alloc_hook.h can fail any of them and count what is held).
void* block_calloc(std::size_t size) noexcept;
void block_free(void* block) noexcept;

// What a new record holds besides its address.
struct record_fields {
  int socktype = 0;
  int protocol = 0;
  std::uint16_t port = 0;  // network byte order
};

class ai_list {
 public:
  ai_list() = default;
  ~ai_list();
  ai_list(const ai_list&) = delete;
  ai_list& operator=(const ai_list&) = delete;

  // Appends a record of `family` (AF_INET: 4 address bytes, AF_INET6: 16)
  // with a copy of `canonname` when it is not null. False when a block
  // cannot be allocated; the list is then as it was.
  bool append(int family, const void* address, const record_fields& fields,
              const char* canonname) noexcept;

  bool empty() const noexcept { return head_ == nullptr; }
  // Hands the list over; this one is left empty.
  addrinfo* release() noexcept;

 private:
  addrinfo* head_ = nullptr;
  addrinfo** tail_ = &head_;
};

}  // namespace nsw::detail
