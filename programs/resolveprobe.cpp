// Calls getaddrinfo once with the host, service and hints given as options
// and prints the hints and every record it returns, byte by byte.
//
//   -h host  -s service  -p AI_PASSIVE  -c AI_CANONNAME  -n AI_NUMERICHOST
//   -4 / -6 family  -t / -u protocol  -S -D -R -M -P socket type
//   -l (AF_LOCAL, not supported)
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include <nsw/addrinfo/addrinfo.h>
#include "program_output.h"

namespace {

void print_usage() {
  static const char* const kPieces[] = {
      "usage:",
      "\t-h <hostname>\n",
      "\t-s <service>\n",
      "\t-p AI_PASSIVE\n",
      "\t-c AI_CANONNAME\n",
      "\t-n AI_NUMERICHOST\n",
      "\t-4 AF_INET4\n",
      "\t-6 AF_INET6\n",
      "\t-l AF_LOCAL\n",
      "\t-u IPPROTO_UDP\n",
      "\t-t IPPROTO_TCP\n",
      "\t-S SOCK_STREAM\n",
      "\t-D SOCK_DGRAM\n",
      "\t-R SOCK_RAW\n",
      "\t-M SOCK_RDM\n",
      "\t-P SOCK_SEQPACKET\n",
  };
  for (const char* piece : kPieces) {
    std::fputs(piece, stdout);
  }
}

// " AI_PASSIVE", " AI_CANONNAME", " AI_NUMERICHOST", then the value of
// every other set bit.
void print_flags(int flags) {
  static const char* const kNames[] = {" AI_PASSIVE", " AI_CANONNAME",
                                       " AI_NUMERICHOST"};
  std::fputs("flags:", stdout);
  const auto bits = static_cast<unsigned>(flags);
  for (unsigned bit = 0; bit < 32; ++bit) {
    const unsigned value = 1u << bit;
    if ((bits & value) == 0) {
      continue;
    }
    if (bit < 3) {
      std::fputs(kNames[bit], stdout);
    } else {
      std::printf(" 0x%08x", value);
    }
  }
  std::fputs("\n", stdout);
}

// The socket address in hexadecimal, in decimal and as characters.
void print_address_bytes(const addrinfo& record) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(record.ai_addr);
  const socklen_t length = bytes != nullptr ? record.ai_addrlen : 0;
  std::fputs("0x", stdout);
  for (socklen_t i = 0; i < length; ++i) {
    std::printf("%02x", static_cast<unsigned>(bytes[i]));
  }
  std::fputs("\n", stdout);
  for (socklen_t i = 0; i < length; ++i) {
    std::printf(i == 0 ? "%u" : ".%u", static_cast<unsigned>(bytes[i]));
  }
  std::fputs("\n", stdout);
  for (socklen_t i = 0; i < length; ++i) {
    const bool printable = bytes[i] >= 0x20 && bytes[i] < 0x7f;
    std::putchar(printable ? bytes[i] : '.');
  }
  std::fputs("\n", stdout);
}

void print_record(const addrinfo& record, bool hints) {
  print_flags(record.ai_flags);
  std::printf("family: %d, socktype: %d, protocol: %d\n", record.ai_family,
              record.ai_socktype, record.ai_protocol);
  if (hints) {
    return;
  }
  if (record.ai_canonname != nullptr) {
    std::printf("canonname: \"%s\"\n", record.ai_canonname);
  } else {
    std::fputs("canonname: --none--\n", stdout);
  }
  std::printf("addrlen: %d\n", static_cast<int>(record.ai_addrlen));
  print_address_bytes(record);
}

// The hints (their one record) or every record of an answer.
void print_ai(const addrinfo* list, bool hints) {
  const char* label = hints ? "Hints" : "Answer";
  if (list == nullptr) {
    std::printf("No %s\n", label);
    return;
  }
  std::printf("%s:\n", label);
  for (; list != nullptr; list = list->ai_next) {
    print_record(*list, hints);
    if (hints) {
      break;
    }
  }
}

struct options {
  const char* host = nullptr;
  const char* service = nullptr;
  addrinfo hints{};
};

int socktype_of(int letter) {
  switch (letter) {
    case 'S':
      return SOCK_STREAM;
    case 'D':
      return SOCK_DGRAM;
    case 'R':
      return SOCK_RAW;
    case 'M':
      return SOCK_RDM;
    default:
      return SOCK_SEQPACKET;
  }
}

// Applies one option; false for one that is not known (or lacks its
// argument).
bool apply_option(int letter, options& opts) {
  switch (letter) {
    case 'h':
      opts.host = optarg;
      return true;
    case 's':
      opts.service = optarg;
      return true;
    case 'p':
      opts.hints.ai_flags |= AI_PASSIVE;
      return true;
    case 'c':
      opts.hints.ai_flags |= AI_CANONNAME;
      return true;
    case 'n':
      opts.hints.ai_flags |= AI_NUMERICHOST;
      return true;
    case '4':
      opts.hints.ai_family = AF_INET;
      return true;
    case '6':
      opts.hints.ai_family = AF_INET6;
      return true;
    case 'l':
      std::fputs("AF_LOCAL not supported\n", stdout);
      return true;
    case 't':
      opts.hints.ai_protocol = IPPROTO_TCP;
      return true;
    case 'u':
      opts.hints.ai_protocol = IPPROTO_UDP;
      return true;
    case 'S':
    case 'D':
    case 'R':
    case 'M':
    case 'P':
      opts.hints.ai_socktype = socktype_of(letter);
      return true;
    default:
      return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  nsw::programs::keep_running_when_reader_leaves();
  // "+": options in the order given, stopping at the first word that is
  // not one. Every line goes to standard output, so getopt stays quiet.
  opterr = 0;
  options opts;
  int letter = 0;
  while ((letter = getopt(argc, argv, "+h:s:pcn46ltuSDRMP")) != -1) {
    if (!apply_option(letter, opts)) {
      print_usage();
      return nsw::programs::finish_output(1);
    }
  }
  addrinfo* result = nullptr;
  const int error =
      nsw::getaddrinfo(opts.host, opts.service, &opts.hints, &result);
  if (error != 0) {
    std::printf("%s\n", nsw::gai_strerror(error));
    return nsw::programs::finish_output(0);
  }
  print_ai(&opts.hints, true);
  print_ai(result, false);
  nsw::freeaddrinfo(result);
  return nsw::programs::finish_output(0);
}
