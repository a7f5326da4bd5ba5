/*
 * Runs a real knotd as a child process on files generated in a temporary directory. Construction
 * writes the configuration and zone files, spawns the process and then polls it with SOA questions
 * until it replies, so a finished object is ready for queries. The process id ties the later steps
 * together: the wait uses it to notice an early exit, and stopping uses it to signal and reap the
 * child. The rest builds the zone texts that tests hand to the server.
 */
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

// POSIX leaves this declaration to the program. start() passes it on so that knotd inherits the
// environment.
extern char** environ;

namespace nsw::test {

namespace {

using namespace std::chrono_literals;

// Builds `count` TXT records at the one name "big". The leading number keeps them distinct, since
// equal records in a set count as one. With count 4 each string has 201 characters, over 800 bytes
// together, more than the 512 of a plain UDP answer.
std::string txt_strings(int count, char fill) {
  std::string records;
  for (int i = 0; i < count; ++i) {
    records +=
        "big TXT \"" + std::to_string(i) + std::string(200, fill) + "\"\n";
  }
  return records;
}

// One SOA question to the server; true when an answer with its id came.
bool answers(const std::string& address, unsigned port,
             const std::string& origin) {
  // Only IPv6 text contains a colon. Both address structures are filled below, but only the one of
  // this family is sent to.
  const bool v6 = address.find(':') != std::string::npos;
  int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  sockaddr_in6 server6{};
  sockaddr_in server{};
  server6.sin6_family = AF_INET6;
  server6.sin6_port = htons(static_cast<std::uint16_t>(port));
  nsw::inet_pton(AF_INET6, address.c_str(), &server6.sin6_addr);
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<std::uint16_t>(port));
  nsw::inet_pton(AF_INET, address.c_str(), &server.sin_addr);
  const sockaddr* to = v6 ? reinterpret_cast<const sockaddr*>(&server6)
                          : reinterpret_cast<const sockaddr*>(&server);
  const socklen_t to_length = v6 ? sizeof server6 : sizeof server;
  // Type 6 is SOA, which every zone has at its origin. The id 0x4b4e comes back as the bytes 4b
  // 4e, checked below.
  Bytes query = make_query(0x4b4e, origin, 6);
  bool ok = false;
  if (sendto(fd, query.data(), query.size(), 0, to, to_length) > 0) {
    pollfd wait = {fd, POLLIN, 0};
    std::uint8_t buf[512];
    // 12 bytes is the length of a DNS header. The response code is not looked at, so an error
    // reply also counts as an answer.
    ok = poll(&wait, 1, 200) == 1 && recv(fd, buf, sizeof buf, 0) >= 12 &&
         buf[0] == 0x4b && buf[1] == 0x4e;
  }
  close(fd);
  return ok;
}

// The "key:" and "acl:" sections: transfers signed with any key (when
// there are keys), updates as each zone allows them.
std::string key_sections(const std::vector<KnotKey>& keys,
                         const std::vector<KnotZone>& zones) {
  std::string conf;
  std::string names;
  for (const KnotKey& key : keys) {
    conf += "  - id: " + key.name + "\n    algorithm: " + key.algorithm +
            "\n    secret: " + key.secret + "\n";
    names += (names.empty() ? "" : ", ") + key.name;
  }
  if (!conf.empty()) conf = "key:\n" + conf;
  std::string acl;
  // Without keys there is no name to list, so the transfer rule is left out, and zone_acl must
  // then not refer to it.
  if (!keys.empty()) {
    acl += "  - id: signed-transfer\n    key: [" + names +
           "]\n    action: transfer\n";
  }
  for (const KnotZone& zone : zones) {
    if (zone.update.empty()) continue;
    acl += "  - id: update-" + zone.origin + "\n    action: update\n";
    // "*" admits by source address, anything else by key name. That name must match the id of one
    // of the `keys`.
    acl += zone.update == "*" ? "    address: 127.0.0.0/8\n"
                              : "    key: " + zone.update + "\n";
  }
  // The keys go ahead of the rules that refer to them. With neither, the result is empty and adds
  // nothing to the configuration.
  return acl.empty() ? conf : conf + "acl:\n" + acl;
}

// The zone's "acl:" line, or "" when it has none.
std::string zone_acl(const KnotZone& zone, bool keys) {
  std::string ids;
  // These ids must be spelled as key_sections writes them. With keys and an updatable example.test
  // the line reads "acl: [signed-transfer, update-example.test]".
  if (keys) ids = "signed-transfer";
  if (!zone.update.empty()) {
    ids += (ids.empty() ? "" : ", ") + ("update-" + zone.origin);
  }
  return ids.empty() ? "" : "    acl: [" + ids + "]\n";
}

}  // namespace

