#include <nsw/preload/entry_copy.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <nsw/support/internal/output_cursor.h>

namespace nsw::detail {
namespace {

// The caller's buffer, handed out front to back, each piece aligned for
// its type. Once a piece does not fit, every later one fails too.
class entry_buffer {
 public:
  entry_buffer(char* buf, std::size_t size) : out_(buf, size) {}

  bool failed() const { return !out_.ok(); }

  // A copy of the null-terminated list (null: an empty one), each item
  // copied by `copy_one`; null when it does not fit.
  template <typename CopyOne>
  char** list(char* const* items, CopyOne copy_one) {
    std::size_t count = 0;
    while (items != nullptr && items[count] != nullptr) {
      ++count;
    }
    auto** copy =
        static_cast<char**>(take((count + 1) * sizeof(char*), alignof(char*)));
    if (copy == nullptr) {
      return nullptr;
    }
    for (std::size_t i = 0; i < count; ++i) {
      copy[i] = copy_one(items[i]);
    }
    copy[count] = nullptr;
    return copy;
  }

  char* text(const char* from) {
    return from == nullptr ? nullptr : bytes(from, std::strlen(from) + 1, 1);
  }

  // Address bytes, aligned for any address record a caller casts them to.
  char* address(const char* from, std::size_t size) {
    return bytes(from, size, alignof(std::max_align_t));
  }

  char** texts(char* const* items) {
    return list(items, [this](const char* item) { return text(item); });
  }

 private:
  char* bytes(const void* from, std::size_t size, std::size_t alignment) {
    auto* copy = static_cast<char*>(take(size, alignment));
    if (copy != nullptr) {
      std::memcpy(copy, from, size);
    }
    return copy;
  }

  void* take(std::size_t size, std::size_t alignment) {
    void* at = out_.next();
    std::size_t room = out_.room();  // std::align takes the padding off
    if (!out_.ok() || std::align(alignment, size, at, room) == nullptr) {
      out_.fail();
      return nullptr;
    }
    out_.skip(out_.room() - room + size);
    return at;
  }

  text_cursor out_;
};

// `copy` made in `room`, or ERANGE with `to` left alone.
template <typename Entry>
int finish(entry_buffer& room, const Entry& copy, Entry& to) {
  if (room.failed()) {
    return ERANGE;
  }
  to = copy;
  return 0;
}

}  // namespace

int copy_entry(const hostent& from, hostent& to, char* buf, std::size_t size) {
  entry_buffer room(buf, size);
  hostent copy = from;
  const auto length = static_cast<std::size_t>(from.h_length);
  copy.h_addr_list = room.list(from.h_addr_list, [&](const char* address) {
    return room.address(address, length);
  });
  copy.h_aliases = room.texts(from.h_aliases);
  copy.h_name = room.text(from.h_name);
  return finish(room, copy, to);
}

int copy_entry(const servent& from, servent& to, char* buf, std::size_t size) {
  entry_buffer room(buf, size);
  servent copy = from;
  copy.s_aliases = room.texts(from.s_aliases);
  copy.s_name = room.text(from.s_name);
  copy.s_proto = room.text(from.s_proto);
  return finish(room, copy, to);
}

int copy_entry(const protoent& from, protoent& to, char* buf,
               std::size_t size) {
  entry_buffer room(buf, size);
  protoent copy = from;
  copy.p_aliases = room.texts(from.p_aliases);
  copy.p_name = room.text(from.p_name);
  return finish(room, copy, to);
}

}  // namespace nsw::detail
