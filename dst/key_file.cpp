// Key files: "K<name>+<alg>+<id>.key" holds the public key as a KEY record
// line, ".private" the private key as labelled lines.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <nsw/dst/detail/dst_internal.h>
#include <nsw/dst/detail/secret_memory.h>
#include <nsw/dst/dst.h>
#include <nsw/platform/regular_file.h>
#include <nsw/support/base64.h>
#include <nsw/support/internal/ascii.h>

namespace nsw {

namespace {

constexpr std::size_t kMaxPath = 256;
constexpr std::size_t kMaxKeyData = 8192;
constexpr std::size_t kMaxPublicText = 16384;
constexpr std::size_t kMaxPrivateText = 8192;
// DNS KEY data written to a public file, and its base64 text.
constexpr int kMaxDnsKey = 2048;
constexpr std::size_t kMaxDnsKeyText = (kMaxDnsKey + 2) / 3 * 4 + 1;
constexpr const char* kPublicSuffix = "key";
constexpr const char* kPrivateSuffix = "private";
// Short, so that it fits wherever the key file's own name does.
constexpr const char* kTemporaryName = ".dst-XXXXXX";
constexpr std::string_view kFormatLine = "Private-key-format: v";
constexpr std::string_view kAlgorithmLine = "Algorithm: ";

const char* algorithm_name(int alg) {
  if (const char* hmac = dst_s_hmac_name(alg); hmac != nullptr) {
    return hmac;
  }
  switch (alg) {
    case KEY_RSA:
      return "RSA";
    case KEY_DSA:
      return "DSA";
    default:
      return "UNKNOWN";
  }
}

// The file's path in the key directory; false when it reaches 256
// characters.
bool key_file_path(const char* file, char* path) {
  const int n = std::snprintf(path, kMaxPath, "%s%s", dst_s_key_path(), file);
  return n > 0 && static_cast<std::size_t>(n) < kMaxPath;
}

// The open flags of an fopen mode other than plain "r". A symbolic link in
// the file's place is refused, never followed: it could lead a write to
// any file the caller may change. "w" and "a" create a missing file, and
// only then does `open` give it the permissions, less the umask; an
// existing file keeps its own.
int open_flags(const char* mode) {
  const int common = O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
  if (mode[0] == 'r') {
    // "r+" updates a file that exists, keeping its bytes.
    return common | O_RDWR;
  }
  const bool both = std::strchr(mode, '+') != nullptr;
  const int flags = common | (both ? O_RDWR : O_WRONLY) | O_CREAT;
  return flags | (mode[0] == 'a' ? O_APPEND : O_TRUNC);
}

int open_for_writing(const char* path, const char* mode, int permissions) {
  int fd;
  do {
    fd = open(path, open_flags(mode), static_cast<mode_t>(permissions));
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Up to `capacity` bytes of `fd` into `out`: the count, or -1.
long read_all(int fd, char* out, std::size_t capacity) {
  std::size_t n = 0;
  while (n < capacity) {
    const ssize_t got = read(fd, out + n, capacity - n);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return -1;
    }
    if (got == 0) {
      break;
    }
    n += static_cast<std::size_t>(got);
  }
  return static_cast<long>(n);
}

// Up to `capacity` bytes of a key file into `out`, NUL-terminated (the
// buffer holds capacity + 1 bytes): the count, or -1. Read straight into
// `out`, the caller's secret memory: a stream's own buffer would be
// released still holding the key text.
long read_key_file(const char* file, char* out, std::size_t capacity) {
  char path[kMaxPath];
  if (!key_file_path(file, path)) {
    return -1;
  }
  const int fd = open_regular_file(path);
  if (fd < 0) {
    return -1;
  }
  const long n = read_all(fd, out, capacity);
  close(fd);
  if (n >= 0) {
    out[n] = '\0';
  }
  return n;
}

bool write_all(int fd, const char* text, std::size_t len) {
  while (len > 0) {
    const ssize_t n = write(fd, text, len);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    text += n;
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

// Writes a whole key file: to a temporary file in the same directory,
// created with mode 0600 so a secret is never readable by others, then
// renamed into place, so a reader sees the old file or the whole new one
// and a crash leaves no half-written key. 0, -6 when the temporary file
// cannot be created, -5 when it cannot be written or renamed.
int write_key_file(const char* file, const char* text, std::size_t len,
                   int permissions) {
  char path[kMaxPath];
  char temporary[kMaxPath];
  if (!key_file_path(file, path) || !key_file_path(kTemporaryName, temporary)) {
    return DST_OPEN_FAILED;
  }
  const int fd = mkostemp(temporary, O_CLOEXEC);
  if (fd < 0) {
    return DST_OPEN_FAILED;
  }
  bool ok = fchmod(fd, static_cast<mode_t>(permissions)) == 0 &&
            write_all(fd, text, len) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temporary, path) != 0) {
    unlink(temporary);
    return DST_WRITE_FAILED;
  }
  return 0;
}

// A cursor over the text of a public key file.
class line_cursor {
 public:
  explicit line_cursor(std::string_view text) : text_(text) {}

  // The next run of characters other than blanks and newlines.
  std::string_view word() {
    skip_blanks();
    std::size_t end = at_;
    while (end < text_.size() && !is_space(text_[end])) {
      ++end;
    }
    const std::string_view result = text_.substr(at_, end - at_);
    at_ = end;
    return result;
  }

  std::string_view peek_word() {
    const std::size_t saved = at_;
    const std::string_view result = word();
    at_ = saved;
    return result;
  }

  // A decimal number within [min, max].
  bool number(long long min, long long max, long long* out) {
    const std::string_view text = word();
    std::size_t i = text.starts_with('-') ? 1 : 0;
    if (i == text.size() || text.size() - i > 18) {
      return false;
    }
    long long value = 0;
    for (; i < text.size(); ++i) {
      if (text[i] < '0' || text[i] > '9') {
        return false;
      }
      value = value * 10 + (text[i] - '0');
    }
    value = text.starts_with('-') ? -value : value;
    *out = value;
    return value >= min && value <= max;
  }

  // The rest of the line after blanks, without its newline, which is
  // consumed.
  std::string_view rest_of_line() {
    skip_blanks();
    std::size_t end = text_.find('\n', at_);
    if (end == std::string_view::npos) {
      end = text_.size();
    }
    const std::string_view result = text_.substr(at_, end - at_);
    at_ = end == text_.size() ? end : end + 1;
    return result;
  }

  bool only_space_left() const {
    for (std::size_t i = at_; i < text_.size(); ++i) {
      if (!is_space(text_[i])) {
        return false;
      }
    }
    return true;
  }

 private:
  void skip_blanks() {
    while (at_ < text_.size() && text_[at_] != '\n' && is_space(text_[at_])) {
      ++at_;
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

bool is_unsigned_number(std::string_view word) {
  return !word.empty() &&
         word.find_first_not_of("0123456789") == std::string_view::npos;
}

struct public_line {
  std::uint32_t flags = 0;
  int proto = 0;
  int alg = 0;
  std::string_view key_text;
};

// "<owner> [<ttl>] [IN] KEY <flags> <protocol> <algorithm> <base64>".
bool parse_public_line(std::string_view text, public_line* line) {
  line_cursor cursor(text);
  if (cursor.word().empty()) {
    return false;
  }
  if (is_unsigned_number(cursor.peek_word())) {
    cursor.word();
  }
  if (const std::string_view w = cursor.peek_word();
      w.starts_with('I') || w.starts_with('i')) {
    cursor.word();
  }
  const std::string_view type = cursor.word();
  if (!type.starts_with('K') && !type.starts_with('k')) {
    return false;
  }
  long long flags = 0;
  long long proto = 0;
  long long alg = 0;
  // Flags are printed as a signed number, so extended flags with their top
  // bit set come back negative.
  if (!cursor.number(INT32_MIN, UINT32_MAX, &flags) ||
      !cursor.number(0, 255, &proto) || !cursor.number(0, 255, &alg)) {
    return false;
  }
  line->flags = static_cast<std::uint32_t>(flags);
  line->proto = static_cast<int>(proto);
  line->alg = static_cast<int>(alg);
  line->key_text = cursor.rest_of_line();
  return cursor.only_space_left();
}

// A key from a parsed public line whose key text is NUL-terminated: key
// data decoded, or a key without material when there is none.
dst_key_rec* key_from_line(const char* name, const public_line& line,
                           const char* key_text) {
  detail::secret_bytes data(kMaxKeyData + 1);  // a spare byte for the decoder
  if (data.empty()) {
    return nullptr;
  }
  const int n = b64_pton(key_text, data.data(), data.size());
  if (n < 0 || static_cast<std::size_t>(n) > kMaxKeyData) {
    return nullptr;
  }
  if (n > 0) {
    return dst_buffer_to_key(name, line.alg, line.flags, line.proto,
                             data.data(), n);
  }
  dst_key_rec* key = dst_s_make_key(name, line.alg, line.flags, line.proto, 0);
  if (key != nullptr) {
    key->id = dst_s_key_id(key);
  }
  return key;
}

dst_key_rec* read_public_key(const char* name, std::uint16_t id, int alg) {
  char file[kMaxPath];
  if (dst_s_build_filename(file, name, id, alg, kPublicSuffix, sizeof file) <
      0) {
    return nullptr;
  }
  // HMAC keys keep their secret in this file too.
  detail::secret_bytes buffer(kMaxPublicText + 2);
  char* text = buffer.chars();
  const long n =
      buffer.empty() ? -1 : read_key_file(file, text, kMaxPublicText + 1);
  if (n < 0 || static_cast<std::size_t>(n) > kMaxPublicText) {
    return nullptr;
  }
  public_line line;
  if (!parse_public_line(std::string_view(text, static_cast<std::size_t>(n)),
                         &line) ||
      line.alg != alg) {
    return nullptr;
  }
  // The key text ends where its newline was; the line is parsed already.
  char* key_text = text + (line.key_text.data() - text);
  key_text[line.key_text.size()] = '\0';
  return key_from_line(name, line, key_text);
}

// Leading decimal digits of `text` as a number within [min, max], with the
// rest of `text` after them.
bool leading_number(std::string_view* text, int min, int max, int* out) {
  std::size_t i = 0;
  long value = 0;
  while (i < text->size() && i < 9 && (*text)[i] >= '0' && (*text)[i] <= '9') {
    value = value * 10 + ((*text)[i] - '0');
    ++i;
  }
  *text = text->substr(i);
  *out = static_cast<int>(value);
  return i > 0 && value >= min && value <= max;
}

std::string_view after_line(std::string_view text) {
  const std::size_t end = text.find('\n');
  return end == std::string_view::npos ? std::string_view{}
                                       : text.substr(end + 1);
}

// The header of a private key file; the algorithm it names and the text of
// the algorithm's lines after it.
bool parse_private_header(std::string_view text, int* alg,
                          std::string_view* rest) {
  if (!text.starts_with(kFormatLine)) {
    return false;
  }
  text.remove_prefix(kFormatLine.size());
  int major = 0;
  if (!leading_number(&text, 1, 999999, &major)) {
    return false;
  }
  text = after_line(text);
  if (!text.starts_with(kAlgorithmLine)) {
    return false;
  }
  text.remove_prefix(kAlgorithmLine.size());
  if (!leading_number(&text, 0, 255, alg)) {
    return false;
  }
  *rest = after_line(text);
  return true;
}

// Private files of HMAC keys were once written without the key's trailing
// zero bytes. A key read shorter than the public file's, with the same
// material, is the public file's key, and has its size.
void keep_public_size(dst_key_rec* key, const dst_key_rec* pub) {
  if (key->size < pub->size && pub->material != nullptr &&
      key->ops->compare != nullptr && key->ops->compare(key, pub) == 0) {
    key->size = pub->size;
  }
}

dst_key_rec* read_private_key(const dst_key_rec* pub, std::uint16_t id) {
  char file[kMaxPath];
  if (pub->ops->from_file_fmt == nullptr ||
      dst_s_build_filename(file, pub->name, id, pub->alg, kPrivateSuffix,
                           sizeof file) < 0) {
    return nullptr;
  }
  detail::secret_bytes buffer(kMaxPrivateText + 1);
  char* text = buffer.chars();
  const long n =
      buffer.empty() ? -1 : read_key_file(file, text, kMaxPrivateText);
  int alg = 0;
  std::string_view rest;
  // An algorithm other than the one asked for would pair one provider's
  // material with another's number.
  if (n < 5 ||
      !parse_private_header(std::string_view(text, static_cast<std::size_t>(n)),
                            &alg, &rest) ||
      alg != pub->alg) {
    return nullptr;
  }
  dst_key_rec* key =
      dst_s_make_key(pub->name, pub->alg, pub->flags, pub->proto, pub->size);
  if (key == nullptr) {
    return nullptr;
  }
  if (key->ops->from_file_fmt(key, rest.data(), static_cast<int>(rest.size())) <
      0) {
    return dst_free_key(key);
  }
  keep_public_size(key, pub);
  key->id = dst_s_key_id(key);
  if (key->id != id) {
    return dst_free_key(key);
  }
  key->alg = alg;
  return key;
}

int write_public_key(const dst_key_rec* key) {
  char file[kMaxPath];
  if (dst_s_build_filename(file, key->name, key->id, key->alg, kPublicSuffix,
                           sizeof file) < 0) {
    return DST_BAD_ARGUMENT;
  }
  // The key data of an HMAC key is its secret.
  detail::secret_bytes rdata(kMaxDnsKey);
  detail::secret_bytes data_text(kMaxDnsKeyText);
  detail::secret_bytes text(kMaxPath + kMaxDnsKeyText + 64);
  if (rdata.empty() || data_text.empty() || text.empty()) {
    return DST_WRITE_FAILED;
  }
  const int n = dst_key_to_dnskey(key, rdata.data(), kMaxDnsKey);
  if (n < 0) {
    return n;
  }
  const int header = dst_s_dnskey_header_size(key);
  if (b64_ntop(rdata.data() + header, static_cast<std::size_t>(n - header),
               data_text.chars(), data_text.size()) < 0) {
    return DST_WRITE_FAILED;
  }
  const int len = std::snprintf(
      text.chars(), text.size(), "%s IN KEY %d %d %d %s\n", key->name,
      static_cast<int>(key->flags), key->proto, key->alg, data_text.chars());
  if (len < 0 || static_cast<std::size_t>(len) >= text.size()) {
    return DST_WRITE_FAILED;
  }
  // An HMAC key's public file is its secret.
  const bool hmac = dst_s_hmac_name(key->alg) != nullptr;
  const int permissions = hmac ? 0600 : 0644;
  const int r = write_key_file(file, text.chars(),
                               static_cast<std::size_t>(len), permissions);
  return r < 0 ? r : 1;
}

int write_private_key(const dst_key_rec* key) {
  char file[kMaxPath];
  if (dst_s_build_filename(file, key->name, key->id, key->alg, kPrivateSuffix,
                           sizeof file) < 0) {
    return DST_BAD_ARGUMENT;
  }
  if (key->ops->to_file_fmt == nullptr) {
    return DST_WRITE_FAILED;
  }
  detail::secret_bytes buffer(kMaxPrivateText);
  if (buffer.empty()) {
    return DST_WRITE_FAILED;
  }
  char* text = buffer.chars();
  const int size = static_cast<int>(kMaxPrivateText);
  const int header = std::snprintf(
      text, kMaxPrivateText, "Private-key-format: v%s\nAlgorithm: %d (%s)\n",
      "1.2", key->alg, algorithm_name(key->alg));
  const int body = key->ops->to_file_fmt(key, text + header, size - header);
  if (body <= 0) {
    return DST_NO_FILE_TEXT;
  }
  const int len = header + body;
  const int r = write_key_file(file, text, static_cast<std::size_t>(len), 0600);
  return r < 0 ? r : len;
}

}  // namespace

int dst_s_build_filename(char* out, const char* name, std::uint16_t id, int alg,
                         const char* suffix, std::size_t outsize) {
  if (out == nullptr || name == nullptr || suffix == nullptr) {
    return -1;
  }
  const int n = std::snprintf(out, outsize, "K%s+%03d+%05d.%s", name, alg,
                              static_cast<int>(id), suffix);
  if (n < 0 || static_cast<std::size_t>(n) >= outsize) {
    return -1;
  }
  // The name must not lead the file out of the key directory.
  return std::strpbrk(out, "/\\:") == nullptr ? 0 : -1;
}

std::FILE* dst_s_fopen(const char* file, const char* mode, int permissions) {
  char path[kMaxPath];
  if (file == nullptr || mode == nullptr || !key_file_path(file, path)) {
    return nullptr;
  }
  const bool reading = mode[0] == 'r' && std::strchr(mode, '+') == nullptr;
  const int fd = reading ? open_regular_file(path)
                         : open_for_writing(path, mode, permissions);
  if (fd < 0) {
    return nullptr;
  }
  std::FILE* stream = fdopen(fd, mode);
  if (stream == nullptr) {
    close(fd);
  }
  return stream;
}

dst_key_rec* dst_read_key(const char* name, std::uint16_t id, int alg,
                          int type) {
  if (name == nullptr || !dst_check_algorithm(alg) ||
      (type & (DST_PUBLIC | DST_PRIVATE)) == 0) {
    return nullptr;
  }
  dst_key_rec* pub = read_public_key(name, id, alg);
  if (pub == nullptr || (type & DST_PRIVATE) == 0) {
    return pub;
  }
  dst_key_rec* key = read_private_key(pub, id);
  dst_free_key(pub);
  return key;
}

int dst_write_key(const dst_key_rec* key, int type) {
  if (key == nullptr) {
    return DST_BAD_ARGUMENT;
  }
  if (!dst_check_algorithm(key->alg)) {
    return DST_UNSUPPORTED_ALGORITHM;
  }
  int total = 0;
  if ((type & DST_PUBLIC) != 0) {
    const int r = write_public_key(key);
    if (r < 0) {
      return r;
    }
    total += r;
  }
  if ((type & DST_PRIVATE) != 0 && key->material != nullptr) {
    const int r = write_private_key(key);
    if (r < 0) {
      return r;
    }
    total += r;
  }
  return total;
}

}  // namespace nsw