// `address` goes into the A record of ns1, so it has to be IPv4 text. Names without a final dot
// are completed by the $ORIGIN line that write_config puts in front.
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
  // Names outside this zone are written in full with a final dot: a bare "ns1" would become
  // ns1.2.0.192.in-addr.arpa. The owner "1" stands for 192.0.2.1.
  std::string reverse =
      "$TTL 300\n"
      "@ SOA ns1.example.test. hostmaster.example.test. 1 3600 600 86400 300\n"
      "@ NS ns1.example.test.\n"
      "1 PTR www.example.test.\n";
  // The order matters to KnotServer, which probes the origin of the first zone to learn whether
  // knotd is up.
  return {{"example.test", forward},
          {"2.0.192.in-addr.arpa", reverse},
          record_types_zone()};
}

std::vector<KnotZone> zones_of_directory(const std::filesystem::path& dir) {
  std::vector<KnotZone> zones;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".zone") {
      // stem() drops only the last extension, so "example.test.zone" gives "example.test". The
      // update field keeps its empty default, so these zones accept no updates. Directory order is
      // unspecified, and so is which zone comes first.
      zones.push_back({entry.path().stem().string(), read_file(entry.path())});
    }
  }
  return zones;
}

KnotZone record_types_zone() {
  // A raw string, so \# and \009 reach the zone file with their backslashes. The number after \#
  // is the count of bytes that follow in hex (17 stands before 34 digits), so the two must change
  // together.
  return {"types.test",
          R"($TTL 3600
@ SOA ns1 hostmaster 2026122001 3600 900 604800 300
@ NS ns1
ns1 A 127.0.0.1
a A 192.0.2.1
cname CNAME a
mb TYPE7 \# 17 046d626f78057479706573047465737400
mg TYPE8 \# 17 046d677270057479706573047465737400
mr TYPE9 \# 17 046d72656e057479706573047465737400
wks TYPE11 \# 16 c0000201060000004000000000000080
ptr PTR a.types.test.
hinfo HINFO "PC" "Linux"
minfo MINFO admin.types.test. errors.types.test.
mx MX 10 mail.types.test.
txt TXT "a\"b" "c" "tab\009nul\000"
rp RP admin.types.test. txt.types.test.
afsdb AFSDB 1 afs.types.test.
x25 TYPE19 \# 13 0c333131303631373030393536
isdn TYPE20 \# 20 0f31353038363230323830303332313703303034
rt RT 2 r.types.test.
nsap TYPE22 \# 21 47000580005a0000000001e133ffffff00162a0000
sig TYPE24 \# 70 0001010200000e1065920080656922003039057479706573047465737400000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f2021222324252627
key TYPE25 \# 68 01000301000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f
px TYPE26 \# 41 000a066d6170383232057479706573047465737400076d617078343030057479706573047465737400
aaaa AAAA 2001:db8::1
loc LOC 42 21 54 N 71 06 18 W -24m 30m
nxt TYPE30 \# 20 0370747205747970657304746573740040010002
srv SRV 0 5 5060 sip.types.test.
naptr NAPTR 100 10 "U" "E2U+sip" "!^.*$!sip:a@b!" .
cert CERT 1 0 0 AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA=
dname DNAME example.net.
ds DS 60485 5 1 2BB183AF5F22588179A53B0A98631FAD1A292118
sshfp SSHFP 4 2 123456789ABCDEF67890123456789ABCDEF67890123456789ABCDEF123456789
rrsig RRSIG A 8 3 3600 20240101000000 20231201000000 12345 types.test. AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+Pw==
nsec NSEC next.types.test. A MX RRSIG NSEC CAA TYPE1000
dnskey DNSKEY 256 3 8 AwEAAcFcGsaxxdgiuuGmCkVImy4h99CqT7jwY3pexPGcnUFtR2Fh36BponcwtkZ4cAgtvd4Qs8PkxUdp6p/DlUmObdk=
nsec3param NSEC3PARAM 1 0 12 AABBCCDD
tlsa TLSA 3 1 1 0D6FCE3B4C16E0B2C1BF27E45DDE22DD0CB8B1E2A2FF2A3A7A38B4A0B1C2D3E4
smimea SMIMEA 3 0 1 ABCDEF
cds CDS 60485 5 1 2BB183AF5F22588179A53B0A98631FAD1A292118
cdnskey CDNSKEY 257 3 15 l02Woi0iS8Aa25FQkUd9RMzZHJpBoRQwAQEX1SxZJA4=
openpgpkey OPENPGPKEY AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA=
csync CSYNC 66 3 A NS AAAA
zonemd ZONEMD 2018031900 1 1 FEBE3D4CE2EC2FFA4BA99D46CD69D6D29711E55217057BEE7EB1A7B641A47BA7FED2DD5B97AE499FAFA4F22C6BD647DE
svcb SVCB 0 foo.example.com.
https HTTPS 1 . alpn=h2,h3 port=443 ipv4hint=192.0.2.1,192.0.2.2 ipv6hint=2001:db8::1
uri URI 10 1 "ftp://ftp1.example.com/public"
caa CAA 0 issue "ca.example.net"
)"};
}

