#include <nsw/dnswire/wire_writer.h>

#include <climits>
#include <cstring>

#include <nsw/dnswire/ns_name.h>

namespace nsw::wire {

void Writer::bytes(const unsigned char* data, std::size_t n) {
  if (!take(n)) return;
  if (n > 0) std::memcpy(buf_ + pos_, data, n);
  pos_ += n;
}

void Writer::name(const char* text, std::size_t reserve) {
  int room = name_room(reserve);
  if (room < 0) return;
  advance(dn_comp(text, buf_ + pos_, room, dnptrs_, lastdnptr_));
}

void Writer::wire_name(const unsigned char* name, std::size_t reserve) {
  int room = name_room(reserve);
  if (room < 0) return;
  advance(ns_name_pack(name, buf_ + pos_, room, dnptrs_, lastdnptr_));
}

void Writer::add_count(int section) {
  if (failed_ || pos_ < NS_HFIXEDSZ ||
      dns_header::count(buf_, section) == 0xffff) {
    failed_ = true;
    return;
  }
  dns_header::set_count(buf_, section, dns_header::count(buf_, section) + 1);
}

Writer::Mark Writer::mark() const {
  Mark mark{pos_, pos_ >= NS_HFIXEDSZ, {}};
  if (mark.counted) {
    for (int section = 0; section < ns_s_max; ++section) {
      mark.counts[section] =
          static_cast<std::uint16_t>(dns_header::count(buf_, section));
    }
  }
  return mark;
}

void Writer::rollback(const Mark& mark) {
  if (mark.pos > pos_) return;
  pos_ = mark.pos;
  ns_name_rollback(buf_ + pos_, dnptrs_, lastdnptr_);
  if (mark.counted) {
    for (int section = 0; section < ns_s_max; ++section) {
      dns_header::set_count(buf_, section, mark.counts[section]);
    }
  }
}

int Writer::name_room(std::size_t reserve) {
  if (failed_ || reserve > remaining()) {
    failed_ = true;
    return -1;
  }
  std::size_t room = remaining() - reserve;
  return room > INT_MAX ? INT_MAX : static_cast<int>(room);
}

void Writer::advance(int written) {
  if (written < 0) {
    failed_ = true;
  } else {
    pos_ += static_cast<std::size_t>(written);
  }
}

}  // namespace nsw::wire
