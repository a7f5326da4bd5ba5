// lookupd: a lookup daemon that answers the commands of the "irp" source
// from the local files, through the switch and its own irs.conf.
//
// The parts: the rules and the maps (sources.cpp), the answer to one
// command line (answers.cpp), and the sessions on the event library
// (sessions.cpp); lookupd.cpp reads the command line and runs them.
#pragma once

#include <signal.h>
#include <sys/socket.h>

#include <array>
#include <list>
#include <memory>
#include <string>
#include <string_view>

#include <nsw/events/event_library.h>
#include <nsw/switch/irs.h>

namespace nsw::lookupd {

// --- responses -------------------------------------------------------------

// Codes the daemon answers with, beside the entry codes of the maps.
inline constexpr int code_ready = 200;
inline constexpr int code_too_many_sessions = 400;
inline constexpr int code_unknown_command = 500;
inline constexpr int code_bad_arguments = 501;
inline constexpr int code_command_too_long = 502;
inline constexpr int code_entry_too_long = 503;
inline constexpr int code_cannot_answer = 504;

// The longest line the daemon sends, its CR LF included: what a client
// reading lines of at most 1023 characters takes whole.
inline constexpr std::size_t max_line = 1023;
// The longest command line a client may send, its CR LF included.
inline constexpr std::size_t max_command = 1024;

// --- rules and maps ----------------------------------------------------------

// The rules as irs.conf held them at start, never read again.
class rules_snapshot {
 public:
  rules_snapshot() noexcept = default;
  ~rules_snapshot();
  rules_snapshot(const rules_snapshot&) = delete;
  rules_snapshot& operator=(const rules_snapshot&) = delete;

  // Copies the file (a regular file of at most 1 MiB) into an anonymous
  // sealed file; a file that cannot be opened leaves the default rules.
  // False with a message in `error` when the copy cannot be made.
  bool take(const char* path, std::string& error);
  // The name the switch reads the rules from: "" (the default rules) or
  // the copy.
  const char* path() const noexcept { return path_.c_str(); }
  bool from_file() const noexcept { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::string path_;
};

// The source kinds lookupd builds: only the local files. A rule naming
// the irp source is noted (the daemon would ask itself), one naming the
// dns source is noted and passed over (a DNS wait would stall every
// session).
struct named_sources {
  bool irp = false;
  bool dns = false;
};
// Installs the builders; what the rules named is read after the first
// accessor was built.
void restrict_sources() noexcept;
named_sources sources_named() noexcept;

// One set of maps over the rules, each sharing the daemon's resolver state:
// hosts, networks, protocols, services and netgroups (the group and user
// maps are never made).
struct switch_maps {
  std::unique_ptr<irs_acc> accessor;
  irs_map_set maps;  // closed before the accessor

  // Reads the rules from `conf` and makes the maps, which share `resolver`
  // (the accessor's own, initialised, when null). False when the accessor,
  // a map or the resolver state cannot be made.
  bool build(const char* conf, res_state* resolver) noexcept;
  // The map of interface `Map` (irs_ho, ...) that build made; valid while
  // the set lives.
  template <typename Map>
  Map& map() noexcept {
    return *maps.get<irs_map_kind<Map>>();
  }
};

// A session's listings: maps of its own, so that sessions never move each
// other's place. Only one of the four file listings keeps its file open
// between commands: starting another sets the first aside, and going back
// to it reopens the file and passes over what it had handed out.
class listings {
 public:
  enum kind : int { hosts, networks, protocols, services, kinds };

  listings(const char* conf, res_state* resolver) noexcept
      : conf_(conf), resolver_(resolver) {}

  // The next entry of a listing (null at its end, and after it until the
  // listing is restarted), or its restart. False/null when the maps cannot
  // be made.
  hostent* next_host() noexcept;
  nwent* next_network() noexcept;
  protoent* next_protocol() noexcept;
  servent* next_service() noexcept;
  bool restart(kind which) noexcept;
  // The netgroup listing, which holds no file.
  irs_ng* netgroups() noexcept;

 private:
  struct place {
    long handed = 0;     // entries handed out since the restart
    bool ended = false;  // the listing reached its end
    bool set_aside = false;
  };
  bool ready() noexcept;
  void set_aside_open() noexcept;
  template <typename Entry, typename Map>
  Entry* next(kind which, Map& map) noexcept;
  template <typename Visit>
  void visit(kind which, Visit visit) noexcept;
  void minimize(kind which) noexcept;

  const char* conf_;
  res_state* resolver_;
  std::unique_ptr<switch_maps> maps_;
  std::array<place, kinds> places_{};
  int open_ = -1;  // the kind whose file may be open
};

// --- answers ---------------------------------------------------------------

// What one session asks with.
struct lookup_context {
  switch_maps& shared;  // the lookups by name, number and address
  listings& own;        // the session's listings
};

// The response to one command line (without its line end): a line with a
// code and, for an entry, a body of one line and its end ".", each line
// ended by CR LF and none longer than max_line.
std::string answer(lookup_context& context, std::string_view line);

// --- sessions --------------------------------------------------------------

struct settings {
  sockaddr_storage address{};
  socklen_t address_length = 0;
  std::string address_text = "127.0.0.1";
  int port = 6660;
  std::string etc;
  int max_sessions = 256;
  int idle_timeout = 60;  // seconds
};

struct session;

// The daemon's state while it runs.
struct daemon_state {
  daemon_state() noexcept;
  ~daemon_state();
  daemon_state(const daemon_state&) = delete;
  daemon_state& operator=(const daemon_state&) = delete;

  evContext ctx = nullptr;
  const settings* config = nullptr;
  rules_snapshot rules;
  res_state* resolver = nullptr;
  switch_maps shared;
  int listen_fd = -1;
  evConnID listener = nullptr;
  int signal_fd = -1;
  evFileID signal_reader = nullptr;
  std::list<std::unique_ptr<session>> sessions;
  long refused_logged_at = 0;  // when a refusal was last logged
};

// The signals that stop the daemon, SIGTERM and SIGINT: blocked from the
// start and taken from a signalfd by the event loop.
sigset_t stop_signals() noexcept;

// Starts listening and watching the stop signals; false after logging.
bool start_serving(daemon_state& daemon);
// Closes the listener, every session and the signal watch, so that the
// event loop ends.
void stop_serving(daemon_state& daemon);

}  // namespace nsw::lookupd
