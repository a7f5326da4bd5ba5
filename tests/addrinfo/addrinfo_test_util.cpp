/*
 * Runs nsw::getaddrinfo and turns what it returns into plain strings, so a test can compare a
 * whole record list with one equality. The overload taking separate values packs them into a hints
 * record and passes it to the one that makes the call, describes the records in list order and
 * frees the list. The allocation check repeats that path with the allocation hook set to fail one
 * allocation later each time, and compares the outcome with a run made beforehand.
 */
#include "tests/addrinfo/addrinfo_test_util.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <nsw/addrinfo/addrinfo.h>
#include <nsw/addrinfo/detail/alloc_hook.h>
#include <nsw/addrtext/inet.h>

namespace nsw::test {
namespace {

// The port goes out through the reference because describe places it after the address. The EXPECT
// checks record a mismatch but do not stop the function.
std::string address_text(const addrinfo& record, unsigned& port) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (record.ai_family == AF_INET) {
    const auto* sin = reinterpret_cast<const sockaddr_in*>(record.ai_addr);
    EXPECT_EQ(record.ai_addrlen, sizeof(sockaddr_in));
    EXPECT_EQ(sin->sin_family, AF_INET);
    port = ntohs(sin->sin_port);
    nsw::inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text);
    return std::string("inet ") + text;
  }
  const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(record.ai_addr);
  EXPECT_EQ(record.ai_addrlen, sizeof(sockaddr_in6));
  EXPECT_EQ(sin6->sin6_family, AF_INET6);
  EXPECT_EQ(sin6->sin6_flowinfo, 0u);
  EXPECT_EQ(sin6->sin6_scope_id, 0u);
  port = ntohs(sin6->sin6_port);
  nsw::inet_ntop(AF_INET6, &sin6->sin6_addr, text, sizeof text);
  return std::string("inet6 ") + text;
}

}  // namespace

std::string describe(const addrinfo& record) {
  // address_text treats whatever is not AF_INET as IPv6 and reads through ai_addr, so a null
  // address or another family has to be answered here.
  if (record.ai_addr == nullptr ||
      (record.ai_family != AF_INET && record.ai_family != AF_INET6)) {
    return "family " + std::to_string(record.ai_family) + " without address";
  }
  unsigned port = 0;
  std::string text = address_text(record, port);
  text += " port " + std::to_string(port) + " sock " +
          std::to_string(record.ai_socktype) + " proto " +
          std::to_string(record.ai_protocol);
  if (record.ai_flags != 0) {
    text += " flags " + std::to_string(record.ai_flags);
  }
  if (record.ai_canonname != nullptr) {
    text += std::string(" canon ") + record.ai_canonname;
  }
  return text;
}

Outcome resolve(const char* host, const char* service, const addrinfo* hints) {
  addrinfo sentinel{};
  // Starting at the sentinel rather than null makes a write on failure visible, even a write of
  // null.
  addrinfo* list = &sentinel;
  Outcome outcome;
  outcome.code = nsw::getaddrinfo(host, service, hints, &list);
  if (outcome.code != 0) {
    EXPECT_EQ(list, &sentinel) << "a failure changed the result";
    return outcome;
  }
  EXPECT_NE(list, nullptr);
  for (const addrinfo* record = list; record != nullptr;
       record = record->ai_next) {
    // Each record is copied into a string before the list is freed, so the Outcome owns all it
    // holds.
    outcome.records.push_back(describe(*record));
  }
  nsw::freeaddrinfo(list);
  return outcome;
}

Outcome resolve(const char* host, const char* service, int flags, int family,
                int socktype, int protocol) {
  addrinfo hints{};
  hints.ai_flags = flags;
  hints.ai_family = family;
  hints.ai_socktype = socktype;
  hints.ai_protocol = protocol;
  return resolve(host, service, &hints);
}

void expect_each_allocation_failure_clean(const char* host, const char* service,
                                          int flags, int family, int socktype) {
  const std::string what = host != nullptr ? host : "(null)";
  const Outcome expected = resolve(host, service, flags, family, socktype);
  ASSERT_EQ(expected.code, 0) << what;
  unsigned n = 1;
  for (;; ++n) {
    nsw::addrinfo_fail_allocation(n);
    const Outcome outcome = resolve(host, service, flags, family, socktype);
    // The count is read before the hook is set again, so that it belongs to this call.
    const unsigned made = nsw::addrinfo_allocations();
    nsw::addrinfo_fail_allocation(0);
    // The first n past the last allocation ends the loop. One record without a canonical name
    // takes two blocks: n of 1 and 2 give EAI_MEMORY, n of 3 succeeds with two allocations made.
    if (outcome.code != EAI_MEMORY) {
      EXPECT_EQ(outcome.code, 0) << what << " failing allocation " << n;
      EXPECT_EQ(outcome.records, expected.records) << what;
      EXPECT_EQ(made, n - 1) << what;
      break;
    }
    EXPECT_EQ(made, n) << what << ": the call went on after a failure";
    EXPECT_EQ(nsw::addrinfo_blocks_held(), 0)
        << what << " failing allocation " << n;
  }
  const unsigned per_record = (flags & AI_CANONNAME) != 0 ? 3 : 2;
  EXPECT_EQ(n - 1, per_record * expected.records.size()) << what;
}

}  // namespace nsw::test
