// The records of getaddrinfo's lists, their allocation and release.
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <nsw/addrinfo/addrinfo.h>
#include <nsw/addrinfo/detail/ai_list.h>
#include <nsw/addrinfo/detail/alloc_hook.h>
#include <nsw/addrinfo/internal/record_types.h>

namespace nsw {
namespace {

// The test hook's state: the allocation to fail and the count are the
// calling thread's; the blocks held are counted over every thread, since
// a list may be released by another thread than the one that made it.
constinit thread_local unsigned fail_at = 0;
constinit thread_local unsigned allocations = 0;
std::atomic<long> blocks_held{0};

// A zero-filled socket address of type Sockaddr, set up by `fill`; its
// length through `length`.
template <typename Sockaddr, typename Fill>
sockaddr* new_sockaddr(socklen_t& length, Fill fill) noexcept {
  auto* address =
      static_cast<Sockaddr*>(detail::block_calloc(sizeof(Sockaddr)));
  if (address == nullptr) {
    return nullptr;
  }
  fill(*address);
  length = sizeof(Sockaddr);
  return reinterpret_cast<sockaddr*>(address);
}

// The socket address of `family` with the port and the address bytes.
sockaddr* make_sockaddr(int family, const void* address, std::uint16_t port,
                        socklen_t& length) noexcept {
  if (family == AF_INET) {
    return new_sockaddr<sockaddr_in>(length, [&](sockaddr_in& sin) {
      sin.sin_family = AF_INET;
      // The port arrives in network byte order and is stored as is; another htons here would swap
      // it back on a little-endian machine.
      sin.sin_port = port;
      std::memcpy(&sin.sin_addr, address, sizeof sin.sin_addr);
    });
  }
  // Every family but AF_INET lands here and has 16 bytes read from `address`, so callers must pass
  // AF_INET or AF_INET6.
  return new_sockaddr<sockaddr_in6>(length, [&](sockaddr_in6& sin6) {
    sin6.sin6_family = AF_INET6;
    sin6.sin6_port = port;
    std::memcpy(&sin6.sin6_addr, address, sizeof sin6.sin6_addr);
  });
}

char* copy_text(const char* text) noexcept {
  const std::size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(detail::block_calloc(size));
  if (copy != nullptr) {
    std::memcpy(copy, text, size);
  }
  return copy;
}

// One record with its socket address and canonical name; null (nothing
// kept) when a block cannot be had.
addrinfo* make_record(int family, const void* address,
                      const detail::record_fields& fields,
                      const char* canonname) noexcept {
  auto* record = static_cast<addrinfo*>(detail::block_calloc(sizeof(addrinfo)));
  if (record == nullptr) {
    return nullptr;
  }
  record->ai_family = family;
  record->ai_socktype = fields.socktype;
  record->ai_protocol = fields.protocol;
  record->ai_addr =
      make_sockaddr(family, address, fields.port, record->ai_addrlen);
  if (record->ai_addr != nullptr && canonname != nullptr) {
    record->ai_canonname = copy_text(canonname);
  }
  if (record->ai_addr == nullptr ||
      (canonname != nullptr && record->ai_canonname == nullptr)) {
    nsw::freeaddrinfo(record);
    return nullptr;
  }
  return record;
}

}  // namespace

namespace detail {

void* block_calloc(std::size_t size) noexcept {
  ++allocations;
  if (fail_at != 0 && allocations == fail_at) {
    return nullptr;
  }
  void* block = std::calloc(1, size);
  if (block != nullptr) {
    blocks_held.fetch_add(1, std::memory_order_relaxed);
  }
  return block;
}

void block_free(void* block) noexcept {
  if (block != nullptr) {
    blocks_held.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
  }
}

addrinfo* copy_record_as(const addrinfo& record, int socktype, int protocol,
                         std::uint16_t port) noexcept {
  auto* copy = static_cast<addrinfo*>(block_calloc(sizeof(addrinfo)));
  if (copy == nullptr) {
    return nullptr;
  }
  copy->ai_flags = record.ai_flags;
  copy->ai_family = record.ai_family;
  copy->ai_socktype = socktype;
  copy->ai_protocol = protocol;
  copy->ai_addr = static_cast<sockaddr*>(block_calloc(record.ai_addrlen));
  if (copy->ai_addr == nullptr) {
    nsw::freeaddrinfo(copy);
    return nullptr;
  }
  std::memcpy(copy->ai_addr, record.ai_addr, record.ai_addrlen);
  copy->ai_addrlen = record.ai_addrlen;
  static_assert(offsetof(sockaddr_in, sin_port) ==
                offsetof(sockaddr_in6, sin6_port));
  std::memcpy(reinterpret_cast<unsigned char*>(copy->ai_addr) +
                  offsetof(sockaddr_in, sin_port),
              &port, sizeof port);
  return copy;
}

ai_list::~ai_list() { nsw::freeaddrinfo(head_); }

bool ai_list::append(int family, const void* address,
                     const record_fields& fields,
                     const char* canonname) noexcept {
  // The record is complete before the list is touched, which keeps the list unchanged on failure.
  addrinfo* record = make_record(family, address, fields, canonname);
  if (record == nullptr) {
    return false;
  }
  *tail_ = record;
  // `tail_` addresses the null link at the end, so appending needs no walk and no special case for
  // an empty list.
  tail_ = &record->ai_next;
  return true;
}

addrinfo* ai_list::release() noexcept {
  addrinfo* list = head_;
  head_ = nullptr;
  // Without this, a later append would write into the list just handed over.
  tail_ = &head_;
  return list;
}

}  // namespace detail

void freeaddrinfo(addrinfo* list) noexcept {
  while (list != nullptr) {
    addrinfo* next = list->ai_next;
    detail::block_free(list->ai_addr);
    detail::block_free(list->ai_canonname);
    detail::block_free(list);
    list = next;
  }
}

void addrinfo_fail_allocation(unsigned n) noexcept {
  fail_at = n;
  allocations = 0;
}

unsigned addrinfo_allocations() noexcept { return allocations; }

long addrinfo_blocks_held() noexcept {
  return blocks_held.load(std::memory_order_relaxed);
}

}  // namespace nsw
