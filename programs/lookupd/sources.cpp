// The rules lookupd answers with and the maps over them.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include <nsw/platform/regular_file.h>
#include <nsw/switch/gen/gen_acc.h>
#include <nsw/switch/internal/irs_sources.h>

#include "daemon.h"

namespace nsw::lookupd {

namespace {

// irs.conf is read whole; a longer file is refused.
constexpr std::size_t max_rules_size = std::size_t{1} << 20;

std::string error_text(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// The whole file into `text`; false with errno.
bool read_all(int fd, std::string& text) {
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) {
      return true;
    }
    // An interrupted read falls through both tests and is tried again.
    if (n < 0 && errno != EINTR) {
      return false;
    }
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
      // The test runs after the append, so exactly 1 MiB passes and a longer file fails with
      // EFBIG.
      if (text.size() > max_rules_size) {
        errno = EFBIG;
        return false;
      }
    }
  }
}

// A short write goes on from the bytes already written, and an interrupted one counts as zero and
// is repeated.
bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno != EINTR) {
      return false;
    }
    done += n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  return true;
}

// Noted by the builders, read once the first accessor is built.
std::atomic<bool> irp_named{false};
std::atomic<bool> dns_named{false};

// A builder gets no pointer to the daemon's state, so what it saw goes into a file-level flag,
// which nothing here resets.
std::unique_ptr<irs_acc> note_irp(const char*) noexcept {
  irp_named = true;
  errno = ENOSYS;
  return nullptr;
}

std::unique_ptr<irs_acc> note_dns(const char*) noexcept {
  dns_named = true;
  errno = ENOSYS;
  return nullptr;
}

// Makes the map of kind `Kind`, which then uses `resolver`.
template <std::size_t Kind>
bool make_sharing(irs_map_set& maps, irs_acc& accessor, res_state* resolver) {
  irs_map<Kind>* map = maps.make<Kind>(accessor);
  if (map == nullptr) {
    return false;
  }
  map->res_set(resolver, nullptr);
  return true;
}

}  // namespace

rules_snapshot::~rules_snapshot() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

