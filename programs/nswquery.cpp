// Asks one DNS question through the resolver and prints the answer, in
// the form of the usual query tools:
//
//   nswquery [@server] [-p port] [-t type] [-c class] [+tcp] [+norecurse]
//            [+short] name
//
// The configured servers are asked unless @server names one. The answer is
// dumped whole (res_pquery) or, with +short, as the data of each answer
// record, one a line. Exit status: 0 for an answer (NOERROR or NXDOMAIN),
// 1 when no server answered or the answer reports another status, 2 for a
// usage error.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nsw/addrtext/inet.h>
#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_parse.h>
#include <nsw/dnswire/ns_print.h>
#include <nsw/dnswire/symbols.h>
#include <nsw/resolver/resolv.h>
#include <nsw/support/internal/ascii.h>
#include <nsw/version.h>
#include "program_input.h"
#include "program_output.h"

namespace {

constexpr int kAnswered = 0;
constexpr int kNoAnswer = 1;
constexpr int kUsage = 2;

// Everything the dump can show, with the section headings.
constexpr unsigned long kPrintAll =
    nsw::RES_PRF_HEADX | nsw::RES_PRF_HEAD2 | nsw::RES_PRF_HEAD1 |
    nsw::RES_PRF_QUES | nsw::RES_PRF_ANS | nsw::RES_PRF_AUTH | nsw::RES_PRF_ADD;

constexpr const char* kUsageLine =
    "usage: nswquery [@server] [-p port] [-t type] [-c class] [+tcp] "
    "[+norecurse] [+short] name\n";

// The server of "@text", an IPv4 or IPv6 address, on port 53.
std::optional<nsw::res_sockaddr_union> server_address(const char* text) {
  nsw::res_sockaddr_union server{};
  if (nsw::inet_pton(AF_INET, text, &server.sin.sin_addr) == 1) {
    server.sin.sin_family = AF_INET;
    server.sin.sin_port = htons(nsw::NS_DEFAULTPORT);
    return server;
  }
  server = {};
  if (nsw::inet_pton(AF_INET6, text, &server.sin6.sin6_addr) == 1) {
    server.sin6.sin6_family = AF_INET6;
    server.sin6.sin6_port = htons(nsw::NS_DEFAULTPORT);
    return server;
  }
  return std::nullopt;
}

struct request {
  std::optional<nsw::res_sockaddr_union> server;  // port 53 until -p
  std::optional<unsigned long> port;
  int type = nsw::ns_t_a;
  int rr_class = nsw::ns_c_in;
  bool tcp = false;
  bool recurse = true;
  bool brief = false;
  std::string name;
  bool name_given = false;
};

int usage_error(const std::string& why) {
  std::fprintf(stderr, "nswquery: %s\n%s", why.c_str(), kUsageLine);
  return kUsage;
}

using nsw::programs::decimal;
using nsw::programs::symbol;

// Reads the arguments into `r`; a usage status when they are wrong, -1
// when the program should go on.
int read_arguments(int argc, char** argv, request& r) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsageLine, stdout);
      return kAnswered;
    }
    if (arg == "--version") {
      std::printf("nswquery (nsw) %s\n", nsw::version());
      return kAnswered;
    }
    if (arg[0] == '@') {
      r.server = server_address(arg.c_str() + 1);
      if (!r.server) return usage_error("not an IPv4 or IPv6 address: " + arg);
    } else if (arg == "+tcp") {
      r.tcp = true;
    } else if (arg == "+norecurse") {
      r.recurse = false;
    } else if (arg == "+short") {
      r.brief = true;
    } else if (arg == "-p" || arg == "-t" || arg == "-c") {
      if (++i == argc) return usage_error(arg + " needs a value");
      const std::string value = argv[i];
      if (arg == "-p") {
        r.port = decimal(value, 65535);
        if (!r.port || *r.port == 0) return usage_error("bad port: " + value);
      } else if (arg == "-t") {
        const std::optional<int> type = symbol(nsw::p_type_syms, "TYPE", value);
        if (!type) return usage_error("unknown type: " + value);
        r.type = *type;
      } else {
        const std::optional<int> c = symbol(nsw::p_class_syms, "CLASS", value);
        if (!c) return usage_error("unknown class: " + value);
        r.rr_class = *c;
      }
    } else if (arg[0] == '-' || arg[0] == '+' || r.name_given) {
      return usage_error("unexpected argument: " + arg);
    } else {
      r.name = arg;
      r.name_given = true;
    }
  }
  if (!r.name_given) return usage_error("no name to ask for");
  return -1;
}

