#include "tests/common/knot_server.h"
#include <nsw/addrtext/inet.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "tests/common/dns_packet.h"

extern char** environ;

namespace nsw::test {

namespace {

using namespace std::chrono_literals;

std::string txt_strings(int count, char fill) {
  std::string records;
  for (int i = 0; i < count; ++i) {
    records +=
        "big TXT \"" + std::to_string(i) + std::string(200, fill) + "\"\n";
  }
  return records;
}

// One SOA question to the server; true when an answer with its id came.
bool answers(const std::string& address, const std::string& origin) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(53);
  nsw::inet_pton(AF_INET, address.c_str(), &server.sin_addr);
  Bytes query = make_query(0x4b4e, origin, 6);
  bool ok = false;
  if (sendto(fd, query.data(), query.size(), 0,
             reinterpret_cast<sockaddr*>(&server), sizeof server) > 0) {
    pollfd wait = {fd, POLLIN, 0};
    std::uint8_t buf[512];
    ok = poll(&wait, 1, 200) == 1 && recv(fd, buf, sizeof buf, 0) >= 12 &&
         buf[0] == 0x4b && buf[1] == 0x4e;
  }
  close(fd);
  return ok;
}

// The "key:" and "acl:" sections for TSIG keys; empty without keys.
std::string key_sections(const std::vector<KnotKey>& keys) {
  if (keys.empty()) {
    return "";
  }
  std::string conf = "key:\n";
  std::string names;
  for (const KnotKey& key : keys) {
    conf += "  - id: " + key.name + "\n    algorithm: " + key.algorithm +
            "\n    secret: " + key.secret + "\n";
    names += (names.empty() ? "" : ", ") + key.name;
  }
  return conf + "acl:\n  - id: signed-transfer\n    key: [" + names +
         "]\n    action: transfer\n";
}

}  // namespace

std::vector<KnotZone> standard_test_zones(const std::string& address) {
  std::string forward =
      "$TTL 300\n"
      "@ SOA ns1 hostmaster 1 3600 600 86400 300\n"
      "@ NS ns1\n"
      "@ MX 10 mail\n"
      "ns1 A " +
      address +
      "\n"
      "www A 192.0.2.1\n"
      "www AAAA 2001:db8::1\n"
      "alias CNAME www\n"
      "mail A 192.0.2.25\n"
      "txt TXT \"hello world\"\n"
      "host A 192.0.2.5\n"
      "host.sub A 192.0.2.7\n"
      "onlytext TXT \"no address here\"\n" +
      txt_strings(4, 'x');
  std::string reverse =
      "$TTL 300\n"
      "@ SOA ns1.example.test. hostmaster.example.test. 1 3600 600 86400 300\n"
      "@ NS ns1.example.test.\n"
      "1 PTR www.example.test.\n";
  return {{"example.test", forward}, {"2.0.192.in-addr.arpa", reverse}};
}

KnotServer::KnotServer(std::string address, std::vector<KnotZone> zones,
                       std::vector<KnotKey> keys)
    : address_(std::move(address)) {
  if (zones.empty()) {
    throw std::invalid_argument("knotd needs a zone");
  }
  write_config(zones, keys);
  start();
  try {
    wait_until_answering(zones.front().origin);
  } catch (...) {
    stop();
    throw;
  }
}

KnotServer::~KnotServer() { stop(); }

void KnotServer::write_config(const std::vector<KnotZone>& zones,
                              const std::vector<KnotKey>& keys) const {
  const std::string dir = dir_.path().string();
  std::string conf =
      "server:\n"
      "    rundir: \"" +
      dir +
      "\"\n"
      "    listen: " +
      address_ +
      "@53\n"
      "    udp-workers: 1\n"
      "    tcp-workers: 1\n"
      "    background-workers: 1\n"
      "control:\n"
      "    listen: \"" +
      dir +
      "/knot.sock\"\n"
      "database:\n"
      "    storage: \"" +
      dir +
      "/db\"\n"
      "log:\n"
      "  - target: stderr\n"
      "    any: warning\n"
      "template:\n"
      "  - id: default\n"
      "    storage: \"" +
      dir +
      "\"\n"
      "    zonefile-sync: -1\n"
      "    journal-content: none\n" +
      key_sections(keys) + "zone:\n";
  for (const KnotZone& zone : zones) {
    std::string file = zone.origin + ".zone";
    conf += "  - domain: " + zone.origin + "\n    file: \"" + file + "\"\n";
    if (!keys.empty()) {
      conf += "    acl: signed-transfer\n";
    }
    dir_.write(file, "$ORIGIN " + zone.origin + ".\n" + zone.text);
  }
  dir_.write("knot.conf", conf);
}

void KnotServer::start() {
  std::string conf = (dir_.path() / "knot.conf").string();
  std::string log = (dir_.path() / "knotd.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  char* argv[] = {const_cast<char*>("knotd"), const_cast<char*>("-c"),
                  conf.data(), nullptr};
  int error = posix_spawnp(&pid_, "knotd", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start knotd (is the knot package in?)");
  }
}

void KnotServer::wait_until_answering(const std::string& origin) const {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      throw std::runtime_error("knotd exited:\n" +
                               read_file(dir_.path() / "knotd.log"));
    }
    if (answers(address_, origin)) {
      return;
    }
    std::this_thread::sleep_for(50ms);
  }
  throw std::runtime_error("knotd does not answer:\n" +
                           read_file(dir_.path() / "knotd.log"));
}

void KnotServer::stop() {
  if (pid_ <= 0) {
    return;
  }
  kill(pid_, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + 5s;
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  pid_ = -1;
}

}  // namespace nsw::test
