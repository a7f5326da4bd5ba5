// What the getaddrinfo benchmarks share: a directory of files that nsw and
// c-ares both read, the environment pointing at it, knotd serving one
// zone, and a c-ares channel on them. Both libraries read the same hosts
// file first and then ask the same server: nsw through an irs.conf of
// "hosts local continue" and "hosts dns" in ETC, c-ares with the lookups
// "fb", the hosts file named by CARES_HOSTS and a resolv.conf of its own
// (never the host's), its sockets kept open between lookups.
#pragma once

#include <ares.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <nsw/addrtext/inet.h>
#include <nsw/resolver/resolv.h>
#include <nsw/switch/irs.h>
#include "bench/cares_driver.h"
#include "tests/common/knot_server.h"
#include "tests/common/test_util.h"

namespace nsw::bench {

// Made before any lookup, and before any benchmark thread starts: it
// changes the environment. The calling thread's lookup state and `_res`
// are dropped, so that its next lookup reads these files.
class AddrinfoWorkload {
 public:
  // `hosts`: the hosts file; `records`: the lines of zone bench.test after
  // its SOA, NS and the server's address.
  AddrinfoWorkload(const char* server, const std::string& hosts,
                   const std::string& records)
      : server_address_(server),
        etc_("ETC", dir_.path().string()),
        hosts_("CARES_HOSTS", (dir_.path() / "hosts").string()),
        localdomain_("LOCALDOMAIN", std::nullopt),
        options_("RES_OPTIONS", std::nullopt),
        net_order_("NET_ORDER", std::nullopt) {
    dir_.write("hosts", hosts);
    dir_.write("irs.conf", "hosts local continue\nhosts dns\n");
    const std::string resolver = std::string("nameserver ") + server + "\n";
    dir_.write("resolv2", resolver);
    dir_.write("resolv.conf", resolver);
    try {
      server_ = std::make_unique<test::KnotServer>(
          server, std::vector<test::KnotZone>{
                      {"bench.test",
                       "$TTL 300\n@ SOA ns1 hostmaster 1 3600 600 86400 300\n"
                       "@ NS ns1\nns1 A " +
                           std::string(server) + "\n" + records}});
    } catch (const std::exception& error) {
      std::fprintf(stderr, "knotd: %s\n", error.what());
    }
    irs_destroy();
    res_nclose(&_res);
    _res = res_state{};
  }

  bool dns_ready() const { return server_ != nullptr; }
  const char* server() const { return server_address_; }
  std::string resolv_conf() const {
    return (dir_.path() / "resolv.conf").string();
  }

 private:
  const char* server_address_;
  test::TempDir dir_;
  test::ScopedEnv etc_;
  test::ScopedEnv hosts_;
  test::ScopedEnv localdomain_;
  test::ScopedEnv options_;
  test::ScopedEnv net_order_;
  std::unique_ptr<test::KnotServer> server_;
};

// A c-ares channel on a workload's files and server. The caller runs
// ares_library_init before and ares_library_cleanup after.
class CaresAddrinfoChannel {
 public:
  explicit CaresAddrinfoChannel(const AddrinfoWorkload& workload) {
    in_addr server{};
    inet_pton(AF_INET, workload.server(), &server);
    const std::string resolv_conf = workload.resolv_conf();
    ares_options options{};
    options.servers = &server;
    options.nservers = 1;
    options.lookups = const_cast<char*>("fb");
    options.ndomains = 0;
    options.resolvconf_path = const_cast<char*>(resolv_conf.c_str());
    options.flags = ARES_FLAG_STAYOPEN;
    ok_ = ares_init_options(&channel_, &options,
                            ARES_OPT_SERVERS | ARES_OPT_LOOKUPS |
                                ARES_OPT_DOMAINS | ARES_OPT_RESOLVCONF |
                                ARES_OPT_FLAGS) == ARES_SUCCESS;
  }
  ~CaresAddrinfoChannel() {
    if (ok_) ares_destroy(channel_);
  }
  CaresAddrinfoChannel(const CaresAddrinfoChannel&) = delete;
  CaresAddrinfoChannel& operator=(const CaresAddrinfoChannel&) = delete;
  bool ok() const { return ok_; }

  // One lookup of `host` with the numeric service 80, driven as a blocking
  // caller drives it; ARES_SUCCESS or the failure.
  int resolve(const char* host, const ares_addrinfo_hints& hints) {
    struct outcome {
      int done = 0;
      int status = ARES_SUCCESS;
    } result;
    ares_getaddrinfo(
        channel_, host, "80", &hints,
        [](void* arg, int status, int, ares_addrinfo* info) {
          auto* out = static_cast<outcome*>(arg);
          out->status = status;
          out->done = 1;
          ares_freeaddrinfo(info);
        },
        &result);
    cares_wait(channel_, result.done);
    return result.status;
  }

 private:
  ares_channel channel_{};
  bool ok_ = false;
};

// One ares_getaddrinfo of `host` in `family` per iteration, on a channel of
// its own: sorting nothing (ARES_AI_NOSORT: nsw does not sort either) and
// told that the service is numeric, so that no services database is read.
inline void cares_getaddrinfo_loop(benchmark::State& state,
                                   const AddrinfoWorkload& workload,
                                   const char* host, int family) {
  CaresAddrinfoChannel channel(workload);
  if (!channel.ok()) {
    state.SkipWithError("ares_init_options failed");
    return;
  }
  ares_addrinfo_hints hints{};
  hints.ai_flags = ARES_AI_NOSORT | ARES_AI_ENVHOSTS | ARES_AI_NUMERICSERV;
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  for (auto _ : state) {
    if (channel.resolve(host, hints) != ARES_SUCCESS) {
      state.SkipWithError("ares_getaddrinfo failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace nsw::bench
