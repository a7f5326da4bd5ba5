/* Resolves a name through nsw's getaddrinfo from a C99 program, with the
 * rules of irs.conf under ETC (or the default rules), and prints each
 * address once.
 *
 *   lookup_addresses NAME
 *   lookup_addresses --version */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <string.h>

#include <nsw/nsw.h>

/* The address of a record as text, "" for a family other than IPv4/IPv6. */
static const char* address_text(const struct addrinfo* record, char* text,
                                size_t size) {
  const void* address = NULL;
  if (record->ai_family == AF_INET) {
    address =
        &((const struct sockaddr_in*)(const void*)record->ai_addr)->sin_addr;
  } else if (record->ai_family == AF_INET6) {
    address =
        &((const struct sockaddr_in6*)(const void*)record->ai_addr)->sin6_addr;
  }
  if (address == NULL ||
      nsw_inet_ntop(record->ai_family, address, text, size) == NULL) {
    text[0] = '\0';
  }
  return text;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: lookup_addresses NAME\n");
    return 2;
  }
  if (strcmp(argv[1], "--version") == 0) {
    printf("nsw %s (headers %s)\n", nsw_version(), NSW_VERSION_STRING);
    return nsw_version_number() == NSW_VERSION_NUMBER ? 0 : 1;
  }
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_socktype = SOCK_STREAM; /* one record per address */
  struct addrinfo* list = NULL;
  const int code = nsw_getaddrinfo(argv[1], NULL, &hints, &list);
  if (code != 0) {
    fprintf(stderr, "%s: %s\n", argv[1], nsw_gai_strerror(code));
    return 1;
  }
  for (const struct addrinfo* record = list; record != NULL;
       record = record->ai_next) {
    char text[64];
    printf("%s\n", address_text(record, text, sizeof text));
  }
  nsw_freeaddrinfo(list);
  return 0;
}
