// Real control sessions over TCP on 127.0.0.1 and over a local-domain
// socket, driven by a scripted client, with the server's loop on a thread
// of its own.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nsw/ctl/ctl.h>
#include <nsw/events/event_library.h>
#include <nsw/support/memcluster.h>
#include "tests/common/test_util.h"
#include "tests/ctl/ctl_harness.h"
#include "tests/ctl/ctl_verbs.h"

namespace nsw {
namespace {

using namespace std::chrono_literals;
using test::CtlServerThread;
using test::LineClient;
namespace ctl_log = test::ctl_log;

// The verbs of tests/ctl/ctl_verbs.h.
const ctl_verb_entry* const verbs = test::ctl_test_verbs;

// --- Endpoints ---------------------------------------------------------------

constexpr unsigned short test_port = 47017;

// sockaddr_storage has room for an address of either family, so one type serves both transports.
// The braces zero it, and the functions that fill it set only the fields they need. `length` is
// the size of the family's own structure, not of the storage.
struct Endpoint {
  sockaddr_storage storage{};
  socklen_t length = 0;
  const sockaddr* address() const {
    return reinterpret_cast<const sockaddr*>(&storage);
  }
};

// The port is the same for every TCP test, so one test's server has to be gone before the next one
// binds. Port and address are stored in network byte order.
Endpoint tcp_endpoint() {
  Endpoint ep;
  auto* in = reinterpret_cast<sockaddr_in*>(&ep.storage);
  in->sin_family = AF_INET;
  in->sin_port = htons(test_port);
  in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ep.length = sizeof *in;
  return ep;
}

Endpoint local_endpoint(const test::TempDir& dir) {
  Endpoint ep;
  auto* un = reinterpret_cast<sockaddr_un*>(&ep.storage);
  un->sun_family = AF_UNIX;
  // The socket's file lives in the test's temporary directory, so `dir` has to outlast the server
  // and its clients.
  const std::string path = (dir.path() / "ctl").string();
  // snprintf cuts a path that does not fit sun_path and still ends it with NUL, so the array is
  // never overrun.
  std::snprintf(un->sun_path, sizeof un->sun_path, "%s", path.c_str());
  ep.length = sizeof *un;
  return ep;
}

// How the server's log lines name a client's session.
std::string session_text(const LineClient& client) {
  // The client's own end of the connection is what the server sees as its peer, so getsockname
  // gives the address that appears in the log. The descriptor must still be open: take the name
  // before closing the client.
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  getsockname(client.fd(), reinterpret_cast<sockaddr*>(&local), &length);
  if (local.ss_family != AF_INET) {
    // Clients on the local-domain socket have no address of their own, so they all share this
    // text. Counts by session name cannot tell two such clients apart; tests clear the log or
    // expect a single match for that reason.
    return "[0].-1";
  }
  const auto* in = reinterpret_cast<const sockaddr_in*>(&local);
  return "[127.0.0.1]." + std::to_string(ntohs(in->sin_port));
}

// Moves the server's clock on in steps of 100 ms, giving `done` a little
// real time after each, until it holds; false after a minute on the clock.
bool advance_until(CtlServerThread& server, const std::function<bool()>& done) {
  // 600 steps of 100 ms make the minute. The condition is tested before each step, so the clock
  // does not move if it holds already.
  for (int step = 0; step < 600; ++step) {
    if (done()) {
      return true;
    }
    server.advance(100ms);
  }
  // The last step may have been the one that mattered, so the condition gets one more look.
  return done();
}

// Time passed on the server's clock, not real time: 1 s and 500000000 ns come out as 1.5.
double seconds_since(const CtlServerThread& server, timespec start) {
  const timespec passed = evSubTime(server.now(), start);
  return static_cast<double>(passed.tv_sec) +
         static_cast<double>(passed.tv_nsec) / 1e9;
}

// Whether the server has begun to send the client something.
bool readable(const LineClient& client) {
  // Waits up to five seconds of real time and takes nothing off the socket, so a client with a
  // small receive buffer stays as full as it was. A timeout gives 0 and an error -1, and both
  // count as not readable.
  pollfd ready = {client.fd(), POLLIN, 0};
  return poll(&ready, 1, 5000) == 1;
}

enum class Transport { tcp, local };

// Runs each TEST_P once per transport. SetUp only chooses the endpoint; a test calls start() with
// the limits it wants and then client() for each session, since connecting needs a server that is
// already listening.
class CtlServerTest : public testing::TestWithParam<Transport> {
 protected:
  void SetUp() override {
    // The log and the count of done calls are shared by all tests in the program, so what an
    // earlier test left there would spoil the exact counts below.
    ctl_log::clear();
    test::ctl_done_calls = 0;
    endpoint_ =
        GetParam() == Transport::tcp ? tcp_endpoint() : local_endpoint(dir_);
  }

