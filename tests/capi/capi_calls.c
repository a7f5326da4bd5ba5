/* Every family of <nsw/nsw.h> called from C99 against sample/etc, whose
 * resolver asks knotd serving sample/zones (the test that runs this program
 * sets that up). Each failed check prints its line on standard error; the
 * exit status is 1 when any failed. */
#define _POSIX_C_SOURCE 200809L

#include <arpa/inet.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <nsw/nsw.h>

/* Shared by every check; main turns a nonzero count into exit status 1. */
static int failures;

/* A failed check does not end the program, so one run can report several failures. The condition
   is handed back so that a caller can write if (CHECK(host != NULL)) and skip the block that would
   dereference a null pointer. */
static int check(int ok, const char* what, int line) {
  if (!ok) {
    fprintf(stderr, "capi_calls.c:%d: %s\n", line, what);
    ++failures;
  }
  return ok;
}
/* Being a macro, it captures the text of the condition and the line of the call itself. Comparing
   with 0 here lets pointers and plain integers serve as conditions too. */
#define CHECK(condition) check((condition) != 0, #condition, __LINE__)

/* A null text counts as a mismatch, so fields and results from the library can be passed in
   without a separate test. */
static int same_text(const char* text, const char* expected) {
  return text != NULL && strcmp(text, expected) == 0;
}

/* The text of the `index`th address of a host entry, "" when there is
 * none. */
static const char* host_address(const struct hostent* host, int index,
                                char* text, size_t size) {
  /* Set before the walk, so the early return for a short list leaves an empty string rather than
     stale text from an earlier call. */
  text[0] = '\0';
  /* The list ends at a null pointer and has no count, so it is walked from the start instead of
     being indexed directly. With one address and index 1, the walk stops at slot 1 and nothing
     beyond the terminator is read. */
  for (int i = 0; i <= index; ++i) {
    if (host->h_addr_list[i] == NULL) return text;
  }
  nsw_inet_ntop(host->h_addrtype, host->h_addr_list[index], text, size);
  return text;
}

static void version(void) {
  /* The macros come from the header this program was compiled with and the functions from the
     library, so a mismatched pair fails here. */
  CHECK(same_text(nsw_version(), NSW_VERSION_STRING));
  CHECK(nsw_version_number() == NSW_VERSION_NUMBER);
}

static void hosts(void) {
  char text[INET6_ADDRSTRLEN];
  /* Only the hosts file knows it: the DNS is asked first and has nothing. */
  struct hostent* host = nsw_gethostbyname("gateway");
  if (CHECK(host != NULL)) {
    CHECK(same_text(host->h_name, "gateway.office.example"));
    CHECK(same_text(host->h_aliases[0], "gateway"));
    CHECK(same_text(host_address(host, 0, text, sizeof text), "192.0.2.10"));
  }
  /* Only the DNS knows it. */
  host = nsw_gethostbyname("intranet");
  if (CHECK(host != NULL)) {
    CHECK(same_text(host->h_name, "intranet.office.example"));
    CHECK(host->h_addrtype == AF_INET && host->h_length == 4);
    /* Exactly two addresses are expected. The && order matters: slot 2 is read only once slots 0
       and 1 are known to be filled. */
    CHECK(host->h_addr_list[0] != NULL && host->h_addr_list[1] != NULL &&
          host->h_addr_list[2] == NULL);
  }
  host = nsw_gethostbyname2("intranet.office.example", AF_INET6);
  if (CHECK(host != NULL)) {
    CHECK(
        same_text(host_address(host, 0, text, sizeof text), "2001:db8:10::40"));
  }
  /* The address goes in as raw bytes in network order, not as text. */
  const unsigned char build[4] = {192, 0, 2, 50};
  host = nsw_gethostbyaddr(build, 4, AF_INET);
  if (CHECK(host != NULL)) {
    CHECK(same_text(host->h_name, "build.office.example"));
  }
  CHECK(nsw_gethostbyname("absent.office.example") == NULL);
  /* This reads the outcome of the lookup just above, so no other lookup may be placed between the
     two. */
  CHECK(nsw_h_errno() == NSW_HOST_NOT_FOUND);

  nsw_sethostent(0);
  host = nsw_gethostent();
  if (CHECK(host != NULL)) {
    CHECK(same_text(host->h_name, "localhost"));
  }
  /* Starts at 1 because the localhost entry has already been taken. The limit of 100 ends the loop
     even if the enumeration never does, and the check after it then fails. */
  int entries = 1;
  while (entries < 100 && nsw_gethostent() != NULL) ++entries;
  CHECK(entries > 1 && entries < 100);
  nsw_endhostent();
}

