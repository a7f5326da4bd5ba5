// The networks file: "name number alias...", the number in the dotted
// network forms of inet_net_pton ("10", "192.168.1", "172.16/12").

#include <sys/socket.h>

#include <cstring>
#include <string>

#include <nsw/addrtext/inet_net.h>
#include <nsw/dnswire/ns_name.h>
#include <nsw/platform/internal/file_reader.h>
#include <nsw/resolver/herrno.h>
#include <nsw/resolver/resolv.h>
#include <nsw/support/bitncmp.h>
#include <nsw/switch/files/detail/db_fields.h>
#include <nsw/switch/files/detail/db_lines.h>
#include <nsw/switch/files/detail/irs_lcl.h>
#include <nsw/switch/internal/new_irs_object.h>
#include <nsw/switch/internal/res_holder.h>

namespace nsw {
namespace {

class lcl_nw final : public irs_nw {
 public:
  lcl_nw() noexcept = default;
  // close: the resolver's sockets, the resolver state the map owns, the
  // file and the line buffer.
  ~lcl_nw() override { minimize(); }

  nwent* byname(const char* name, int af) noexcept override;
  nwent* byaddr(const void* addr, int bits, int af) noexcept override;
  nwent* next() noexcept override;
  void rewind() noexcept override;
  void minimize() noexcept override;
  res_state* res_get() noexcept override { return resolver_.get_or_make(); }
  void res_set(res_state* state, res_release release) noexcept override {
    resolver_.set(state, release);
  }

 private:
  nwent* read_entry() noexcept;
  template <typename Match>
  nwent* search(Match matches) noexcept;

  res_holder resolver_;
  db_file file_;
  std::string line_;  // the entry's texts point into it
  detail::network_line parsed_;
};

nwent* lcl_nw::read_entry() noexcept {
  while (file_.read_line(line_)) {
    if (detail::parse_network_line(line_.data(), parsed_)) {
      return &parsed_.entry;
    }
  }
  return nullptr;
}

nwent* lcl_nw::next() noexcept {
  res_state* state = resolver_.get_initialised();
  if (state == nullptr) {
    return nullptr;
  }
  if (!file_.is_open()) {
    rewind();
    if (!file_.is_open()) {
      h_errno_set(state, NETDB_INTERNAL);
      return nullptr;
    }
  }
  return read_entry();
}

bool name_matches(const nwent& entry, const char* name) {
  if (ns_samename(entry.n_name, name) == 1) {
    return true;
  }
  for (char** alias = entry.n_aliases; *alias != nullptr; ++alias) {
    if (ns_samename(*alias, name) == 1) {
      return true;
    }
  }
  return false;
}

// The first entry from the top of the file that `matches`. A miss is
// HOST_NOT_FOUND and a match NETDB_SUCCESS, so the switch never reports the
// NETDB_INTERNAL it sets before asking a source as the outcome of a plain
// search.
template <typename Match>
nwent* lcl_nw::search(Match matches) noexcept {
  res_state* state = resolver_.get_initialised();
  if (state == nullptr) {
    return nullptr;
  }
  rewind();
  while (nwent* entry = read_entry()) {
    if (matches(*entry)) {
      h_errno_set(state, NETDB_SUCCESS);
      return entry;
    }
  }
  h_errno_set(state, HOST_NOT_FOUND);
  return nullptr;
}

nwent* lcl_nw::byname(const char* name, int af) noexcept {
  return search([name, af](const nwent& entry) {
    return entry.n_addrtype == af && name_matches(entry, name);
  });
}

nwent* lcl_nw::byaddr(const void* addr, int bits, int af) noexcept {
  return search([addr, bits, af](const nwent& entry) {
    return entry.n_addrtype == af && entry.n_length == bits &&
           bitncmp(entry.n_addr, addr, bits) == 0;
  });
}

void lcl_nw::rewind() noexcept { detail::rewind_or_open(file_, "networks"); }

void lcl_nw::minimize() noexcept {
  if (res_state* state = resolver_.get()) {
    res_nclose(state);
  }
  file_.close();
}

}  // namespace

bool detail::parse_network_line(char* line, network_line& out,
                                config_notes* notes) noexcept {
  name_value_fields fields;
  if (!split_name_value(line, fields, notes, "network number")) {
    return false;
  }
  unsigned char address[sizeof out.address] = {};
  const int bits =
      inet_net_pton(AF_INET, fields.value, address, sizeof address);
  if (bits < 0) {
    if (fields.name[0] != '\0' || fields.value[0] != '\0') {
      note(notes, "\"%.*s\" is not a network number: the line is ignored",
           quoted_length(fields.value), fields.value);
    }
    return false;
  }
  std::memcpy(out.address, address, sizeof out.address);
  detail::split_aliases(fields.rest, out.aliases, notes);
  out.entry.n_name = fields.name;
  out.entry.n_aliases = out.aliases;
  out.entry.n_addrtype = AF_INET;
  out.entry.n_addr = out.address;
  out.entry.n_length = bits;
  return true;
}

std::unique_ptr<irs_nw> irs_lcl_nw(irs_acc& acc) noexcept {
  static_cast<void>(acc);
  return detail::new_irs_object<irs_nw, lcl_nw>();
}

}  // namespace nsw
