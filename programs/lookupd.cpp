// lookupd: a lookup daemon for the "irp" source of the name-service switch.
// It listens on TCP port 6660 of one address, greets each client with code
// 200 and answers its host, network, protocol, service and netgroup
// commands from the local files, through the switch and the irs.conf of
// its own ETC directory. It runs in the foreground until SIGTERM or SIGINT.
//
//   lookupd [--address ADDR] [--port PORT] [--etc DIR] [--max-sessions N]
//           [--idle-timeout SECONDS]
//   lookupd --help | --version
#include <getopt.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <nsw/addrtext/inet.h>
#include <nsw/platform/syslog.h>
#include <nsw/platform/syspath.h>
#include <nsw/version.h>

#include "lookupd/daemon.h"

namespace {

using nsw::lookupd::daemon_state;
using nsw::lookupd::settings;

constexpr char usage_text[] =
    "usage: lookupd [--address ADDR] [--port PORT] [--etc DIR]\n"
    "               [--max-sessions N] [--idle-timeout SECONDS]\n"
    "       lookupd --help | --version\n";

// The exit statuses.
constexpr int status_stopped = 0;
constexpr int status_failed = 1;
constexpr int status_usage = 2;

// Descriptors a session may hold (its socket and one file of a listing),
// and those the daemon holds besides (standard streams, listener, signals,
// log, the rules, the files of the shared maps, ...).
constexpr int descriptors_per_session = 2;
constexpr int descriptors_reserved = 32;

// The longest file name the daemon reads under ETC ("hesiod.conf"), and the
// longest path the switch builds (for a longer one it reads the file from
// the library's built-in directory instead, which must never happen here:
// the daemon would answer from files it was not given).
constexpr std::size_t longest_file_name = 11;
constexpr std::size_t longest_path = 254;

bool integer(const char* text, int min, int max, int& out) {
  const char* end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, out);
  return *text != '\0' && error == std::errc() && stop == end && out >= min &&
         out <= max;
}

bool set_address(settings& config, const char* text) {
  config.address = {};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&config.address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&config.address);
  if (nsw::inet_pton(AF_INET, text, &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    config.address_length = sizeof *v4;
  } else if (nsw::inet_pton(AF_INET6, text, &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    config.address_length = sizeof *v6;
  } else {
    return false;
  }
  config.address_text = text;
  return true;
}

void set_port(settings& config) {
  const auto port = htons(static_cast<std::uint16_t>(config.port));
  if (config.address.ss_family == AF_INET) {
    reinterpret_cast<sockaddr_in*>(&config.address)->sin_port = port;
  } else {
    reinterpret_cast<sockaddr_in6*>(&config.address)->sin6_port = port;
  }
}

int usage_error(const char* message, const char* value) {
  std::fprintf(stderr, "lookupd: %s%s%s\n%s", message, value ? ": " : "",
               value ? value : "", usage_text);
  return status_usage;
}

// -1 when the options are good, else the exit status.
int parse_options(int argc, char** argv, settings& config) {
  enum { address = 1, port, etc, max_sessions, idle_timeout, help, version };
  static const option options[] = {
      {"address", required_argument, nullptr, address},
      {"port", required_argument, nullptr, port},
      {"etc", required_argument, nullptr, etc},
      {"max-sessions", required_argument, nullptr, max_sessions},
      {"idle-timeout", required_argument, nullptr, idle_timeout},
      {"help", no_argument, nullptr, help},
      {"version", no_argument, nullptr, version},
      {nullptr, 0, nullptr, 0},
  };
  set_address(config, "127.0.0.1");
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv, "+", options, nullptr)) != -1;) {
    switch (c) {
      case address:
        if (!set_address(config, optarg)) {
          return usage_error("not an IPv4 or IPv6 address", optarg);
        }
        break;
      case port:
        if (!integer(optarg, 1, 65535, config.port)) {
          return usage_error("not a port number", optarg);
        }
        break;
      case etc:
        config.etc = optarg;
        break;
      case max_sessions:
        if (!integer(optarg, 1, 1 << 20, config.max_sessions)) {
          return usage_error("not a number of sessions", optarg);
        }
        break;
      case idle_timeout:
        if (!integer(optarg, 1, 86400, config.idle_timeout)) {
          return usage_error("not a number of seconds (1 to 86400)", optarg);
        }
        break;
      case help:
        std::fputs(usage_text, stdout);
        return std::fflush(stdout) == 0 ? status_stopped : status_failed;
      case version:
        std::printf("lookupd (nsw) %s\n", nsw::version());
        return std::fflush(stdout) == 0 ? status_stopped : status_failed;
      default:
        return usage_error("unknown option", argv[optind - 1]);
    }
  }
  if (optind < argc) {
    return usage_error("unexpected argument", argv[optind]);
  }
  set_port(config);
  return -1;
}