  void start(unsigned timeout = 5, int max_sess = 4) {
    server_ = std::make_unique<CtlServerThread>(
        endpoint_.address(), endpoint_.length, verbs, timeout, max_sess,
        ctl_log::logger);
    // A failed ASSERT leaves only start(), not the test that called it; the test then goes on and
    // fails at its first client.
    ASSERT_TRUE(server_->running());
  }

  // Ends the server and its loop; afterwards the log is complete.
  void finish() { server_.reset(); }

  // A connected client past the greeting.
  std::unique_ptr<LineClient> client(int receive_buffer = 0) {
    // The greeting is read here, so the next line a test reads answers its first command. The
    // checks are EXPECTs because ASSERT cannot be used in a function that returns a value. Tests
    // that want the server's writes to stall pass a small receive buffer.
    auto c = std::make_unique<LineClient>(endpoint_.address(), endpoint_.length,
                                          receive_buffer);
    EXPECT_TRUE(c->connected());
    EXPECT_EQ(c->line(), "220 hello");
    return c;
  }

  // Log lines that contain `part` after the session's address.
  int logged(const LineClient& c, const std::string& part) {
    return ctl_log::count(session_text(c) + ": " + part);
  }

  bool wait_logged(const LineClient& c, const std::string& part,
                   int at_least = 1) {
    // Waits for at least this many lines, so surplus ones go unnoticed; a test that needs an exact
    // number counts again afterwards.
    return ctl_log::wait_for_count(session_text(c) + ": " + part, at_least);
  }