static void outcome_and_reload(void) {
  CHECK(same_text(nsw_hstrerror(NSW_HOST_NOT_FOUND), "Unknown host"));
  CHECK(nsw_reload() == 0);
  /* The same name that hosts() looked up must still resolve once the configuration has been
     reloaded. */
  struct hostent* host = nsw_gethostbyname("gateway");
  CHECK(host != NULL && same_text(host->h_name, "gateway.office.example"));
}

/* Unlike the entries in hosts(), those returned here belong to the caller and are released with
   nsw_freehostent. The error arrives through the pointer argument instead of nsw_h_errno(). */
static void ipnodes(void) {
  char text[INET6_ADDRSTRLEN];
  int error = 0;
  struct hostent* host =
      nsw_getipnodebyname("gateway", AF_INET6, AI_V4MAPPED, &error);
  if (CHECK(host != NULL)) {
    CHECK(host->h_length == 16);
    CHECK(same_text(host_address(host, 0, text, sizeof text),
                    "::ffff:192.0.2.10"));
    nsw_freehostent(host);
  }
  const unsigned char gateway[4] = {192, 0, 2, 10};
  host = nsw_getipnodebyaddr(gateway, sizeof gateway, AF_INET, &error);
  if (CHECK(host != NULL)) {
    CHECK(same_text(host->h_name, "gateway.office.example"));
    nsw_freehostent(host);
  }
  CHECK(nsw_getipnodebyname("absent.office.example", AF_INET, 0, &error) ==
        NULL);
  CHECK(error == NSW_HOST_NOT_FOUND);
}

static void networks(void) {
  struct netent* network = nsw_getnetbyname("office");
  if (CHECK(network != NULL)) {
    /* Network numbers are in host byte order without the trailing zero octet: 192.0.2 is 192 << 16
       | 0 << 8 | 2, or 12582914. */
    CHECK(network->n_net == (192u << 16 | 2u));
    CHECK(network->n_addrtype == AF_INET);
  }
  network = nsw_getnetbyaddr(10, AF_INET);
  CHECK(network != NULL && same_text(network->n_name, "private-a"));
  /* A numeric name is answered without asking any source. */
  network = nsw_getnetbyname("10.1");
  /* Two parts make a two-octet number: 10 << 8 | 1 is 0xa01. */
  CHECK(network != NULL && network->n_net == 0xa01);
  nsw_setnetent(0);
  network = nsw_getnetent();
  CHECK(network != NULL && same_text(network->n_name, "loopback"));
  nsw_endnetent();
}

static void protocols(void) {
  struct protoent* protocol = nsw_getprotobyname("tcp");
  CHECK(protocol != NULL && protocol->p_proto == 6);
  protocol = nsw_getprotobynumber(17);
  CHECK(protocol != NULL && same_text(protocol->p_name, "udp"));
  CHECK(nsw_getprotobyname("absent") == NULL);
  nsw_setprotoent(0);
  protocol = nsw_getprotoent();
  CHECK(protocol != NULL && same_text(protocol->p_name, "ip"));
  nsw_endprotoent();
}