void configure(nsw::res_state& state, const request& r) {
  nsw::res_ninit(&state);
  if (r.server) {
    nsw::res_setservers(&state, &*r.server, 1);
  }
  if (r.port) {
    // Every server, of either family.
    nsw::res_sockaddr_union servers[nsw::MAXNS];
    const int count = nsw::res_getservers(&state, servers, nsw::MAXNS);
    const auto port = htons(static_cast<std::uint16_t>(*r.port));
    for (int i = 0; i < count; ++i) {
      if (servers[i].sa.sa_family == AF_INET6) {
        servers[i].sin6.sin6_port = port;
      } else {
        servers[i].sin.sin_port = port;
      }
    }
    nsw::res_setservers(&state, servers, count);
  }
  if (r.tcp) state.options |= nsw::RES_USEVC;
  if (!r.recurse) state.options &= ~nsw::RES_RECURSE;
  // A server that refuses or fails is then shown, not passed over.
  state.print_flags = kPrintAll;
}

// The data of each answer record, one a line.
void print_data(const unsigned char* answer, int length) {
  nsw::ns_msg handle;
  if (nsw::ns_initparse(answer, length, &handle) != 0) {
    std::printf(";; ns_initparse: %s\n", std::strerror(errno));
    return;
  }
  std::vector<char> text(4096);
  nsw::ns_record rr;
  for (int i = 0; nsw::ns_parserr(&handle, nsw::ns_s_an, i, &rr) == 0;) {
    const int n =
        nsw::ns_sprintrdata(answer, static_cast<std::size_t>(length), rr.name,
                            static_cast<nsw::ns_type>(rr.type), rr.rdata,
                            rr.rdlength, nullptr, text.data(), text.size());
    // Data text takes at most four characters a byte: the buffer grows a
    // few times at most.
    if (n < 0 && text.size() < (std::size_t{1} << 20)) {
      text.resize(text.size() * 2);
      continue;
    }
    if (n < 0) break;
    std::printf("%s\n", text.data());
    ++i;
  }
}

int ask(const request& r) {
  nsw::res_state state{};
  configure(state, r);
  unsigned char query[nsw::NS_PACKETSZ];
  const int query_length =
      nsw::res_nmkquery(&state, nsw::ns_o_query, r.name.c_str(), r.rr_class,
                        r.type, nullptr, 0, nullptr, query, sizeof query);
  if (query_length < 0) {
    nsw::res_nclose(&state);
    return usage_error("not a name that can be asked for: " + r.name);
  }
  std::vector<unsigned char> answer(65535);
  int length = nsw::res_nsend(&state, query, query_length, answer.data(),
                              static_cast<int>(answer.size()));
  const int error = errno;
  nsw::res_nclose(&state);
  if (length < 0) {
    std::fprintf(stderr, "nswquery: no server answered: %s\n",
                 std::strerror(error));
    return kNoAnswer;
  }
  length = std::min(length, static_cast<int>(answer.size()));
  if (r.brief) {
    print_data(answer.data(), length);
  } else {
    nsw::res_pquery(&state, answer.data(), length, stdout);
  }
  const unsigned rcode = nsw::dns_header::rcode(answer.data());
  return rcode == nsw::ns_r_noerror || rcode == nsw::ns_r_nxdomain ? kAnswered
                                                                   : kNoAnswer;
}

}  // namespace

int main(int argc, char** argv) {
  nsw::programs::keep_running_when_reader_leaves();
  request r;
  const int status = read_arguments(argc, argv, r);
  if (status >= 0) return nsw::programs::finish_output(status);
  return nsw::programs::finish_output(ask(r));
}