  // Members are destroyed in reverse order, so the server ends before the directory that holds its
  // socket is removed. Keep server_ after dir_.
  test::TempDir dir_;
  Endpoint endpoint_;
  std::unique_ptr<CtlServerThread> server_;
};

INSTANTIATE_TEST_SUITE_P(Transports, CtlServerTest,
                         testing::Values(Transport::tcp, Transport::local),
                         [](const auto& param_info) {
                           // These become the last part of the test's name, where googletest
                           // accepts only letters, digits and underscores.
                           return param_info.param == Transport::tcp
                                      ? "Tcp"
                                      : "LocalDomain";
                         });

// --- Exchanges
// -----------------------------------------------------------------

const std::vector<std::string> help_lines = {
    "214-help: this list",
    "214-(the greeting)",
    "214-echo TEXT",
    "214-say CODE LENGTH",
    "214-body: two lines of body",
    "214-big: a body too big to buffer",
    "214-data: count lines up to .",
    "214-later: answer from a timer",
    "214-stop: end the server",
    "214-pages: two pages with one owner",
    "214 quit",
};

// Each case gets a session of its own and lists every line it should be answered with, in order.
// The commands sent at the end prove that the session survived the case.
TEST_P(CtlServerTest, CommandsAndTheirResponses) {
  // 983 is the longest text that fits after a three-digit code: 3 + 1 + 983 + 2 for CR LF is 989
  // bytes, and the next test shows that 990 are refused.
  const std::string x983(983, 'x');
  // On the way in the limit is one byte higher: "echo " + 983 + CR LF is 990 bytes, all of them
  // taken by a line that does have its end.
  const std::string y983(983, 'y');
  // `sent` goes out in one piece and may hold several commands. The literal with \x01 is split
  // before the "c" because a hex escape would take that letter as one more digit.
  const struct {
    const char* what;
    std::string sent;
    std::vector<std::string> expected;
  } cases[] = {
      {"help pages every entry", "help\r\n", help_lines},
      {"verbs match without regard to case", "HeLp\r\n", help_lines},
      {"blanks around the verb", "  EcHo   a b\r\n", {"200 a b"}},
      {"a tab is part of the verb",
       "echo\tx\r\n",
       {"500 Unrecognized command \"echo x\" (args \"\")"}},
      {"unknown verb",
       "frob x  y\r\n",
       {"500 Unrecognized command \"frob\" (args \"x  y\")"}},
      {"control characters go out as blanks",
       "echo a\tb\x01"
       "c\x7f\r\n",
       {"200 a b c "}},
      {"a lone LF is part of the line", "echo a\nb\r\n", {"200 a b"}},
      {"a 983-byte text", "say 200 983\r\n", {"200 " + x983}},
      {"a line filling the whole buffer",
       "echo " + y983 + "\r\n",
       {"200 " + y983}},
      {"a body", "body\r\n", {"250 body follows", "one", "two", "."}},
      {"lines of one response sharing a body",
       "pages\r\n",
       {"260-page", "page", ".", "260-page", "page", ".", "260 last"}},
      {"pipelined commands", "echo a\r\necho b\r\nfrob\r\nhelp\r\necho c\r\n",
       [] {
         // The list is built by a lambda called on the spot, as the lines of help_lines cannot be
         // spliced into a braced list.
         std::vector<std::string> lines = {
             "200 a", "200 b", "500 Unrecognized command \"frob\" (args \"\")"};
         // Answers keep the order of the commands, so the whole of help's answer stands between
         // the error for "frob" and "200 c".
         lines.insert(lines.end(), help_lines.begin(), help_lines.end());
         lines.push_back("200 c");
         return lines;
       }()},
      {"data lines",
       "data\r\none\r\n\r\ntwo\r\n.\r\necho after\r\n",
       {"354 send data", "250 3 lines", "200 after"}},
      {"an answer from a timer",
       "later\r\necho next\r\n",
       {"200 later", "200 next"}},
  };
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto session = client();
    ASSERT_TRUE(session->send(c.sent));
    for (const std::string& expected : c.expected) {
      EXPECT_EQ(session->line(), expected);
    }
    // A surplus line from the case would be read here in place of "200 still here", so this also
    // checks that the answer had no more lines than expected.
    ASSERT_TRUE(session->send("echo still here\r\nquit\r\n"));
    EXPECT_EQ(session->line(), "200 still here");
    EXPECT_EQ(session->line(), "221 bye");
    EXPECT_TRUE(session->closed_by_peer());
  }
  // Every response with a done function was reported done, once.
  EXPECT_TRUE(ctl_log::wait_for_count("closed (fd", std::size(cases)));
  // Read only after every session has logged its close, when no response can still be under way.
  EXPECT_EQ(test::ctl_done_calls, 2);
}

TEST_P(CtlServerTest, CrAndLfInSeparateReads) {
  start();
  auto session = client();
  ASSERT_TRUE(session->send("echo split\r"));
  // The pause gives the server time to read the CR by itself. Without it both sends could arrive
  // in one read and the split would go untested.
  std::this_thread::sleep_for(100ms);
  // One send ends the first line and begins the next, so the server has to keep "ech" until the
  // rest of the command comes.
  ASSERT_TRUE(session->send("\nech"));
  EXPECT_EQ(session->line(), "200 split");
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(session->send("o again\r\n"));
  EXPECT_EQ(session->line(), "200 again");
}

TEST_P(CtlServerTest, TooLongLinesAndResponsesCloseTheSession) {
  // The % in `logged` stands for the session's name, known only once the client has connected. The
  // third case sends 963 bytes, within the line limit, but its answer repeats verb and arguments:
  // 26 + 500 + 9 + 460 + 2 + CR LF is 999 bytes, over the 989 that fit. The second is over by one
  // byte, 4 + 1 + 983 + 2 being 990.
  const struct {
    const char* what;
    std::string sent;
    std::string logged;
    std::vector<std::string> answers = {};  // before the close
  } cases[] = {
      {"a 984-byte text", "say 200 984\r\n",
       "error|ctl_response: %: output buffer ovf, closing"},
      {"a four-digit code with a 983-byte text", "say 1000 983\r\n",
       "error|ctl_response: %: output buffer ovf, closing"},
      {"an unknown verb too long to report",
       std::string(500, 'v') + " " + std::string(460, 'a') + "\r\n",
       "error|ctl_response: %: output buffer ovf, closing"},
      {"990 bytes without a line end", std::string(990, 'a'),
       "error|ctl_readable: %: line too long, closing"},
      {"lone LFs end no line", std::string(990, '\n'),
       "error|ctl_readable: %: line too long, closing"},
      {"a line, then too much without a line end",
       "echo a\r\n" + std::string(990, 'z'),
       "error|ctl_readable: %: line too long, closing",
       {"200 a"}},
  };
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Local-domain sessions share one name, so without this the lines of earlier cases would be
    // counted too.
    ctl_log::clear();
    auto session = client();
    const std::string name = session_text(*session);
    std::string logged = c.logged;
    // Each pattern must contain a %: with none, find() returns npos and replace() throws.
    logged.replace(logged.find('%'), 1, name);
    session->send(c.sent);  // the server may close before it has all
    for (const std::string& answer : c.answers) {
      EXPECT_EQ(session->line(), answer);
    }
    EXPECT_TRUE(session->closed_by_peer());
    // The exact count is taken once the session is over, so it cannot be read before the server
    // has logged the reason.
    EXPECT_TRUE(ctl_log::wait_for_count(name + ": closed (fd", 1));
    EXPECT_EQ(ctl_log::count(logged), 1);
  }
}