static void services(void) {
  struct servent* service = nsw_getservbyname("domain", "udp");
  if (CHECK(service != NULL)) {
    /* s_port is in network byte order, so the expected number goes through htons; the port
       argument of nsw_getservbyport needs the same. */
    CHECK(service->s_port == htons(53));
    CHECK(same_text(service->s_proto, "udp"));
  }
  service = nsw_getservbyport(htons(80), "tcp");
  CHECK(service != NULL && same_text(service->s_name, "http"));
  /* A null protocol matches any protocol, so the name must be missing altogether. */
  CHECK(nsw_getservbyname("absent", NULL) == NULL);
  nsw_setservent(0);
  service = nsw_getservent();
  CHECK(service != NULL && same_text(service->s_name, "ftp-data"));
  nsw_endservent();
}

static void netgroups(void) {
  const char* host = NULL;
  /* Starts as a non-null string so that the later user == NULL check proves the call stored a null
     for the empty field. The other two start as null because text is expected in them. */
  const char* user = "unset";
  const char* domain = NULL;
  nsw_setnetgrent("printers");
  /* 1 means a triple was delivered and 0 that the group is exhausted; the second call therefore
     shows that this group has a single triple. */
  CHECK(nsw_getnetgrent(&host, &user, &domain) == 1);
  CHECK(same_text(host, "print") && user == NULL &&
        same_text(domain, "office"));
  CHECK(nsw_getnetgrent(&host, &user, &domain) == 0);
  nsw_endnetgrent();
  CHECK(nsw_innetgr("trusted", "gateway", "alice", "office") != 0);
  /* Null arguments match anything, so the answer depends on the host alone: the group lists print,
     not gateway. */
  CHECK(nsw_innetgr("printers", "gateway", NULL, NULL) == 0);
}