// ETC names the directory the switch reads; -1 when it is good.
int use_etc(const settings& config) {
  if (config.etc.empty()) {
    return -1;
  }
  struct stat info {};
  if (stat(config.etc.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    std::fprintf(stderr, "lookupd: %s: not a directory\n", config.etc.c_str());
    return status_failed;
  }
  if (config.etc.size() + 1 + longest_file_name > longest_path) {
    std::fprintf(stderr, "lookupd: %s: path too long\n", config.etc.c_str());
    return status_failed;
  }
  setenv("ETC", config.etc.c_str(), 1);
  return -1;
}

// Every session's socket must stay below FD_SETSIZE for select: the soft
// limit is raised that far, and the session limit must fit under it.
bool descriptors_suffice(const settings& config) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, FD_SETSIZE);
  if (limit.rlim_cur < wanted) {
    limit.rlim_cur = wanted;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  const long needed =
      static_cast<long>(config.max_sessions) * descriptors_per_session +
      descriptors_reserved;
  const long available =
      static_cast<long>(std::min<rlim_t>(limit.rlim_cur, FD_SETSIZE));
  if (needed > available) {
    nsw::syslog(LOG_ERR,
                "--max-sessions %d needs %ld descriptors; %ld can be "
                "selected",
                config.max_sessions, needed, available);
    return false;
  }
  return true;
}

// The rules, the maps and what irs.conf may not name.
bool load_rules(daemon_state& daemon) {
  nsw::lookupd::restrict_sources();
  std::string error;
  if (!daemon.rules.take(nsw::getos2path("ETC", "irs.conf"), error)) {
    nsw::syslog(LOG_ERR, "cannot read irs.conf: %s", error.c_str());
    return false;
  }
  if (!daemon.shared.build(daemon.rules.path(), nullptr)) {
    nsw::syslog(LOG_ERR, "cannot make the maps: %s", std::strerror(errno));
    return false;
  }
  daemon.resolver = daemon.shared.accessor->res_get();
  const nsw::lookupd::named_sources named = nsw::lookupd::sources_named();
  if (named.irp) {
    nsw::syslog(LOG_ERR,
                "irs.conf names the irp source: lookupd would ask "
                "itself; refused");
    return false;
  }
  if (named.dns) {
    nsw::syslog(LOG_WARNING,
                "rules naming the dns source are passed over: "
                "lookupd answers from the local files");
  }
  return true;
}

int serve(const settings& config) {
  daemon_state daemon;
  daemon.config = &config;
  if (!descriptors_suffice(config) || !load_rules(daemon) ||
      nsw::evCreate(&daemon.ctx) != 0) {
    return status_failed;
  }
  int status = status_failed;
  if (nsw::lookupd::start_serving(daemon)) {
    nsw::syslog(LOG_INFO, "listening on %s port %d",
                config.address_text.c_str(), config.port);
    nsw::evMainLoop(daemon.ctx);
    status = status_stopped;
  }
  nsw::lookupd::stop_serving(daemon);
  nsw::evDestroy(daemon.ctx);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  settings config;
  if (const int status = parse_options(argc, argv, config); status >= 0) {
    return status;
  }
  if (const int status = use_etc(config); status >= 0) {
    return status;
  }
  // The stop signals are taken from a signalfd by the event loop; a client
  // that goes away is an error of a write, never a signal.
  const sigset_t stop = nsw::lookupd::stop_signals();
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  nsw::openlog("lookupd", LOG_PID | LOG_PERROR, LOG_DAEMON);
  return serve(config);
}
