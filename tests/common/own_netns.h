// Running part of a test in a child process with a network namespace of
// its own: for the interface probe, whose answer depends on the
// interfaces, and for every lookup made without ETC, which reads the
// host's own configuration and must not reach the name servers it names.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace nsw::test {

// Runs `body` in a forked child whose network namespace is new (loopback
// down and without addresses: no address outside it can be reached) and
// returns the text it gave back; nullopt when no namespace can be made.
// Without the right to make one, the child makes it inside a new user
// namespace (where its user is then unmapped, "nobody").
std::optional<std::string> in_network_namespace_of_its_own(
    const std::function<std::string()>& body);

// Sets or clears IFF_UP of loopback in the caller's namespace; false when
// that cannot be done.
bool set_loopback_up(bool up);

}  // namespace nsw::test
