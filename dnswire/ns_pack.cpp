// Packing names into a message under construction, with compression.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>

#include <nsw/dnswire/detail/ns_name_internal.h>
#include <nsw/dnswire/internal/wire_reader.h>
#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_name.h>
#include <nsw/support/internal/ascii.h>
#include <nsw/support/internal/failure.h>

namespace nsw {

namespace {

using detail::wire_bytes;

// Compression pointers hold 14-bit offsets.
constexpr std::size_t kPointerLimit = 0x4000;

// The caller's compression table as one pack call sees it: the origin
// (element 0), the remembered names from `first` up to the closing null,
// and the limit one past the last usable element (null: no limit known,
// nothing is added). The end of the list is found by the first search that
// walks the whole list, or on demand.
struct compression_table {
  const unsigned char* origin = nullptr;
  const unsigned char** first = nullptr;
  const unsigned char** limit = nullptr;
  const unsigned char** end_of_list = nullptr;  // null until found

  bool on() const { return origin != nullptr; }
  // True while `cpp` is a remembered name: before the closing null, and
  // never at or past the limit, even when the list lacks its null.
  bool in_list(const unsigned char** cpp) const {
    if (end_of_list != nullptr) return cpp < end_of_list;
    return (limit == nullptr || cpp < limit) && *cpp != nullptr;
  }
  const unsigned char** end() {
    if (end_of_list == nullptr) {
      const unsigned char** cpp = first;
      while (in_list(cpp)) ++cpp;
      end_of_list = cpp;
    }
    return end_of_list;
  }
};

compression_table open_table(const unsigned char** dnptrs,
                             const unsigned char** lastdnptr) {
  compression_table table;
  if (dnptrs == nullptr || dnptrs[0] == nullptr) return table;
  table.origin = dnptrs[0];
  table.first = dnptrs + 1;
  table.limit = lastdnptr;
  return table;
}

// Appends `name` when the table has room for it and the closing null.
bool remember(compression_table& table, const unsigned char* name) {
  const unsigned char** end = table.end();
  if (table.limit == nullptr || table.limit - end <= 1) return false;
  end[0] = name;
  end[1] = nullptr;
  return true;
}

// Length of an uncompressed wire name including its root byte, or -1 when
// it holds a pointer or reserved label type or exceeds 255 bytes.
long checked_length(const unsigned char* src) {
  std::size_t length = 0;
  for (;;) {
    unsigned n = src[length];
    if ((n & NS_CMPRSFLGS) != 0) return -1;
    length += n + 1;
    if (length > NS_MAXCDNAME) return -1;
    if (n == 0) return static_cast<long>(length);
  }
}

enum class name_match { yes, no, malformed };

// Compares the uncompressed `name` with the message text at `pos`, label by
// label, following the message's pointers. Only the bytes of `msg` (the
// message before the output position) are read.
name_match match_at(const unsigned char* name, wire_bytes msg,
                    std::size_t pos) {
  std::size_t examined = 0;
  for (;;) {
    if (pos >= msg.size()) return name_match::no;
    unsigned n = msg[pos];
    if ((n & NS_CMPRSFLGS) == NS_CMPRSFLGS) {
      if (pos + 1 >= msg.size()) return name_match::no;
      std::size_t target = (n & 0x3fu) << 8 | msg[pos + 1];
      examined += 2;
      // A pointer loop in the message ends the comparison.
      if (examined >= msg.size()) return name_match::no;
      pos = target;
      continue;
    }
    if ((n & NS_CMPRSFLGS) != 0) return name_match::malformed;
    if (n != *name) return name_match::no;
    if (n == 0) return name_match::yes;  // both reached the root together
    if (n >= msg.size() - pos) return name_match::no;
    if (!equal_ignoring_case(name + 1, &msg[pos + 1], n)) {
      return name_match::no;
    }
    name += n + 1;
    pos += n + 1;
    examined += n + 1;
  }
}

// Offset from the origin of the first remembered suffix equal to `name`
// (not the root), or -1 when there is none.
long find_name(const unsigned char* name, wire_bytes msg,
               compression_table& table) {
  const auto base = reinterpret_cast<std::uintptr_t>(msg.data());
  const std::size_t limit = std::min(msg.size(), kPointerLimit);
  const unsigned char** cpp = table.first;
  for (; table.in_list(cpp); ++cpp) {
    // Names outside the part of the message written so far are not read
    // (an address below the origin wraps to a large offset).
    std::size_t pos = reinterpret_cast<std::uintptr_t>(*cpp) - base;
    if (pos >= msg.size()) continue;
    // Each suffix in turn, up to the root, a pointer or the 0x4000 limit.
    while (pos < limit) {
      const unsigned n = msg[pos];
      if (n - 1 >= NS_MAXLABEL) break;  // the root, a pointer or reserved
      // Most suffixes differ in their first label's length or first byte
      // (bytes equal ignoring case differ at most in bit 0x20).
      if (n != name[0] || n >= msg.size() - pos ||
          ((msg[pos + 1] ^ name[1]) & 0xdf) != 0) {
        pos += n + 1;
        continue;
      }
      switch (match_at(name, msg, pos)) {
        case name_match::yes:
          return static_cast<long>(pos);
        case name_match::malformed:
          return -1;
        case name_match::no:
          break;
      }
      pos += n + 1;
    }
  }
  table.end_of_list = cpp;
  return -1;
}

// The part of the message that lies before the output position, where the
// names to point at are. Empty when `dst` precedes the origin.
wire_bytes written_part(const compression_table& table,
                        const unsigned char* dst) {
  if (!table.on()) return {};
  return detail::bytes_between(table.origin, dst);
}

// ns_name_compress when no name is remembered to point at: the text is
// converted straight into the message. Packing would accept the name when
// it is well formed, at most 255 bytes and shorter than the room, so the
// conversion gets exactly that much room; the results and failures are
// those of converting and packing in two steps.
int compress_alone(const char* src, unsigned char* dst, int dstsiz,
                   compression_table& table) {
  const std::size_t room = dstsiz > 0 ? static_cast<std::size_t>(dstsiz) : 0;
  const std::size_t usable = room == 0 ? 0 : std::min(room - 1, NS_MAXCDNAME);
  std::size_t length = 0;
  if (detail::text_to_wire(src, dst, usable, length) == -1) return -1;
  // Packing remembers every name but the root, where a pointer can reach.
  const wire_bytes msg = written_part(table, dst);
  if (length > 1 && msg.data() != nullptr && msg.size() < kPointerLimit) {
    remember(table, dst);
  }
  return static_cast<int>(length);
}

// ns_name_compress when the room holds any name whole: the text is
// converted into the message, then each suffix in turn is looked up and
// the first one found is replaced by a pointer. Packing the converted name
// would write the same bytes; only the bytes after the result, within the
// room, differ.
int compress_in_place(const char* src, unsigned char* dst,
                      compression_table& table) {
  std::size_t length = 0;
  if (detail::text_to_wire(src, dst, NS_MAXCDNAME, length) == -1) return -1;
  const wire_bytes msg = written_part(table, dst);
  if (msg.data() == nullptr) return static_cast<int>(length);
  for (std::size_t at = 0; dst[at] != 0; at += dst[at] + 1u) {
    const long offset = find_name(dst + at, msg, table);
    if (offset >= 0) {
      dst[at] = static_cast<unsigned char>(NS_CMPRSFLGS | offset >> 8);
      dst[at + 1] = static_cast<unsigned char>(offset & 0xff);
      return static_cast<int>(at + 2);
    }
    // Only the whole name is remembered, and only where a pointer can
    // reach it.
    if (at == 0 && msg.size() < kPointerLimit) remember(table, dst);
  }
  return static_cast<int>(length);
}

}  // namespace

int ns_name_pack(const unsigned char* src, unsigned char* dst, int dstsiz,
                 const unsigned char** dnptrs,
                 const unsigned char** lastdnptr) {
  compression_table table = open_table(dnptrs, lastdnptr);
  if (checked_length(src) < 0) return fail_msgsize();
  const std::size_t room = dstsiz > 0 ? static_cast<std::size_t>(dstsiz) : 0;
  const wire_bytes msg = written_part(table, dst);
  const bool compress = table.on() && msg.data() != nullptr;
  bool appended = false;
  auto fail = [&] {
    if (appended) *table.end() = nullptr;
    return fail_msgsize();
  };
  std::size_t in = 0;
  std::size_t out = 0;
  for (unsigned n = src[in];; n = src[in]) {
    if (n != 0 && compress) {
      long offset = find_name(src + in, msg, table);
      if (offset >= 0) {
        if (out + 1 >= room) return fail();
        dst[out++] = static_cast<unsigned char>(NS_CMPRSFLGS | offset >> 8);
        dst[out++] = static_cast<unsigned char>(offset & 0xff);
        return static_cast<int>(out);
      }
      // Only the whole name is remembered, and only where a pointer can
      // reach it.
      if (in == 0 && msg.size() < kPointerLimit) {
        appended = remember(table, dst);
      }
    }
    // The label and one further byte must fit.
    if (out + n + 1 >= room) return fail();
    std::memcpy(dst + out, src + in, n + 1);
    out += n + 1;
    in += n + 1;
    if (n == 0) return static_cast<int>(out);
  }
}

int ns_name_compress(const char* src, unsigned char* dst, int dstsiz,
                     const unsigned char** dnptrs,
                     const unsigned char** lastdnptr) {
  compression_table table = open_table(dnptrs, lastdnptr);
  if (!table.on() || !table.in_list(table.first)) {
    table.end_of_list = table.first;
    return compress_alone(src, dst, dstsiz, table);
  }
  if (dstsiz > static_cast<int>(NS_MAXCDNAME)) {
    return compress_in_place(src, dst, table);
  }
  unsigned char name[NS_MAXCDNAME];
  if (ns_name_pton(src, name, sizeof name) == -1) return -1;
  return ns_name_pack(name, dst, dstsiz, dnptrs, lastdnptr);
}

int dn_comp(const char* src, unsigned char* dst, int dstsiz,
            const unsigned char** dnptrs, const unsigned char** lastdnptr) {
  return ns_name_compress(src, dst, dstsiz, dnptrs, lastdnptr);
}

void ns_name_rollback(const unsigned char* src, const unsigned char** dnptrs,
                      const unsigned char** lastdnptr) {
  if (dnptrs == nullptr || dnptrs[0] == nullptr) return;
  std::less<const unsigned char*> before;
  for (const unsigned char** cpp = dnptrs + 1;
       (lastdnptr == nullptr || cpp < lastdnptr) && *cpp != nullptr; ++cpp) {
    if (!before(*cpp, src)) {
      *cpp = nullptr;
      return;
    }
  }
}

}  // namespace nsw
