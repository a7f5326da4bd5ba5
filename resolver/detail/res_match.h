// Whether an answer asks what its query asked: the question comparison the
// transport runs on every answer it receives.
#pragma once

#include <nsw/dnswire/internal/wire_reader.h>

namespace nsw::detail {

enum class question_match {
  match,
  differ,
  first_unreadable,
  second_unreadable
};

// Whether every question of `first` is in `second` (or both are updates,
// which carry a zone section instead). Both hold at least a header.
question_match compare_questions(detail::wire_bytes first,
                                 detail::wire_bytes second);

}  // namespace nsw::detail