TEST_P(CtlServerTest, SessionLimit) {
  start(5, 2);
  auto first = client();
  auto second = client();
  // Made directly and not through client(), which expects a greeting that a refused client does
  // not get.
  LineClient refused(endpoint_.address(), endpoint_.length);
  // The kernel completes the connection before the server decides on it, so a refusal shows as a
  // close and not as a failed connect.
  ASSERT_TRUE(refused.connected());
  EXPECT_TRUE(refused.closed_by_peer());
  EXPECT_TRUE(ctl_log::wait_for_count("too many control sessions", 1));
  EXPECT_EQ(ctl_log::count("error|ctl_accept: " + session_text(refused) +
                           ": too many control sessions"),
            1);
  // The others go on, and a closed session makes room again.
  ASSERT_TRUE(second->send("echo on\r\n"));
  EXPECT_EQ(second->line(), "200 on");
  // The name has to be taken while the descriptor is still open.
  const std::string first_name = session_text(*first);
  first->close();
  // The place is free only when the server has closed its side. Connecting the third client
  // earlier could find two sessions still open and be refused.
  EXPECT_TRUE(ctl_log::wait_for_count("closed (fd", 1));
  EXPECT_EQ(ctl_log::count("debug|ctl_readable: " + first_name +
                           ": read: Unexpected EOF"),
            1);
  auto third = client();
  ASSERT_TRUE(third->send("echo room\r\n"));
  EXPECT_EQ(third->line(), "200 room");
}

// The number after `prefix` in the first log line that has it; -1 if none.
int logged_number(const std::string& prefix) {
  // Lines are searched from the oldest on, so the log must have been cleared before the server
  // started. atoi stops at the first character that is no digit: after "accepting (fd ", the text
  // "9)" gives 9.
  for (const std::string& line : ctl_log::lines()) {
    const std::size_t at = line.find(prefix);
    if (at != std::string::npos) {
      return std::atoi(line.c_str() + at + prefix.size());
    }
  }
  return -1;
}

