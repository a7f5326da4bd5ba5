/*
 * Picks the builder for each kind of source, a replacement taking precedence over the built-in
 * table.
 */
#include <nsw/switch/internal/irs_sources.h>

#include <nsw/switch/detail/source_table.h>

namespace nsw {

namespace {

struct source_builder_slot {
  // Separate from the pointer, so a null builder also counts as a replacement and hides the
  // built-in one.
  bool replaced = false;
  irs_acc_builder builder = nullptr;
};

source_builder_slot replacements[irs_nacc];

bool valid_kind(int kind) { return kind >= 0 && kind < irs_nacc; }

}  // namespace

irs_acc_builder irs_source_builder(int kind) noexcept {
  if (!valid_kind(kind)) {
    return nullptr;
  }
  const source_builder_slot& slot = replacements[kind];
  return slot.replaced ? slot.builder : detail::builtin_source_builders[kind];
}

irs_acc_builder irs_replace_source_builder(int kind,
                                           irs_acc_builder builder) noexcept {
  if (!valid_kind(kind)) {
    return nullptr;
  }
  // Read before the slot changes: a kind's first replacement returns the built-in builder.
  irs_acc_builder previous = irs_source_builder(kind);
  replacements[kind] = {true, builder};
  return previous;
}

}  // namespace nsw