KnotServer::KnotServer(std::string address, std::vector<KnotZone> zones,
                       std::vector<KnotKey> keys)
    : KnotServer(std::move(address), 53, std::move(zones), std::move(keys)) {}

KnotServer::KnotServer(std::string address, unsigned port,
                       std::vector<KnotZone> zones, std::vector<KnotKey> keys)
    : address_(std::move(address)), port_(port) {
  // The check comes before anything is written or started, because zones.front() below needs an
  // element.
  if (zones.empty()) {
    throw std::invalid_argument("knotd needs a zone");
  }
  write_config(zones, keys);
  start();
  // When a constructor throws, its destructor does not run, so knotd has to be stopped here or it
  // would outlive the object and its directory.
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
  // The socket, database and zone files all lie in the temporary directory, which lets several
  // servers run side by side on different addresses. Logging goes to stderr because start()
  // redirects that to the file quoted in error messages. With zonefile-sync -1, knotd does not
  // write updated zones back to their files.
  std::string conf =
      "server:\n"
      "    rundir: \"" +
      dir +
      "\"\n"
      "    listen: " +
      address_ + "@" + std::to_string(port_) +
      "\n"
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
      key_sections(keys, zones) + "zone:\n";
  for (const KnotZone& zone : zones) {
    // This relative name is resolved against the template's storage, the same directory dir_.write
    // uses.
    std::string file = zone.origin + ".zone";
    conf += "  - domain: " + zone.origin + "\n    file: \"" + file + "\"\n";
    conf += zone_acl(zone, !keys.empty());
    dir_.write(file, "$ORIGIN " + zone.origin + ".\n" + zone.text);
  }
  dir_.write("knot.conf", conf);
}

void KnotServer::start() {
  std::string conf = (dir_.path() / "knot.conf").string();
  std::string log = (dir_.path() / "knotd.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the order added: stdout is opened on the log first, then stderr is made a
  // copy of it. Sharing one open file keeps the two streams from overwriting each other.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  char* argv[] = {const_cast<char*>("knotd"), const_cast<char*>("-c"),
                  conf.data(), nullptr};
  // posix_spawnp looks for knotd along PATH and returns the error number instead of setting errno.
  int error = posix_spawnp(&pid_, "knotd", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    // After a failed spawn the id is unspecified; -1 makes stop() do nothing.
    pid_ = -1;
    throw std::runtime_error("cannot start knotd (is the knot package in?)");
  }
}

void KnotServer::wait_until_answering(const std::string& origin) const {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // With WNOHANG the call gives 0 while knotd runs and its id once it has exited, for example
    // over a bad configuration. That ends the wait at once, with the log as the reason.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      throw std::runtime_error("knotd exited:\n" +
                               read_file(dir_.path() / "knotd.log"));
    }
    // A silent server costs up to 200 ms here plus the 50 ms sleep, so about 40 tries fit into the
    // 10 seconds.
    if (answers(address_, port_, origin)) {
      return;
    }
    std::this_thread::sleep_for(50ms);
  }
  throw std::runtime_error("knotd does not answer:\n" +
                           read_file(dir_.path() / "knotd.log"));
}

void KnotServer::stop() {
  // kill() with -1 would signal every process it may reach, so this guard must stay. It also makes
  // a second call harmless, as the id is reset at the end.
  if (pid_ <= 0) {
    return;
  }
  kill(pid_, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + 5s;
  int status = 0;
  // 0 means still running; any other result ends the loop, and a child that has exited is reaped
  // by the same call.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      // SIGKILL cannot be caught or ignored, so this wait may block: it only collects the child.
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  pid_ = -1;
}

}  // namespace nsw::test