bool rules_snapshot::take(const char* path, std::string& error) {
  const int file = open_regular_file(path);
  if (file < 0) {
    return true;  // no file: the default rules, as the switch has them
  }
  std::string text;
  const bool read = read_all(file, text);
  // close may change errno, so the cause of a failed read is kept across it.
  const int read_error = errno;
  close(file);
  if (!read) {
    errno = read_error;
    error = error_text(path);
    return false;
  }
  fd_ = memfd_create("irs.conf", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  // The seals come after the write because F_SEAL_WRITE forbids later ones. On failure the
  // descriptor stays in fd_ and the destructor closes it.
  if (fd_ < 0 || !write_all(fd_, text) ||
      fcntl(fd_, F_ADD_SEALS,
            F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
    error = error_text("copy of irs.conf");
    return false;
  }
  // The name leads to the copy only while fd_ is open and only within this process; descriptor 5
  // gives /proc/self/fd/5.
  path_ = "/proc/self/fd/" + std::to_string(fd_);
  // The switch reads the copy as it reads any file; make sure it can.
  const int check = open_regular_file(path_.c_str());
  if (check < 0) {
    error = error_text(path_.c_str());
    return false;
  }
  close(check);
  return true;
}

// Must run before the first accessor is built, since a replaced builder cannot affect sources
// already made.
void restrict_sources() noexcept {
  irs_replace_source_builder(irs_source_irp, note_irp);
  irs_replace_source_builder(irs_source_dns, note_dns);
}

named_sources sources_named() noexcept {
  return named_sources{irp_named.load(), dns_named.load()};
}

bool switch_maps::build(const char* conf, res_state* resolver) noexcept {
  accessor = irs_gen_acc("", conf);
  if (accessor == nullptr) {
    return false;
  }
  // With a null argument the accessor's own state takes its place, and the four maps below share
  // that one.
  if (resolver == nullptr && (resolver = accessor->res_get()) == nullptr) {
    return false;
  }
  return make_sharing<irs_map_hosts>(maps, *accessor, resolver) &&
         make_sharing<irs_map_networks>(maps, *accessor, resolver) &&
         make_sharing<irs_map_protocols>(maps, *accessor, resolver) &&
         make_sharing<irs_map_services>(maps, *accessor, resolver) &&
         maps.make<irs_map_netgroup>(*accessor) != nullptr;
}

// Builds the maps at the first listing command. They are stored only when complete, so after a
// failure maps_ stays null and the next command tries again.
bool listings::ready() noexcept {
  if (maps_ == nullptr) {
    auto maps = std::unique_ptr<switch_maps>(new (std::nothrow) switch_maps);
    if (maps == nullptr || !maps->build(conf_, resolver_)) {
      return false;
    }
    maps_ = std::move(maps);
  }
  return true;
}

template <typename Visit>
void listings::visit(kind which, Visit visit) noexcept {
  switch (which) {
    case hosts:
      visit(maps_->map<irs_ho>());
      break;
    case networks:
      visit(maps_->map<irs_nw>());
      break;
    case protocols:
      visit(maps_->map<irs_pr>());
      break;
    default:
      visit(maps_->map<irs_sv>());
  }
}

void listings::minimize(kind which) noexcept {
  visit(which, [](auto& map) { map.minimize(); });
}

// The count in handed is left alone, since next needs it to find the place again.
void listings::set_aside_open() noexcept {
  if (open_ >= 0) {
    const auto which = static_cast<kind>(open_);
    minimize(which);
    places_[which].set_aside = true;
    open_ = -1;
  }
}

// A listing set aside starts again from its first entry and passes over
// those it had handed out.
template <typename Entry, typename Map>
Entry* listings::next(kind which, Map& map) noexcept {
  // Suppose three hosts were handed out and a network is asked for: hosts is minimized and set
  // aside. The next host call rewinds, skips three entries and returns the fourth.
  place& at = places_[which];
  if (at.ended) {
    return nullptr;
  }
  if (open_ != which) {
    set_aside_open();
    if (at.set_aside) {
      map.rewind();
      // The skipping costs one step per entry handed out, at each switch back. If fewer entries
      // are left than were handed out, the listing ends here.
      for (long i = 0; i < at.handed && !at.ended; ++i) {
        at.ended = map.next() == nullptr;
      }
      at.set_aside = false;
    }
    open_ = which;
  }
  Entry* entry = at.ended ? nullptr : map.next();
  if (entry == nullptr) {
    // With open_ cleared, a later switch does not set the finished listing aside, and further
    // calls return null above without disturbing another open listing.
    at.ended = true;
    minimize(which);
    open_ = -1;
    return nullptr;
  }
  ++at.handed;
  return entry;
}

// ready must come first, as maps_ is null until it succeeds. Null may thus also mean that the maps
// could not be made, which does not mark the listing as ended.
hostent* listings::next_host() noexcept {
  return ready() ? next<hostent>(hosts, maps_->map<irs_ho>()) : nullptr;
}

nwent* listings::next_network() noexcept {
  return ready() ? next<nwent>(networks, maps_->map<irs_nw>()) : nullptr;
}

protoent* listings::next_protocol() noexcept {
  return ready() ? next<protoent>(protocols, maps_->map<irs_pr>()) : nullptr;
}

servent* listings::next_service() noexcept {
  return ready() ? next<servent>(services, maps_->map<irs_sv>()) : nullptr;
}

bool listings::restart(kind which) noexcept {
  if (!ready()) {
    return false;
  }
  if (open_ != which) {
    set_aside_open();
  }
  visit(which, [](auto& map) { map.rewind(); });
  // Clearing set_aside matters as much as the count: the map is already rewound, so next must not
  // replay anything.
  places_[which] = place{};
  open_ = which;
  return true;
}

// Leaves open_ and the places untouched, so a netgroup command does not interrupt a file listing.
irs_ng* listings::netgroups() noexcept {
  return ready() ? &maps_->map<irs_ng>() : nullptr;
}

}  // namespace nsw::lookupd
