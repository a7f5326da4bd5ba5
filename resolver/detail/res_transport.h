// The system calls and the clock of the query transport. The transport
// makes each of them through the calling thread's `transport_io`, so that
// a test can run it on a virtual clock against scripted servers; with the
// system's table a call costs one indirect call more than a direct one.
#pragma once

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>

#include <cstddef>
#include <ctime>

namespace nsw::detail {

// Every call behaves as the system call of its name, errno included.
// Addresses pass as a socket address and its length, whatever the family.
class transport_io {
 public:
  virtual ~transport_io() = default;

  // The time every deadline of the transport is measured by (evNowTime).
  virtual timespec now() = 0;
  virtual int socket(int family, int type, int protocol) = 0;
  virtual int connect(int fd, const sockaddr* address, socklen_t length) = 0;
  virtual ssize_t send(int fd, const void* buf, std::size_t length,
                       int flags) = 0;
  virtual ssize_t sendmsg(int fd, const msghdr* message, int flags) = 0;
  // Several datagrams in one call: the number sent (each message's
  // msg_len set), or -1 with errno when none was.
  virtual int sendmmsg(int fd, mmsghdr* messages, unsigned count,
                       int flags) = 0;
  virtual ssize_t recv(int fd, void* buf, std::size_t length, int flags) = 0;
  virtual ssize_t recvfrom(int fd, void* buf, std::size_t length, int flags,
                           sockaddr* from, socklen_t* from_length) = 0;
  // select(2) on `fd` alone, for reading or (`for_write`) for writing: 1
  // when it is ready, 0 when `limit` passed first, -1 with errno.
  virtual int wait(int fd, bool for_write, timeval* limit) = 0;
  virtual int setsockopt(int fd, int level, int name, const void* value,
                         socklen_t length) = 0;
  virtual int getsockopt(int fd, int level, int name, void* value,
                         socklen_t* length) = 0;
  virtual int getpeername(int fd, sockaddr* address, socklen_t* length) = 0;
  virtual int close(int fd) = 0;
};

// The calling thread's table: the system's, unless a scope replaced it.
transport_io& current_transport_io() noexcept;

// Makes `io` the calling thread's table while it lives, then restores the
// one before. `io` must outlive the scope, and the sockets opened through
// it must be closed (res_nclose) before the scope ends.
class scoped_transport_io {
 public:
  explicit scoped_transport_io(transport_io& io) noexcept;
  ~scoped_transport_io();
  scoped_transport_io(const scoped_transport_io&) = delete;
  scoped_transport_io& operator=(const scoped_transport_io&) = delete;

 private:
  transport_io* previous_;
};

}  // namespace nsw::detail
