// Requests per second of the control server for a trivial verb: over one
// session (one command at a time, and sixteen at once), and over many short
// sessions (connect, greeting, one command, close). The server runs its loop
// on a thread of its own and logs nowhere.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <nsw/ctl/ctl.h>
#include "tests/ctl/ctl_harness.h"

namespace {

using nsw::ctl_session;
using nsw::ctl_srv_ctx;
using nsw::ctl_verb_entry;

void respond(ctl_session* sess, unsigned code, const char* text,
             unsigned flags) {
  nsw::ctl_response(sess, code, text, flags, nullptr, nullptr, nullptr, nullptr,
                    0);
}

// Both benchmarks read exactly one line before sending anything, and this is that line. A second
// greeting line would shift the later answers by one and fail the comparisons.
void greet(ctl_srv_ctx*, ctl_session* sess, const ctl_verb_entry*, const char*,
           unsigned, const void*, void*) {
  respond(sess, 220, "hello", 0);
}

void ping(ctl_srv_ctx*, ctl_session* sess, const ctl_verb_entry*, const char*,
          unsigned, const void*, void*) {
  respond(sess, 200, "pong", 0);
}

// CTL_EXIT ends the session after the answer, which lets BM_CtlShortSessions wait for the server's
// side to close.
void quit(ctl_srv_ctx*, ctl_session* sess, const ctl_verb_entry*, const char*,
          unsigned, const void*, void*) {
  respond(sess, 221, "bye", nsw::CTL_EXIT);
}

// The array is passed on without its size, so the null row has to stay last and new verbs go above
// it. The row with the empty name holds the greeting, not a command.
const ctl_verb_entry verbs[] = {
    {"", greet, ""},
    {"ping", ping, "ping"},
    {"quit", quit, "quit"},
    {nullptr, nullptr, nullptr},
};

struct Endpoint {
  sockaddr_storage storage{};
  socklen_t length = 0;
  const sockaddr* address() const {
    return reinterpret_cast<const sockaddr*>(&storage);
  }
};

// Argument 0: TCP on 127.0.0.1; 1: a local-domain socket.
Endpoint endpoint(int transport) {
  Endpoint ep;
  if (transport == 0) {
    auto* in = reinterpret_cast<sockaddr_in*>(&ep.storage);
    in->sin_family = AF_INET;
    // With a fixed port, one TCP server can listen at a time; each benchmark function destroys its
    // own on return.
    in->sin_port = htons(47018);
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ep.length = sizeof *in;
  } else {
    auto* un = reinterpret_cast<sockaddr_un*>(&ep.storage);
    un->sun_family = AF_UNIX;
    std::snprintf(un->sun_path, sizeof un->sun_path, "/tmp/nsw-bench-ctl-%d",
                  static_cast<int>(getpid()));
    // Binding fails on a path that already exists, so a socket file left under this name is
    // removed first.
    unlink(un->sun_path);
    ep.length = sizeof *un;
  }
  return ep;
}

class Server {
 public:
  explicit Server(int transport)
      : ep_(endpoint(transport)),
        thread_(ep_.address(), ep_.length, verbs, 30, 64,
                nsw::test::ctl_quiet_logger) {}
  ~Server() {
    if (ep_.storage.ss_family == AF_UNIX) {
      unlink(reinterpret_cast<const sockaddr_un*>(&ep_.storage)->sun_path);
    }
  }
  bool running() const { return thread_.running(); }
  const Endpoint& ep() const { return ep_; }

 private:
  // Declared before thread_, whose constructor takes a pointer into it: swapped, the thread would
  // get an address not yet filled in.
  Endpoint ep_;
  nsw::test::CtlServerThread thread_;
};

void set_transport_label(benchmark::State& state) {
  state.SetLabel(state.range(0) == 0 ? "tcp" : "local");
}

void BM_CtlOneSession(benchmark::State& state) {
  Server server(static_cast<int>(state.range(0)));
  nsw::test::LineClient client(server.ep().address(), server.ep().length);
  if (!server.running() || !client.connected() || !client.line()) {
    state.SkipWithError("no server");
    return;
  }
  const int batch = static_cast<int>(state.range(1));
  // Built before timing starts and sent in one call: batch 16 gives 96 bytes. Reading sixteen
  // answers then leaves none over for the next iteration.
  std::string commands;
  for (int i = 0; i < batch; ++i) {
    commands += "ping\r\n";
  }
  for (auto _ : state) {
    client.send(commands);
    for (int i = 0; i < batch; ++i) {
      if (client.line() != "200 pong") {
        state.SkipWithError("wrong answer");
        return;
      }
    }
  }
  // Counts commands, not batches: 1000 iterations at batch 16 are 16000 items, so the rates of
  // both batch sizes compare directly.
  state.SetItemsProcessed(state.iterations() * batch);
  set_transport_label(state);
}
// Real time, because the server works on another thread, whose CPU time the default clock would
// miss.
BENCHMARK(BM_CtlOneSession)
    ->ArgNames({"local", "batch"})
    ->Args({0, 1})
    ->Args({0, 16})
    ->Args({1, 1})
    ->Args({1, 16})
    ->UseRealTime();

void BM_CtlShortSessions(benchmark::State& state) {
  Server server(static_cast<int>(state.range(0)));
  if (!server.running()) {
    state.SkipWithError("no server");
    return;
  }
  for (auto _ : state) {
    nsw::test::LineClient client(server.ep().address(), server.ep().length);
    // The greeting has to be read before the answer to quit. Waiting for the close puts the
    // session's teardown in the measured time too.
    if (!client.line() || !client.send("quit\r\n") ||
        client.line() != "221 bye" || !client.closed_by_peer()) {
      state.SkipWithError("session failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
  set_transport_label(state);
}
BENCHMARK(BM_CtlShortSessions)->ArgName("local")->Arg(0)->Arg(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
