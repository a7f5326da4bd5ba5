// The environment of a test of the lookup calls, shared by the switch and
// address-info tests.
#pragma once

#include <filesystem>
#include <string_view>

#include "tests/common/test_util.h"

namespace nsw::test {

// A temporary directory as ETC, the variables that change lookups unset
// (LOCALDOMAIN, RES_OPTIONS, HOSTALIASES, NET_ORDER), and a fresh
// process-wide lookup state and `_res` when it is made and when it goes,
// so each is built again from this ETC by the next lookup. Everything is
// restored afterwards.
class LookupEnvironment {
 public:
  LookupEnvironment();
  ~LookupEnvironment();
  LookupEnvironment(const LookupEnvironment&) = delete;
  LookupEnvironment& operator=(const LookupEnvironment&) = delete;

  const TempDir& etc() const { return etc_; }
  // Writes `contents` to the file `name` under ETC and returns its path.
  std::filesystem::path write(std::string_view name,
                              std::string_view contents) const {
    return etc_.write(name, contents);
  }

  // Destroys the process-wide lookup state and empties `_res` (its sockets
  // closed): the next lookup reads the configuration again.
  static void reset();

 private:
  TempDir etc_;
  ScopedEnv etc_env_{"ETC", etc_.path().string()};
  ScopedEnv localdomain_{"LOCALDOMAIN", std::nullopt};
  ScopedEnv res_options_{"RES_OPTIONS", std::nullopt};
  ScopedEnv aliases_{"HOSTALIASES", std::nullopt};
  ScopedEnv net_order_{"NET_ORDER", std::nullopt};
};

}  // namespace nsw::test
