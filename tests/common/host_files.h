// What the host's own files under the build's fixed directory (/etc) say,
// read plainly, for the tests that check that the library reads them when
// ETC is not set.
#pragma once

#include <string>
#include <vector>

namespace nsw::test {

// The directory the library reads without ETC (NSW_SECURE_ETC).
std::string fixed_etc();

// The words of each line of the fixed directory's `file`, comments left
// out; none when it cannot be read.
std::vector<std::vector<std::string>> host_file_lines(const char* file);

// The first IPv4 address the host's hosts file gives `name`; empty if none.
std::string host_hosts_address(const std::string& name);

// The first server of the host's resolv.conf, if it is an IPv4 one; empty
// if not.
std::string host_resolv_conf_server();

}  // namespace nsw::test
