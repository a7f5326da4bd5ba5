/*
 * Appends domain names to a DNS message, counts its records in the header and can undo what was
 * appended. Both name functions take their space from name_room and pass the compressor's result
 * to advance, which moves the cursor or marks the output failed.
 */
#include <nsw/dnswire/internal/wire_writer.h>

#include <climits>

#include <nsw/dnswire/ns_name.h>

namespace nsw::detail {

void wire_writer::name(const char* text, std::size_t reserve) {
  int room = name_room(reserve);
  if (room < 0) return;
  advance(dn_comp(text, out_.next(), room, dnptrs_, lastdnptr_));
}

void wire_writer::wire_name(const unsigned char* name, std::size_t reserve) {
  int room = name_room(reserve);
  if (room < 0) return;
  advance(ns_name_pack(name, out_.next(), room, dnptrs_, lastdnptr_));
}

void wire_writer::add_count(int section) {
  unsigned char* header = out_.data();
  // Counts are 16 bits wide: one more than 65535 would wrap to 0, so the output fails instead.
  if (!ok() || length() < NS_HFIXEDSZ ||
      dns_header::count(header, section) == 0xffff) {
    out_.fail();
    return;
  }
  dns_header::set_count(header, section,
                        dns_header::count(header, section) + 1);
}

wire_writer::record_mark wire_writer::mark() const {
  // Counts are saved only once the whole header has been written.
  record_mark mark{length(), length() >= NS_HFIXEDSZ, {}};
  if (mark.counted) {
    for (int section = 0; section < ns_s_max; ++section) {
      mark.counts[section] =
          static_cast<std::uint16_t>(dns_header::count(data(), section));
    }
  }
  return mark;
}

void wire_writer::rollback(const record_mark& mark) {
  if (mark.pos > length()) return;
  out_.rewind(mark.pos);
  // This must follow the rewind, since the new cursor marks where the compression pointers are
  // cut; later names could otherwise point into discarded bytes.
  ns_name_rollback(out_.next(), dnptrs_, lastdnptr_);
  if (mark.counted) {
    for (int section = 0; section < ns_s_max; ++section) {
      dns_header::set_count(data(), section, mark.counts[section]);
    }
  }
}

int wire_writer::name_room(std::size_t reserve) {
  // Checked before the subtraction below, which is unsigned and would wrap to a huge room.
  if (!ok() || reserve > remaining()) {
    out_.fail();
    return -1;
  }
  std::size_t room = remaining() - reserve;
  return room > INT_MAX ? INT_MAX : static_cast<int>(room);
}

// The name functions wrote `written` bytes at the cursor, or failed.
void wire_writer::advance(int written) {
  if (written < 0) {
    out_.fail();
  } else {
    out_.skip(static_cast<std::size_t>(written));
  }
}

}  // namespace nsw::detail
