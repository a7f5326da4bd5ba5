// A name asked for both address families, one lookup after the other (as
// getaddrinfo and getipnodebyname do): while a both_families scope lives,
// the DNS host source asks for the A and AAAA records together at the
// first of the two lookups and keeps the other family's answer for the
// second, so the two lookups cost one round trip to the servers.
#pragma once

namespace nsw {

// One round of two lookups of one name, on the calling thread. Scopes may
// nest; the innermost is the thread's round while it lives.
class both_families {
 public:
  both_families() noexcept;
  ~both_families();
  both_families(const both_families&) = delete;
  both_families& operator=(const both_families&) = delete;

  // Says that the first lookup is over and the second comes next.
  void second() noexcept { second_ = true; }

  // The calling thread's round, or null when none is active.
  static const both_families* current() noexcept;
  // Different for every round a thread starts.
  unsigned id() const noexcept { return id_; }
  bool at_second() const noexcept { return second_; }

 private:
  const both_families* outer_;
  unsigned id_;
  bool second_ = false;
};

}  // namespace nsw
