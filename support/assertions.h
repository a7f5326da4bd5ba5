// Condition checks whose failure goes through one replaceable handler.
//
// REQUIRE checks preconditions, ENSURE postconditions, INSIST internal
// consistency and INVARIANT the invariants of a data structure. The default
// handler prints "file:line: KIND(condition) failed." on standard error and
// aborts; a handler that returns lets the failing routine go on past the
// check. The *_ERR forms also ask the handler to append strerror(errno).
#pragma once

#include <atomic>

namespace nsw {

enum assertion_type : int {
  assert_require = 0,
  assert_ensure = 1,
  assert_insist = 2,
  assert_invariant = 3,
};

using assertion_failure_callback = void (*)(const char* file, int line,
                                            int type, const char* cond,
                                            int print_errno);

// The current handler; never null. Any thread may replace it at any time;
// a check that fails calls the handler current at that moment.
extern std::atomic<assertion_failure_callback> assertion_failed;

// Makes `handler` current; null restores the default handler.
void set_assertion_failure_callback(assertion_failure_callback handler);

// "REQUIRE", "ENSURE", "INSIST", "INVARIANT" for 0..3, null otherwise.
const char* assertion_type_to_text(int type);

}  // namespace nsw

// The condition text is taken here, in the macro the caller wrote, so that it
// is the source text: a macro inside the condition stays unexpanded.
#define NSW_CHECK_(kind, cond, text, print_errno)                            \
  static_cast<void>((cond) ||                                                \
                    (::nsw::assertion_failed.load()(                         \
                         __FILE__, __LINE__, (kind), (text), (print_errno)), \
                     false))

#define REQUIRE(cond) NSW_CHECK_(::nsw::assert_require, cond, #cond, 0)
#define ENSURE(cond) NSW_CHECK_(::nsw::assert_ensure, cond, #cond, 0)
#define INSIST(cond) NSW_CHECK_(::nsw::assert_insist, cond, #cond, 0)
#define INVARIANT(cond) NSW_CHECK_(::nsw::assert_invariant, cond, #cond, 0)

#define REQUIRE_ERR(cond) NSW_CHECK_(::nsw::assert_require, cond, #cond, 1)
#define ENSURE_ERR(cond) NSW_CHECK_(::nsw::assert_ensure, cond, #cond, 1)
#define INSIST_ERR(cond) NSW_CHECK_(::nsw::assert_insist, cond, #cond, 1)
#define INVARIANT_ERR(cond) NSW_CHECK_(::nsw::assert_invariant, cond, #cond, 1)
