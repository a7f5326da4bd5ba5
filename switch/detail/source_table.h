// The table of built-in source builders (source_kinds.cpp).
#pragma once

#include <nsw/switch/internal/irs_sources.h>

namespace nsw::detail {

extern const irs_acc_builder builtin_source_builders[irs_nacc];

}  // namespace nsw::detail