TEST_P(CtlServerTest, SocketsAreCloseOnExec) {
  start();
  auto session = client();
  // The server runs on a thread of this process, so the descriptor numbers it logs can be passed
  // to fcntl here as they are, as long as server and session are open.
  const int listening = logged_number("sock ");
  const int accepted = logged_number("accepting (fd ");
  ASSERT_GE(listening, 0);
  ASSERT_GE(accepted, 0);
  EXPECT_NE(fcntl(listening, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_NE(fcntl(accepted, F_GETFD) & FD_CLOEXEC, 0);
}

TEST_P(CtlServerTest, SilentClientGetsTimeoutAndIsClosed) {
  start(1);
  auto session = client();
  const timespec began = server_->now();
  std::optional<std::string> line;
  // Each try waits 10 ms of real time for a line, then the clock moves on by 100 ms. The
  // assignment keeps the line that ended the loop for the check below.
  EXPECT_TRUE(advance_until(
      *server_, [&] { return (line = session->line(10ms)).has_value(); }));
  EXPECT_EQ(line, "222 Timeout.");
  // A little under the one second set in start(), leaving room for one step of the clock.
  EXPECT_GE(seconds_since(*server_, began), 0.9);
  EXPECT_TRUE(session->closed_by_peer());
  EXPECT_EQ(logged(*session, "timeout, closing"), 1);
}

TEST_P(CtlServerTest, ClientThatNeverReadsIsClosedAfterWriteTimeout) {
  start(1);
  // With so small a receive buffer the big body cannot all be taken in by the kernel, so the
  // server's write stays unfinished until its timer fires.
  auto stuck = client(4096);
  ASSERT_TRUE(stuck->send("big\r\n"));
  // The answer has begun: the write timer runs, the read timer does not.
  ASSERT_TRUE(readable(*stuck));
  const std::string timed_out = session_text(*stuck) + ": write timeout";
  EXPECT_TRUE(advance_until(
      *server_, [&] { return ctl_log::wait_for_count(timed_out, 1, 10ms); }));
  EXPECT_EQ(ctl_log::count("warning|ctl_wrtimeout: " + session_text(*stuck) +
                           ": write timeout, closing"),
            1);
  EXPECT_TRUE(wait_logged(*stuck, "closed (fd"));
  // The done function is called even though the response was never fully sent.
  EXPECT_EQ(test::ctl_done_calls, 1);
}

TEST_P(CtlServerTest, ClientThatLeavesMidResponse) {
  start();
  auto leaving = client();
  ASSERT_TRUE(leaving->send("big\r\n"));
  // Only the first line is read, so the body is still arriving or unread when the client closes.
  EXPECT_EQ(leaving->line(), "251 big");
  const std::string name = session_text(*leaving);
  leaving->close();  // with unread bytes: the server's next write fails
  EXPECT_TRUE(ctl_log::wait_for_count(name + ": closed (fd", 1));
  // Which error the write meets depends on how far the close has got, so either text will do, but
  // the two together must come to exactly one line.
  const int failed =
      ctl_log::count("error|ctl_writedone: " + name + ": Broken pipe") +
      ctl_log::count("error|ctl_writedone: " + name +
                     ": Connection reset by peer");
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(test::ctl_done_calls,
            1);  // the body's owner hears of it all the same
  auto next = client();
  ASSERT_TRUE(next->send("echo fine\r\n"));
  EXPECT_EQ(next->line(), "200 fine");
}

TEST_P(CtlServerTest, VerbEndsTheServer) {
  start();
  // This session has a response under way when the other one stops the server, so the stop must
  // close a writing session and still call its done function.
  auto writing = client(4096);
  ASSERT_TRUE(writing->send("big\r\n"));
  auto stopper = client();
  ASSERT_TRUE(stopper->send("stop\r\n"));
  EXPECT_TRUE(stopper->closed_by_peer());
  EXPECT_TRUE(writing->closed_by_peer());
  EXPECT_TRUE(ctl_log::wait_for_count("closed (fd", 2));
  EXPECT_EQ(test::ctl_done_calls, 1);
  // With nothing listening any more, the connect itself fails, unlike that of a client refused at
  // the session limit.
  LineClient late(endpoint_.address(), endpoint_.length);
  EXPECT_FALSE(late.connected());
}

// --- The trace of one session ------------------------------------------------

// Log lines with the session's address, descriptors and pointers replaced.
std::vector<std::string> normalised_log(const std::string& session) {
  std::vector<std::string> lines;
  for (std::string line : ctl_log::lines()) {
    // Every occurrence is replaced. The loop ends because "S" does not contain the session's name;
    // the name must not be empty, as an empty one would be found for ever.
    for (std::size_t at; (at = line.find(session)) != std::string::npos;) {
      line.replace(at, session.size(), "S");
    }
    // "(nil)" is how glibc prints a null pointer, so null and other pointers come out alike.
    line = std::regex_replace(line, std::regex("0x[0-9a-f]+|\\(nil\\)"), "P");
    // $1 keeps the word in front of the number: "(fd 9)" becomes "(fd N)".
    line = std::regex_replace(line, std::regex("(fd|sock) [0-9]+"), "$1 N");
    lines.push_back(line);
  }
  return lines;
}

// One session over TCP: `sent` and then "quit", answered by `answers` and
// "221 bye". The server is gone afterwards, so its log is complete; the
// session's name in it is returned.
std::string logged_session(const std::string& sent,
                           const std::vector<std::string>& answers) {
  ctl_log::clear();
  const Endpoint ep = tcp_endpoint();
  auto server = std::make_unique<CtlServerThread>(ep.address(), ep.length,
                                                  verbs, 5, 4, ctl_log::logger);
  LineClient session(ep.address(), ep.length);
  EXPECT_EQ(session.line(), "220 hello");
  // "quit" goes out in the same send as the commands, which is why the buffer sizes in the
  // expected logs include its six bytes.
  EXPECT_TRUE(session.send(sent + "quit\r\n"));
  for (const std::string& answer : answers) {
    EXPECT_EQ(session.line(), answer);
  }
  EXPECT_EQ(session.line(), "221 bye");
  EXPECT_TRUE(session.closed_by_peer());
  EXPECT_TRUE(ctl_log::wait_for_count("closed (fd", 1));
  // The name is made before the locals are destroyed. Then the client goes first and the server
  // after it, which adds the ctl_endserver line to the log.
  return session_text(session);
}

TEST(CtlServerTrace, EveryStepOfASessionIsLogged) {
  const std::string name = logged_session("echo hi\r\n", {"200 hi"});
  // The number after a command counts the bytes buffered when it is taken up: "echo hi" with CR LF
  // is 9 and "quit" with CR LF is 6, hence [15] and then [6]. For a response it is the length of
  // the line with its CR LF, so "200 hi" gives [8].
  const std::vector<std::string> expected = {
      "debug|ctl_server: new ctx P, sock N",
      "debug|ctl_new_state: S: available -> initializing (ctl_accept)",
      "debug|ctl_accept: S: accepting (fd N)",
      "debug|ctl_new_state: S: initializing -> writing (ctl_response)",
      "debug|ctl_response: [11] 220 hello\r\n",
      "debug|ctl_new_state: S: writing -> reading (ctl_start_read)",
      "debug|ctl_new_state: S: reading -> idling (ctl_stop_read)",
      "debug|ctl_docommand: S: \"echo hi\" [15]",
      "debug|ctl_new_state: S: idling -> processing (ctl_docommand)",
      "debug|ctl_new_state: S: processing -> writing (ctl_response)",
      "debug|ctl_response: [8] 200 hi\r\n",
      "debug|ctl_new_state: S: writing -> reading (ctl_start_read)",
      "debug|ctl_new_state: S: reading -> idling (ctl_stop_read)",
      "debug|ctl_docommand: S: \"quit\" [6]",
      "debug|ctl_new_state: S: idling -> processing (ctl_docommand)",
      "debug|ctl_new_state: S: processing -> writing (ctl_response)",
      "debug|ctl_response: [9] 221 bye\r\n",
      "debug|ctl_new_state: S: writing -> closing (ctl_close)",
      "debug|ctl_close: S: closed (fd N)",
      "debug|ctl_endserver: ctx P, sock N, acID P, sess P",
  };
  EXPECT_EQ(normalised_log(name), expected);
}

// A client's CR, LF, NUL, terminal escapes and bytes above 0x7f reach the
// log only as escapes, so no log line ends early or forges another. The
// only control bytes logged are the CR LF of the response lines, which the
// server writes itself.
TEST(CtlServerTrace, ClientBytesAreEscapedInTheLog) {
  // The array holds a NUL, so its length comes from sizeof, less the NUL the compiler adds. The CR
  // after "a" and the LF before "forged" stand alone and do not end the line.
  static const char sent[] = "echo a\r\x1b[2J\nforged\\x\0rest\xff\r\n";
  const std::string name =
      logged_session(std::string(sent, sizeof sent - 1),
                     {"200 a  [2J forged\\x"});  // the text ends at NUL
  // The client's own backslash is doubled, so it cannot be taken for the start of an escape. The
  // 34 bytes are 28 for this line with its CR LF and 6 for "quit".
  EXPECT_EQ(ctl_log::count("debug|ctl_docommand: " + name +
                           ": \"echo a\\x0d\\x1b[2J\\x0aforged\\\\x\\x00rest"
                           "\\xff\" [34]"),
            1);
  for (std::string logged : ctl_log::lines()) {
    if (logged.starts_with("debug|ctl_response: [") &&
        logged.ends_with("\r\n")) {
      // Only the one CR LF at the end of a response line is taken off, so any other control byte
      // still fails the check.
      logged.resize(logged.size() - 2);
    }
    // From blank to tilde is printable ASCII. Bytes above 0x7f fail whether char is signed, when
    // they are negative, or unsigned.
    EXPECT_TRUE(std::all_of(logged.begin(), logged.end(), [](char c) {
      return c >= ' ' && c <= '~';
    })) << testing::PrintToString(logged);
  }
}

TEST(CtlServerSetup, FailuresAreLoggedAndReturnNull) {
  ctl_log::clear();
  evContext ev = nullptr;
  ASSERT_EQ(evCreate(&ev), 0);
  // Tables that make no server: their functions are never called.
  const ctl_verbfunc never = [](ctl_srv_ctx*, ctl_session*,
                                const ctl_verb_entry*, const char*, unsigned,
                                const void*, void*) {};
  const ctl_verb_entry no_connection_verb[] = {{"echo", never, ""},
                                               {nullptr, nullptr, nullptr}};
  // An end entry with a function is still the end of the table.
  const ctl_verb_entry end_with_function[] = {{nullptr, never, ""}};
  const Endpoint ep = tcp_endpoint();
  EXPECT_EQ(ctl_server(ev, ep.address(), ep.length, no_connection_verb, 500,
                       222, 5, 5, 5, ctl_log::logger, nullptr),
            nullptr);
  EXPECT_EQ(ctl_server(ev, ep.address(), ep.length, end_with_function, 500, 222,
                       5, 5, 5, ctl_log::logger, nullptr),
            nullptr);
  // 192.0.2.1 is no address of this host: binding it fails.
  sockaddr_in elsewhere{};
  elsewhere.sin_family = AF_INET;
  elsewhere.sin_port = htons(4000);
  inet_pton(AF_INET, "192.0.2.1", &elsewhere.sin_addr);
  // Compared after the failed bind to show that the socket made for it was closed again.
  const int before = test::open_descriptor_count();
  // Cleared so that the value checked below can come only from this call, which has to keep bind's
  // error through its own logging and cleanup.
  errno = 0;
  EXPECT_EQ(ctl_server(ev, reinterpret_cast<const sockaddr*>(&elsewhere),
                       sizeof elsewhere, verbs, 500, 222, 5, 5, 5,
                       ctl_log::logger, nullptr),
            nullptr);
  EXPECT_EQ(errno, EADDRNOTAVAIL);
  EXPECT_EQ(test::open_descriptor_count(), before);
  const std::vector<std::string> expected = {
      "error|ctl_server: no connection verb found",
      "error|ctl_server: no connection verb found",
      std::string("error|ctl_server: bind: [192.0.2.1].4000: ") +
          std::strerror(EADDRNOTAVAIL),
  };
  // The whole log is compared, so each failure must log exactly one line, in the order of the
  // calls.
  EXPECT_EQ(ctl_log::lines(), expected);
  evDestroy(ev);
}

// --- Hostile clients
// -----------------------------------------------------------

struct SessionCounts {
  int accepted = 0;
  int refused = 0;
  int closed = 0;
  int most_open = 0;  // sessions open at once, at most
};

SessionCounts session_counts() {
  SessionCounts counts;
  for (const std::string& line : ctl_log::lines()) {
    if (line.find(": accepting (fd") != std::string::npos) {
      ++counts.accepted;
    } else if (line.find("too many control sessions") != std::string::npos) {
      ++counts.refused;
    } else if (line.find(": closed (fd") != std::string::npos) {
      ++counts.closed;
    }
    // Taken after every line and not just at the end, to catch the peak: accept, accept, close,
    // accept leaves two open, and the highest value seen is 2.
    counts.most_open =
        std::max(counts.most_open, counts.accepted - counts.closed);
  }
  return counts;
}

TEST(CtlServerHostile, OthersAreStillServedAndNothingLeaks) {
  ctl_log::clear();
  test::ctl_done_calls = 0;
  constexpr int max_sess = 8;
  // Taken before the server exists and compared after it is gone, so whatever a session or the
  // server failed to give back would show.
  const unsigned long pieces_before = test::memcluster_pieces_in_use();
  const Endpoint ep = tcp_endpoint();
  auto server = std::make_unique<CtlServerThread>(
      ep.address(), ep.length, verbs, 1, max_sess, ctl_log::logger);
  ASSERT_TRUE(server->running());
  LineClient steady(ep.address(), ep.length);
  EXPECT_EQ(steady.line(), "220 hello");
  // The baseline includes the listening socket and both ends of the steady session, which stay
  // open until the end.
  const int descriptors = test::open_descriptor_count();

  // An endless line: the server gives up on it at the line limit.
  LineClient endless(ep.address(), ep.length);
  EXPECT_EQ(endless.line(), "220 hello");
  const std::string chunk(4096, 'z');
  // At most 256 chunks of 4096 bytes, 1 MiB in all. The loop normally ends sooner, when a send
  // fails because the server has closed the session.
  for (int i = 0; i < 256 && endless.send(chunk); ++i) {
  }
  EXPECT_TRUE(endless.closed_by_peer());

  // A client that never reads what it asked for.
  LineClient stuck(ep.address(), ep.length, 4096);
  EXPECT_EQ(stuck.line(), "220 hello");
  ASSERT_TRUE(stuck.send("big\r\n"));
  // Answered while the stuck client's response is still pending, so an unfinished write must not
  // hold up the loop.
  ASSERT_TRUE(steady.send("echo alive\r\n"));
  EXPECT_EQ(steady.line(), "200 alive");

  // A thousand connections that go at once, while the steady client goes
  // on being answered.
  for (int i = 0; i < 1000; ++i) {
    // Closed at the end of each turn without reading anything. Being connected does not mean being
    // served: past the limit of eight the server refuses some.
    LineClient brief(ep.address(), ep.length);
    EXPECT_TRUE(brief.connected());
    // True at 99, 199 and so on up to 999, so the steady client is heard ten times during the
    // rush.
    if (i % 100 == 99) {
      ASSERT_TRUE(steady.send("echo still\r\n"));
      EXPECT_EQ(steady.line(), "200 still");
    }
  }

  // Everything but the steady session ends: 1002 sessions were tried.
  const auto settled = [] {
    // 1000 brief clients, the endless, the stuck and the steady one make 1003, each either
    // accepted or refused. All that were accepted must have closed except the steady one.
    const SessionCounts counts = session_counts();
    return counts.accepted + counts.refused == 1003 &&
           counts.closed == counts.accepted - 1;
  };
  // The clock goes on for the stuck client's write timeout, and the steady
  // client keeps talking, or its own read timeout would end it.
  for (int i = 0; i < 1000 && !settled(); ++i) {
    // One step is a tenth of the one-second timeout, so an echo after each step keeps the steady
    // session well within it. The short sleep gives the server's thread real time to work through
    // the connections.
    server->advance(100ms);
    std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(steady.send("echo still\r\n"));
    EXPECT_EQ(steady.line(), "200 still");
  }
  ASSERT_TRUE(settled()) << session_counts().accepted << " accepted, "
                         << session_counts().refused << " refused, "
                         << session_counts().closed << " closed, "
                         << ctl_log::count("ctl_accept: accept:")
                         << " failed accepts";
  // Memory is bounded by the session limit: at most two line buffers each.
  EXPECT_LE(session_counts().most_open, max_sess);
  EXPECT_EQ(ctl_log::count("line too long, closing"), 1);
  EXPECT_EQ(ctl_log::count("write timeout, closing"), 1);
  // The server has closed its ends of these two; what remains are the clients' own descriptors,
  // which the closes below give back.
  EXPECT_EQ(test::open_descriptor_count(), descriptors + 2);  // endless, stuck
  endless.close();
  stuck.close();
  EXPECT_EQ(test::open_descriptor_count(), descriptors);
  EXPECT_EQ(test::ctl_done_calls, 1);

  ASSERT_TRUE(steady.send("quit\r\n"));
  EXPECT_EQ(steady.line(), "221 bye");
  // The server has to be gone before the memory is compared, as it holds pieces for as long as it
  // runs.
  server.reset();
  EXPECT_EQ(test::memcluster_pieces_in_use(), pieces_before);
}

}  // namespace
}  // namespace nsw
