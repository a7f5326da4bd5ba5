// Sends one DNS query through the resolver configured under ETC and prints
// the addresses of the answer.
//
//   send_query NAME
#include <sys/socket.h>

#include <cstdio>

#include <nsw/addrtext/inet.h>
#include <nsw/dnswire/ns_parse.h>
#include <nsw/resolver/resolv.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: send_query NAME\n");
    return 2;
  }
  nsw::res_state state{};
  if (nsw::res_ninit(&state) < 0) {
    std::perror("res_ninit");
    return 1;
  }
  unsigned char answer[nsw::NS_PACKETSZ];
  int length = nsw::res_nquery(&state, argv[1], nsw::ns_c_in, nsw::ns_t_a,
                               answer, sizeof answer);
  nsw::ns_msg message;
  // The length is tested first, so a failed query's negative value never reaches the parser, and
  // message is read only after a successful parse.
  if (length < 0 || nsw::ns_initparse(answer, length, &message) < 0) {
    std::fprintf(stderr, "%s: no answer (h_errno %d)\n", argv[1],
                 state.last_h_errno);
    // Once res_ninit has succeeded, both ways out close the state.
    nsw::res_nclose(&state);
    return 1;
  }
  for (unsigned i = 0; i < nsw::ns_msg_count(message, nsw::ns_s_an); ++i) {
    nsw::ns_record record;
    // Records that fail to parse or have another type, such as a CNAME, are skipped; the length
    // test matters because inet_ntop reads four bytes for AF_INET.
    if (nsw::ns_parserr(&message, nsw::ns_s_an, static_cast<int>(i), &record) <
            0 ||
        record.type != nsw::ns_t_a || record.rdlength != 4)
      continue;
    char text[16];
    if (nsw::inet_ntop(AF_INET, record.rdata, text, sizeof text) != nullptr)
      std::printf("%s %s\n", record.name, text);
  }
  nsw::res_nclose(&state);
  return 0;
}
