#include <nsw/platform/internal/file_reader.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include <nsw/platform/regular_file.h>

namespace nsw {

namespace {

// Collects the text of one line: everything before the first NUL, as much
// as fits. `full` says that bytes were dropped for want of room, so a CR at
// the end of what was kept is not the one before the newline.
template <typename Store>
struct line_sink {
  Store store;
  bool ended = false;  // a NUL ended the text
  bool full = false;
  // The line's last two bytes as read, kept or not.
  char before_last = 0;
  char last = 0;

  void take(const char* bytes, std::size_t count) noexcept {
    note_tail(bytes, count);
    if (ended || full) {
      return;
    }
    if (const void* nul = std::memchr(bytes, '\0', count)) {
      count = static_cast<std::size_t>(static_cast<const char*>(nul) - bytes);
      ended = true;
    }
    const std::size_t kept = store.append(bytes, count);
    full = kept < count;
  }

  void finish() noexcept {
    if (!ended && !full) {
      store.drop_final_cr();
    }
  }

  // What db_file::cut_line_end reports for this line.
  int cut_end() const noexcept {
    if (ended || !full) {
      return -1;
    }
    return static_cast<unsigned char>(last == '\r' ? before_last : last);
  }

 private:
  void note_tail(const char* bytes, std::size_t count) noexcept {
    if (count == 0) {
      return;
    }
    before_last = count >= 2 ? bytes[count - 2] : last;
    last = bytes[count - 1];
  }
};

struct string_store {
  std::string* line;

  std::size_t append(const char* bytes, std::size_t count) noexcept {
    const std::size_t room = db_file::max_line - line->size();
    const std::size_t wanted = count < room ? count : room;
    try {
      line->append(bytes, wanted);
    } catch (...) {
      return 0;  // out of memory: handled like the cap
    }
    return wanted;
  }
  void drop_final_cr() noexcept {
    if (!line->empty() && line->back() == '\r') {
      line->pop_back();
    }
  }
};

struct array_store {
  char* buffer;
  std::size_t capacity;  // characters, without the terminator
  std::size_t length = 0;

  std::size_t append(const char* bytes, std::size_t count) noexcept {
    const std::size_t room = capacity - length;
    const std::size_t wanted = count < room ? count : room;
    std::memcpy(buffer + length, bytes, wanted);
    length += wanted;
    return wanted;
  }
  void drop_final_cr() noexcept {
    if (length != 0 && buffer[length - 1] == '\r') {
      --length;
    }
  }
};

}  // namespace

bool db_file::open(const char* path) noexcept {
  close();
  if (!buffer_) {
    buffer_.reset(new (std::nothrow) char[buffer_size]);
    if (!buffer_) {
      errno = ENOMEM;
      return false;
    }
  }
  const int fd = open_regular_file(path);
  if (fd < 0) {
    return false;
  }
  fd_ = fd;
  return true;
}

void db_file::close() noexcept {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  begin_ = end_ = 0;
  at_end_ = false;
  cut_end_ = -1;
  lines_ = 0;
}

bool db_file::rewind() noexcept {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  if (lseek(fd_, 0, SEEK_SET) < 0) {
    return false;
  }
  begin_ = end_ = 0;
  at_end_ = false;
  lines_ = 0;
  return true;
}

bool db_file::fill() noexcept {
  if (at_end_ || fd_ < 0) {
    return false;
  }
  ssize_t got;
  do {
    got = ::read(fd_, buffer_.get(), buffer_size);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    at_end_ = true;
    return false;
  }
  begin_ = 0;
  end_ = static_cast<std::size_t>(got);
  return true;
}

// Hands the bytes of the next line, without its newline, to the sink in
// pieces. False when no byte was left before the end of the file.
template <typename Sink>
bool db_file::scan_line(Sink& sink) noexcept {
  bool seen = false;
  for (;;) {
    if (begin_ == end_ && !fill()) {
      return seen;
    }
    seen = true;
    const char* start = buffer_.get() + begin_;
    const std::size_t available = end_ - begin_;
    const void* newline = std::memchr(start, '\n', available);
    const std::size_t count =
        newline ? static_cast<std::size_t>(static_cast<const char*>(newline) -
                                           start)
                : available;
    sink.take(start, count);
    begin_ += count;
    if (newline) {
      ++begin_;
      return true;
    }
  }
}

bool db_file::read_line(std::string& line) noexcept {
  line.clear();
  line_sink<string_store> sink{{&line}};
  const bool found = scan_line(sink);
  if (found) {
    sink.finish();
    ++lines_;
  }
  cut_end_ = sink.cut_end();
  return found;
}

bool db_file::read_line(char* buffer, std::size_t size) noexcept {
  line_sink<array_store> sink{{buffer, size - 1}};
  const bool found = scan_line(sink);
  if (found) {
    sink.finish();
    ++lines_;
  }
  cut_end_ = sink.cut_end();
  buffer[found ? sink.store.length : 0] = '\0';
  return found;
}

}  // namespace nsw
