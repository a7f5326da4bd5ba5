// What lookupprobe prints, for comparisons in the tests.
#pragma once

#include <string>
#include <vector>

namespace nsw::test {

// One host entry as the program prints it.
inline std::string host_block(const std::string& name,
                              const std::vector<std::string>& aliases,
                              const std::string& address) {
  std::string text = "++++\nName: \"" + name + "\"\nAliases:\n";
  for (const std::string& alias : aliases) {
    text += "\t\t" + alias + "\n";
  }
  return text + "Address Type: AF_INET\nAddresses:\n\t\t" + address +
         "\n----\n";
}

}  // namespace nsw::test
