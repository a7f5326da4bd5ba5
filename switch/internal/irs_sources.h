// The kinds of source the switch knows (the kinds of map are irs.h's), and
// the registry of the accessor builders behind the source kinds.
//
// The generic accessor builds a source's accessor only through this
// registry, the first time a rule names the source. The built-in builders
// are listed in source_kinds.cpp; a kind without a builder is a source
// that cannot be built, and its rules are passed over. Tests put a double
// in place of a real kind with irs_replace_source_builder, and a program may
// pass a kind over with it (lookupd builds no "dns" and no "irp" source).
// Not installed: a seam for the library, its programs and its tests.
#pragma once

#include <memory>

#include <nsw/switch/irs.h>

namespace nsw {

// Source numbers of "irs.conf" (the second word of a rule).
enum irs_source_id : int {
  irs_source_local = 0,
  irs_source_dns = 1,
  irs_source_nis = 2,  // named, never built: rules for it are refused
  irs_source_irp = 3,
};
inline constexpr int irs_nacc = 4;

// Builds a source's accessor from the generic accessor's options text;
// nullptr (errno set) when it cannot.
using irs_acc_builder =
    std::unique_ptr<irs_acc> (*)(const char* options) noexcept;

// The builder used for `kind` (0 <= kind < irs_nacc): a replacement if one
// is registered, else the built-in one; nullptr when the kind has none or
// `kind` is out of range.
irs_acc_builder irs_source_builder(int kind) noexcept;

// Makes `builder` the one used for `kind` by the accessors built from now
// on (nullptr: the kind has no builder) and returns the one used before,
// so a test restores it by passing that back. Out-of-range kinds are
// ignored and give nullptr. Not thread-safe: the registry is a plain
// table, so replacements are made (by tests, and by a program at start)
// while no other thread builds a lookup state.
irs_acc_builder irs_replace_source_builder(int kind,
                                           irs_acc_builder builder) noexcept;

}  // namespace nsw
