/*
 * Reads the host's files anew on every call, splitting each line into words. The two lookups at
 * the end scan those words and give the first match or an empty string.
 */
#include "tests/common/host_files.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "tests/common/test_util.h"

namespace nsw::test {

namespace {

// Dotted-quad IPv4 text, read plainly.
bool is_ipv4(const std::string& text) {
  unsigned parts[4];
  char rest = 0;
  return std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1],
                     &parts[2], &parts[3], &rest) == 4 &&
         std::all_of(parts, parts + 4, [](unsigned p) { return p < 256; });
}

}  // namespace

std::string fixed_etc() { return NSW_SECURE_ETC; }

std::vector<std::vector<std::string>> host_file_lines(const char* file) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream text(read_file(fixed_etc() + "/" + file));
  for (std::string line; std::getline(text, line);) {
    // Without a '#', find gives npos and substr keeps the whole line. A blank or comment line
    // still adds an empty entry, so callers check the size before indexing.
    std::istringstream words(line.substr(0, line.find('#')));
    lines.emplace_back();
    for (std::string word; words >> word;) {
      lines.back().push_back(word);
    }
  }
  return lines;
}

std::string host_hosts_address(const std::string& name) {
  for (const auto& line : host_file_lines("hosts")) {
    if (!line.empty() && is_ipv4(line[0]) &&
        std::find(line.begin() + 1, line.end(), name) != line.end()) {
      return line[0];
    }
  }
  return "";
}

std::string host_resolv_conf_server() {
  for (const auto& line : host_file_lines("resolv.conf")) {
    if (line.size() >= 2 && line[0] == "nameserver") {
      // The first nameserver line decides: if it holds an IPv6 address, the result is empty even
      // when an IPv4 one follows.
      return is_ipv4(line[1]) ? line[1] : "";
    }
  }
  return "";
}

}  // namespace nsw::test
