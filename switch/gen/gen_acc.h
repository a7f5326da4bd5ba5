// The generic accessor: the switch itself, which walks the rules of
// "irs.conf" over the sources they name.
#pragma once

#include <memory>

#include <nsw/switch/irs.h>

namespace nsw {

// Reads the rules from `conf_file` ("irs.conf" under ETC when null; the
// default rules when it cannot be opened) and builds one accessor per
// source kind the rules name, through the registry (irs_sources.h).
// `options` is the options text handed to every source, never null.
// Returns a new accessor owned by the caller, or nullptr with errno
// (ENOMEM).
std::unique_ptr<irs_acc> irs_gen_acc(const char* options,
                                     const char* conf_file) noexcept;

}  // namespace nsw
