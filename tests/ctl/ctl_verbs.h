// The verb table of the control server's tests, shared with its fuzz
// target, and the count of memory-cluster pieces both check after a
// session.
#pragma once

#include <atomic>
#include <string>

#include <nsw/ctl/ctl.h>
#include <nsw/events/event_library.h>
// memcluster_pieces_in_use: only while no loop runs, since the clusters
// then belong to the loop's thread.
#include "tests/common/memcluster_count.h"

namespace nsw::test {

// What the verbs need of the program that runs the server: every verb gets
// one as its uctx.
class CtlVerbHost {
 public:
  virtual evContext ev() const = 0;
  // Ends the server now; called from a verb, on the loop's thread.
  virtual void end_server() = 0;

 protected:
  ~CtlVerbHost() = default;
};

// The table, its connection verb answering "220 hello":
//   help             ctl_sendhelp with code 214
//   echo TEXT        200 TEXT
//   say CODE LENGTH  CODE and LENGTH x's (at most 4096)
//   body             250 "body follows" with ctl_body_text as its body
//   big              251 "big" with ctl_big_body(), more than any socket
//                    buffers hold, so that its write waits on the client
//   data             354 "send data", then counts data lines up to "." and
//                    answers 250 "N lines"
//   later            200 "later", 50 ms after the command, from a timer
//   stop             ends the server
//   pages            260-page, 260-page (each with ctl_page_text as body,
//                    sharing one done function), 260 last
//   quit             221 bye, and the session closes
extern const ctl_verb_entry ctl_test_verbs[];

inline constexpr char ctl_body_text[] = "one\r\ntwo\r\n";
inline constexpr char ctl_page_text[] = "page\r\n";
const std::string& ctl_big_body();

// Done notifications given for the responses of body, big and pages.
extern std::atomic<int> ctl_done_calls;

}  // namespace nsw::test
