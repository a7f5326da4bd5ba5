// The system's table of the transport's calls, and the per-thread choice
// of table.

#include <sys/select.h>
#include <unistd.h>

#include <nsw/events/evtime.h>
#include <nsw/resolver/detail/res_transport.h>

namespace nsw::detail {

namespace {

// Passes each transport call, the clock included, straight to the system, and lets a thread put
// another table in its place. current_transport_io picks the thread's table when one is set and
// the shared system one otherwise. A scoped_transport_io sets the choice for its lifetime and
// affects only the thread that made it.
class system_io final : public transport_io {
 public:
  timespec now() override { return evNowTime(); }
  int socket(int family, int type, int protocol) override {
    // The leading "::" reaches the system call; the bare name would find this member instead.
    return ::socket(family, type, protocol);
  }
  int connect(int fd, const sockaddr* address, socklen_t length) override {
    return ::connect(fd, address, length);
  }
  ssize_t send(int fd, const void* buf, std::size_t length,
               int flags) override {
    return ::send(fd, buf, length, flags);
  }
  ssize_t sendmsg(int fd, const msghdr* message, int flags) override {
    return ::sendmsg(fd, message, flags);
  }
  int sendmmsg(int fd, mmsghdr* messages, unsigned count, int flags) override {
    return ::sendmmsg(fd, messages, count, flags);
  }
  ssize_t recv(int fd, void* buf, std::size_t length, int flags) override {
    return ::recv(fd, buf, length, flags);
  }
  ssize_t recvfrom(int fd, void* buf, std::size_t length, int flags,
                   sockaddr* from, socklen_t* from_length) override {
    return ::recvfrom(fd, buf, length, flags, from, from_length);
  }
  int wait(int fd, bool for_write, timeval* limit) override {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    // The first argument is the highest descriptor plus one. The result is select's own: 0 when
    // `limit` runs out, -1 with errno on failure, and a null `limit` waits without end.
    return for_write ? ::select(fd + 1, nullptr, &set, nullptr, limit)
                     : ::select(fd + 1, &set, nullptr, nullptr, limit);
  }
  int setsockopt(int fd, int level, int name, const void* value,
                 socklen_t length) override {
    return ::setsockopt(fd, level, name, value, length);
  }
  int getsockopt(int fd, int level, int name, void* value,
                 socklen_t* length) override {
    return ::getsockopt(fd, level, name, value, length);
  }
  int getpeername(int fd, sockaddr* address, socklen_t* length) override {
    return ::getpeername(fd, address, length);
  }
  int close(int fd) override { return ::close(fd); }
};

// Stateless, and ready before any constructor of another file runs.
constinit system_io the_system_io;

// Null: the system's.
constinit thread_local transport_io* thread_io = nullptr;

}  // namespace

transport_io& current_transport_io() noexcept {
  return thread_io != nullptr ? *thread_io : the_system_io;
}

// The old choice is saved before it is replaced, so scopes nest: with B inside A, ending B brings
// back A, and ending A brings back null, the system's table. Only a pointer is kept, so `io` must
// outlive the scope.
scoped_transport_io::scoped_transport_io(transport_io& io) noexcept
    : previous_(thread_io) {
  thread_io = &io;
}

// Scopes must end in reverse order on the thread that opened them, or a stale table would be put
// back.
scoped_transport_io::~scoped_transport_io() { thread_io = previous_; }

}  // namespace nsw::detail