static void socket_addresses(void) {
  struct addrinfo hints;
  /* Fields of the hints that are not set below have to be zero, or getaddrinfo would act on stray
     flags. */
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* list = NULL;
  if (CHECK(nsw_getaddrinfo("build", "http", &hints, &list) == 0)) {
    const struct sockaddr_in* address =
        (const struct sockaddr_in*)(const void*)list->ai_addr;
    CHECK(list->ai_family == AF_INET && list->ai_socktype == SOCK_STREAM);
    CHECK(address->sin_port == htons(80));
    CHECK(address->sin_addr.s_addr == htonl(0xc0000232));
    /* The socket type in the hints matters here: without it, one address may be listed once for
       each type. */
    CHECK(list->ai_next == NULL);
    nsw_freeaddrinfo(list);
  }
  /* The old pointer dangles after the free; clearing it gives the list == NULL check below a
     meaning. */
  list = NULL;
  CHECK(nsw_getaddrinfo("absent.office.example", "http", &hints, &list) != 0);
  CHECK(list == NULL);
  /* The host is one that resolves, so the service name alone can be the cause of the failure. */
  CHECK(nsw_getaddrinfo("build", "no-such-service", &hints, &list) ==
        EAI_SERVICE);
  struct sockaddr_in build;
  memset(&build, 0, sizeof build);
  build.sin_family = AF_INET;
  build.sin_port = htons(80);
  build.sin_addr.s_addr = htonl(0xc0000232);
  char host[256];
  char service[32];
  CHECK(nsw_getnameinfo((const struct sockaddr*)(const void*)&build,
                        sizeof build, host, sizeof host, service,
                        sizeof service, 0) == 0);
  CHECK(same_text(host, "build.office.example") && same_text(service, "http"));
  /* The same address as before, but the numeric flags ask for digits in place of both names. */
  CHECK(nsw_getnameinfo((const struct sockaddr*)(const void*)&build,
                        sizeof build, host, sizeof host, service,
                        sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0);
  CHECK(same_text(host, "192.0.2.50") && same_text(service, "80"));
  CHECK(same_text(nsw_gai_strerror(0), "no error"));
  CHECK(nsw_gai_strerror(EAI_SERVICE)[0] != '\0');
}

/* Checks the answer of a query for build.office.example IN A. */
static void check_build_answer(const unsigned char* answer, int length) {
  nsw_ns_msg handle;
  if (!CHECK(nsw_ns_initparse(answer, length, &handle) == 0)) return;
  CHECK(nsw_ns_msg_id(&handle) == ((unsigned)answer[0] << 8 | answer[1]));
  /* Base and end must point into the caller's buffer, which means the handle holds no copy and the
     buffer has to outlive it. */
  CHECK(nsw_ns_msg_base(&handle) == answer);
  CHECK(nsw_ns_msg_end(&handle) == answer + length);
  CHECK(nsw_ns_msg_size(&handle) == length);
  CHECK(nsw_ns_msg_count(&handle, NSW_NS_S_QD) == 1);
  CHECK(nsw_ns_msg_count(&handle, NSW_NS_S_AN) == 1);
  /* There is no section 7; an invalid section counts as empty. */
  CHECK(nsw_ns_msg_count(&handle, 7) == 0);
  nsw_ns_rr rr;
  if (CHECK(nsw_ns_parserr(&handle, NSW_NS_S_AN, 0, &rr) == 0)) {
    static const unsigned char address[4] = {192, 0, 2, 50};
    CHECK(same_text(nsw_ns_rr_name(&rr), "build.office.example"));
    CHECK(nsw_ns_rr_type(&rr) == 1 && nsw_ns_rr_class(&rr) == 1);
    CHECK(nsw_ns_rr_ttl(&rr) == 3600);
    CHECK(nsw_ns_rr_rdlen(&rr) == 4);
    CHECK(memcmp(nsw_ns_rr_rdata(&rr), address, 4) == 0);
  }
  /* Cleared first so that ENODEV can only come from the call below, which asks for the record one
     past the last. */
  errno = 0;
  CHECK(nsw_ns_parserr(&handle, NSW_NS_S_AN, 1, &rr) == -1 && errno == ENODEV);
  /* The question's name starts right after the 12-byte header. */
  char name[NSW_NS_MAXDNAME];
  /* The result is the number of bytes the name takes in the message: 6 for build, 7 for office, 8
     for example and 1 for the root, 22 in all. */
  CHECK(nsw_ns_name_uncompress(answer, answer + length, answer + 12, name,
                               sizeof name) == 22);
  CHECK(same_text(name, "build.office.example"));
}

/* Runs the calls that take an explicit state first, then their counterparts on the default state.
   The state must be initialized before its first query and closed before it is freed. */
static void resolver(void) {
  unsigned char answer[512];
  nsw_res_state* state = nsw_res_state_new();
  if (!CHECK(state != NULL)) return;
  CHECK(nsw_res_ninit(state) == 0);
  int length = nsw_res_nquery(state, "build.office.example", 1, 1, answer,
                              sizeof answer);
  /* The length must exceed a bare 12-byte header, which also rules out the negative result of a
     failed query. */
  if (CHECK(length > 12)) check_build_answer(answer, length);
  /* The search list completes the short name. */
  length = nsw_res_nsearch(state, "build", 1, 1, answer, sizeof answer);
  if (CHECK(length > 12)) check_build_answer(answer, length);
  CHECK(nsw_res_nquery(state, "absent.office.example", 1, 1, answer,
                       sizeof answer) < 0);
  CHECK(nsw_h_errno() == NSW_HOST_NOT_FOUND);

  unsigned char query[512];
  /* Only builds the message; nsw_res_nsend below sends it, and the answer must pass the same
     checks as that of nsw_res_nquery. */
  const int query_length =
      nsw_res_nmkquery(state, 0, "build.office.example", 1, 1, NULL, 0, NULL,
                       query, sizeof query);
  if (CHECK(query_length > 12)) {
    length = nsw_res_nsend(state, query, query_length, answer, sizeof answer);
    if (CHECK(length > 12)) check_build_answer(answer, length);
  }
  errno = 0;
  CHECK(nsw_res_nmkquery(state, 0, NULL, 1, 1, NULL, 0, NULL, query,
                         sizeof query) == -1 &&
        errno == EINVAL);
  nsw_res_nclose(state);
  nsw_res_state_free(state);
  nsw_res_state_free(NULL);
  CHECK(nsw_res_init() == 0);

  /* The same on the default state. */
  length = nsw_res_query("build.office.example", 1, 1, answer, sizeof answer);
  if (CHECK(length > 12)) check_build_answer(answer, length);
  length = nsw_res_search("build", 1, 1, answer, sizeof answer);
  if (CHECK(length > 12)) check_build_answer(answer, length);
  /* Joins the two parts into build.office.example without relying on the search list. */
  length = nsw_res_querydomain("build", "office.example", 1, 1, answer,
                               sizeof answer);
  if (CHECK(length > 12)) check_build_answer(answer, length);
  CHECK(nsw_res_query("absent.office.example", 1, 1, answer, sizeof answer) <
        0);
  CHECK(nsw_h_errno() == NSW_HOST_NOT_FOUND);
  const int classic_length = nsw_res_mkquery(
      0, "build.office.example", 1, 1, NULL, 0, NULL, query, sizeof query);
  if (CHECK(classic_length > 12)) {
    length = nsw_res_send(query, classic_length, answer, sizeof answer);
    if (CHECK(length > 12)) check_build_answer(answer, length);
  }
}

static void address_text(void) {
  unsigned char bytes[16];
  char text[64];
  CHECK(nsw_inet_pton(AF_INET6, "2001:db8::1", bytes) == 1);
  CHECK(same_text(nsw_inet_ntop(AF_INET6, bytes, text, sizeof text),
                  "2001:db8::1"));
  /* Four parts are required here, and malformed text gives 0, not -1. */
  CHECK(nsw_inet_pton(AF_INET, "1.2.3", bytes) == 0);
  errno = 0;
  CHECK(nsw_inet_ntop(AF_INET, bytes, text, 4) == NULL && errno == ENOSPC);

  struct in_addr address;
  /* The looser classic syntax: a part may be hexadecimal, and the last part fills the remaining
     bytes, so 0x7f.1 is 127.0.0.1. */
  CHECK(nsw_inet_aton("0x7f.1", &address) == 1);
  CHECK(address.s_addr == htonl(0x7f000001));
  CHECK(nsw_inet_addr("10.0.0.1") == htonl(0x0a000001));
  CHECK(nsw_inet_addr("10.0.0.256") == INADDR_NONE);
  CHECK(same_text(nsw_inet_ntoa(address), "127.0.0.1"));
  CHECK(nsw_inet_network("10.1") == 0xa01);

  CHECK(nsw_inet_net_pton(AF_INET, "10.1/16", bytes, 4) == 16);
  CHECK(same_text(nsw_inet_net_ntop(AF_INET, bytes, 16, text, sizeof text),
                  "10.1/16"));
  int bits = 0;
  /* The result is only a status; the prefix length comes back through bits. Printing at 23 bits
     needs three octets, hence 10.5.4. */
  CHECK(nsw_inet_cidr_pton(AF_INET, "10.5.4/23", bytes, &bits) == 0);
  CHECK(bits == 23);
  CHECK(same_text(nsw_inet_cidr_ntop(AF_INET, bytes, bits, text, sizeof text),
                  "10.5.4/23"));
  /* The dot merely separates: the bytes are 47, 00 and 05, so the length is 3. */
  CHECK(nsw_inet_nsap_addr("0x47.0005", bytes, sizeof bytes) == 3);
  CHECK(same_text(nsw_inet_nsap_ntoa(3, bytes, text), "47.0005"));
}

int main(void) {
  version();
  hosts();
  outcome_and_reload();
  ipnodes();
  networks();
  protocols();
  services();
  netgroups();
  socket_addresses();
  resolver();
  address_text();
  if (failures != 0) {
    fprintf(stderr, "%d checks failed\n", failures);
    return 1;
  }
  /* capi_test.cpp compares standard output with exactly this text and expects standard error to be
     empty, so any further output makes that test fail. */
  printf("all checks passed\n");
  return 0;
}
