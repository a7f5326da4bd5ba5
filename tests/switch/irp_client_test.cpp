// The lookup-daemon client against a scripted daemon: the greeting, the
// framing of responses and bodies, the deadline, the commands each map
// sends, and what happens after every kind of bad answer.

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nsw/addrtext/inet.h>
#include <nsw/platform/syslog.h>
#include <nsw/resolver/resolv.h>
#include <nsw/support/memcluster.h>
#include <nsw/switch/irp/irp.h>
#include <nsw/switch/irs.h>
#include <nsw/switch/netdb.h>
#include "tests/common/fake_irp_daemon.h"
#include "tests/common/lookup_environment.h"
#include "tests/common/test_util.h"

namespace nsw {
namespace {

using std::chrono::milliseconds;
using test::FakeIrpDaemon;
using test::IrpPeer;
using test::ScopedEnv;

// The fixture gives this address both to the client, through IRPDSERVER, and to the daemon; the
// two must agree.
constexpr const char* kDaemonAddress = "127.0.0.66";

// The shape of a host answer: a line with code 211, which announces a body, then name, aliases,
// family, length and address separated by @, then a line with a single dot as the end.
const std::string kWww = "211 ok\r\nwww@web@AF_INET@4@192.0.2.1@\r\n.\r\n";
const std::string kMail = "211 ok\r\nmail@@AF_INET@4@192.0.2.25@\r\n.\r\n";

// Answers from a table of command -> response; "500 unknown" otherwise.
test::IrpScript table(std::map<std::string, std::string> answers) {
  // The table is captured by value because the script still runs, on the daemon's thread, after
  // this function has returned.
  return test::irp_scripts::answering(
      [answers](const std::string& command) -> std::string {
        auto found = answers.find(command);
        return found != answers.end() ? found->second : "500 unknown\r\n";
      });
}

// What the code under test logs and reports with perror: the log shim
// writes every line to standard error too, which is captured.
class LogCapture {
 public:
  // Standard error is captured only after the log was told to copy its lines there, so the object
  // holds both log and perror output.
  LogCapture() {
    openlog(nullptr, LOG_PERROR, 0);
    testing::internal::CaptureStderr();
  }
  // googletest allows one capture of standard error at a time, so a capture that nobody read has
  // to be ended here; one that text() has taken must not be ended twice.
  ~LogCapture() {
    if (!taken_) testing::internal::GetCapturedStderr();
    openlog(nullptr, 0, 0);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Ends the capture and returns its contents, so it can be called once per object.
  std::string text() {
    taken_ = true;
    return testing::internal::GetCapturedStderr();
  }

 private:
  bool taken_ = false;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

// The descriptors open once the daemon, on its own thread, has closed its
// end of the last connection: `expected` as soon as the count reaches it,
// else the count after two seconds.
int descriptors_settled_at(int expected) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // Counted once before the loop, so a count that is already right costs no waiting.
  int count = test::open_descriptor_count();
  while (count != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(1));
    count = test::open_descriptor_count();
  }
  return count;
}

// Gives "(none)" for a missing entry, so a failed lookup shows as a text mismatch and does not
// crash the test.
std::string address_text(const hostent* entry) {
  char text[INET6_ADDRSTRLEN] = "(none)";
  if (entry != nullptr && entry->h_addr_list[0] != nullptr) {
    inet_ntop(entry->h_addrtype, entry->h_addr_list[0], text, sizeof text);
  }
  return text;
}

class IrpClient : public ::testing::Test {
 protected:
  // The variables are set before the daemon starts and before acc_ is made. IRPDMAXBODY is left
  // without a value, so tests that need a limit set their own.
  IrpClient()
      : server_("IRPDSERVER", kDaemonAddress),
        timeout_("IRPDTIMEOUT", "2"),
        max_body_("IRPDMAXBODY", std::nullopt),
        daemon_(kDaemonAddress,
                table({{"gethostbyname2 www AF_INET", kWww},
                       {"gethostbyname2 mail AF_INET", kMail}})) {}

  // Makes the host map on first use and keeps it, so all lookups of a test share one map, with its
  // connection and its last entry.
  irs_ho& hosts() {
    if (ho_ == nullptr) ho_ = acc_->ho_map();
    return *ho_;
  }

  // A connection of its own, greeted.
  std::unique_ptr<irp_connection> connection() {
    auto conn = std::make_unique<irp_connection>();
    EXPECT_EQ(irs_irp_connect(conn.get()), 0);
    return conn;
  }

  ScopedEnv server_;
  ScopedEnv timeout_;
  ScopedEnv max_body_;
  FakeIrpDaemon daemon_;
  // Declared after the daemon, and ho_ after this, so that the map goes first, then the source,
  // and the daemon last.
  std::unique_ptr<irs_acc> acc_ = irs_irp_acc("");
  std::unique_ptr<irs_ho> ho_;
};

TEST_F(IrpClient, TheGreetingDecidesTheConnection) {
  // Only code 200 is accepted, with or without text and with either line end. Another code, even
  // the neighbouring 201 with its body, is a refusal (ECONNREFUSED), while a line without a code
  // is no valid message (EBADMSG).
  struct Case {
    std::string greeting;
    bool log_errors;
    int result;
    const char* logged;  // null: nothing
    int error;
  } cases[] = {
      {"200 Ready\r\n", true, 0, nullptr, 0},
      {"200\n", true, 0, nullptr, 0},
      // The system log escapes the greeting's line end.
      {"500 Busy\r\n", true, -1, "Connection failed: Busy\\x0d\\x0a",
       ECONNREFUSED},
      {"500 Busy\r\n", false, -1, nullptr, ECONNREFUSED},
      {"201 Ready\r\nbody\r\n.\r\n", true, -1, "Connection failed: Ready",
       ECONNREFUSED},
      {"Ready\r\n", true, -1, "Connection failed: \n", EBADMSG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.greeting);
    // Holds a reference to the case, which is good only until the loop moves on; each round
    // therefore installs a script of its own.
    daemon_.set_script([&c](IrpPeer& peer, int) {
      peer.send(c.greeting);
      peer.idle(milliseconds(2000), true);
    });
    // A global switch of the client. It governs the message only: the refused connection fails
    // with the same errno either way.
    irp_log_errors = c.log_errors ? 1 : 0;
    irp_connection conn;
    LogCapture log;
    errno = 0;
    EXPECT_EQ(irs_irp_connect(&conn), c.result);
    EXPECT_EQ(irs_irp_is_connected(&conn), c.result == 0 ? 1 : 0);
    // Saved before the captured text is read, since that involves file work that may change errno.
    const int error = errno;
    const std::string logged = log.text();
    if (c.logged == nullptr) {
      EXPECT_EQ(logged, "");
    } else {
      EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
    }
    if (c.result != 0) {
      EXPECT_EQ(error, c.error);
    }
    if (c.result == 0) {
      // The descriptor must not be inherited by programs the process starts.
      EXPECT_NE(fcntl(conn.fd, F_GETFD) & FD_CLOEXEC, 0);
      // Possible only because log.text() has already ended the first capture.
      LogCapture again;
      // Connecting a connection that is already open must fail; taking a new descriptor would lose
      // the old one.
      EXPECT_EQ(irs_irp_connect(&conn), -1);
      EXPECT_NE(again.text().find("fd != 1"), std::string::npos);
    }
  }
  // The flag outlives the test, so it is put back for those that follow.
  irp_log_errors = 1;
}

TEST_F(IrpClient, ServerAddressMustBeADottedQuadAndFailuresWarnOnce) {
  {
    // A host name is refused before any connection is tried: looking it up would need the very
    // service being set up. The inner block also ends this capture before the next one starts.
    ScopedEnv named("IRPDSERVER", "localhost");
    irp_connection conn;
    LogCapture log;
    errno = 0;
    EXPECT_EQ(irs_irp_connect(&conn), -1);
    EXPECT_EQ(errno, EADDRNOTAVAIL);
    EXPECT_NE(log.text().find("inet_pton"), std::string::npos);
  }
  // Nobody listens there: each map warns once, however often it fails.
  ScopedEnv nobody("IRPDSERVER", "127.0.0.67");
  LogCapture log;
  // Both failures go through the same map, which has to remember that it has warned.
  EXPECT_EQ(hosts().byname("www"), nullptr);
  EXPECT_EQ(hosts().byname("www"), nullptr);
  const std::string logged = log.text();
  // The system log escapes the line end, as every control byte.
  const std::string warning = "irpd connection failed: Connection refused\\x0a";
  const std::size_t first = logged.find(warning);
  ASSERT_NE(first, std::string::npos) << logged;
  // Searching again from just past the first hit shows that the warning appears once for two
  // failures.
  EXPECT_EQ(logged.find(warning, first + 1), std::string::npos) << logged;
  EXPECT_NE(logged.find("connect: Connection refused"), std::string::npos);
}

// Response codes, bodies and their line ends, read straight from a
// connection.
TEST_F(IrpClient, ResponsesAndBodies) {
  // Three such lines make a body of 3003 bytes with their line ends, more than one line may hold,
  // so the body has to grow while it is read.
  const std::string long_line(1000, 'x');
  // The response text keeps its line end as sent. In a body, CR LF becomes LF, except that an
  // empty line stays CR LF, and the closing dot is dropped. Lines that merely begin with a dot,
  // such as ".." and ".x", are kept unchanged.
  struct Case {
    std::string response;
    int code;
    const char* body;  // null: no body
    std::string text;
  } cases[] = {
      {"210 No body\r\n", 210, nullptr, "No body\r\n"},
      {"211 One\r\nline\r\n.\r\n", 211, "line\n", "One\r\n"},
      {"211\r\n..\r\n.x\r\n\r\n.\r\n", 211, "..\n.x\n\r\n", ""},
      {"271 t\n(h,u,d)\n.\n", 271, "(h,u,d)\n", "t\n"},
      {"  -5 negative\r\n", -5, nullptr, "negative\r\n"},
      {"211 long\r\n" + long_line + "\r\n" + long_line + "\n" + long_line +
           "\r\n.\r\n",
       211, nullptr, "long\r\n"},
  };
  std::map<std::string, std::string> answers;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Each case is asked for by its index, so the daemon can return a prepared response without
    // knowing what it tests.
    answers["case " + std::to_string(i)] = cases[i].response;
  }
  daemon_.set_script(table(answers));
  // All cases run over this one connection, so a response read too short or too far would spoil
  // the case after it.
  auto conn = connection();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.response);
    ASSERT_EQ(irs_irp_send_command(conn.get(), "case %zu", i), 0);
    int code = 0;
    char text[256];
    char* body = nullptr;
    std::size_t body_size = 0;
    ASSERT_EQ(irs_irp_get_full_response(conn.get(), &code, text, sizeof text,
                                        &body, &body_size),
              0);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(text, c.text);
    // The last case has null in the table because its body is built from long_line; it is
    // recognised by its index.
    const std::string expected =
        c.body != nullptr ? c.body
        : i == std::size(cases) - 1
            ? long_line + "\n" + long_line + "\n" + long_line + "\n"
            : "";
    EXPECT_EQ(body != nullptr ? std::string(body) : "", expected);
    if (body != nullptr) {
      // The size reported is that of the block, which has room for the text and its terminating
      // null.
      EXPECT_GE(body_size, expected.size() + 1);
      // The body belongs to the caller and must go back with the same size it was handed out with.
      memput(body, body_size);
    }
  }
}

TEST_F(IrpClient, LinesSplitAcrossSegments) {
  daemon_.set_script([](IrpPeer& peer, int) {
    // Taken as byte offsets, the cuts fall inside the code, inside the text and between CR and LF,
    // so each must survive being split.
    peer.send_cut("200 Ready\r\n", {1, 5, 10}, milliseconds(20));
    if (peer.command()) {
      // These cuts fall between the CR and LF of the first line, right after it, twice within the
      // address, and just before the closing dot.
      peer.send_cut(kWww, {7, 8, 30, 31, 38}, milliseconds(20));
    }
    peer.idle(milliseconds(2000), true);
  });
  EXPECT_EQ(address_text(hosts().byname("www")), "192.0.2.1");
}

TEST_F(IrpClient, ALongLineIsReadInPieces) {
  daemon_.set_script([](IrpPeer& peer, int) {
    // Greeting and data go out together, so what is read beyond the greeting has to be kept for
    // the reads that follow.
    peer.send("200 Ready\r\nabcdefghij\nk\n");
    peer.idle(milliseconds(2000), true);
  });
  auto conn = connection();
  // Room for four characters and the null. "abcdefghij" therefore arrives as "abcd", "efgh" and
  // "ij" with its LF, and the LF tells the caller that the line is complete.
  char piece[5];
  std::vector<std::string> pieces;
  for (int i = 0; i < 4; ++i) {
    ASSERT_GT(irs_irp_read_line(conn.get(), piece, sizeof piece), 0);
    pieces.emplace_back(piece);
  }
  EXPECT_EQ(pieces, (std::vector<std::string>{"abcd", "efgh", "ij\n", "k\n"}));
}

// Whatever is wrong with an answer, the lookup fails, and the next one is
// answered correctly on a new connection: nothing left over from the bad
// answer is read as the answer to another question.
TEST_F(IrpClient, AfterABadAnswerTheNextLookupStartsAfresh) {
  // A well-formed answer with a wrong address. If the client went on reading the old connection,
  // the next lookup would be given 10.9.9.9.
  const std::string leftover = "211 ok\r\nwww@@AF_INET@4@10.9.9.9@\r\n.\r\n";
  // 627 bytes with its line end, mostly padding. One fits under the cap of 1000 set below and two
  // do not, while each stays within the limit for a single line, so only the cap can be what
  // fails.
  const std::string body_line =
      "www@@AF_INET@4@192.0.2.1@" + std::string(600, ' ') + "\r\n";
  struct Case {
    const char* what;
    std::string answer;
    bool reset = false;
  } cases[] = {
      {"line over 1023 characters", std::string(1100, 'x') + "\r\n" + leftover},
      {"line of 1023 characters and LF", std::string(1023, '2') + "\n"},
      {"line without a code", "hello\r\n" + leftover},
      {"code beyond int", "99999999999 big\r\n" + leftover},
      {"body over the cap", "211 ok\r\n" + body_line + body_line + leftover},
      {"body line over 1023 characters",
       "211 ok\r\n" + std::string(1500, 'y') + "\r\n.\r\n" + leftover},
      {"reset in the body", "211 ok\r\nwww@@AF", true},
      {"end of stream in the body", "211 ok\r\nwww@@AF_INET@4@192"},
      {"end of stream in the line", "211 o"},
  };
  ScopedEnv cap("IRPDMAXBODY", "1000");
  // Taken before the first connection; the check at the end returns to this number.
  const int descriptors = test::open_descriptor_count();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    daemon_.set_script([&c](IrpPeer& peer, int connection) {
      // Connections are numbered from 0 across scripts and each case uses two, so the even one
      // gets the bad answer and the odd one a daemon that behaves.
      if (connection % 2 == 1) {
        table({{"gethostbyname2 mail AF_INET", kMail}})(peer, connection);
        return;
      }
      peer.send("200 Ready\r\n");
      // Waits for the question, so that the bad data is the answer to a command and not part of
      // the greeting.
      if (!peer.command()) return;
      peer.send(c.answer);
      if (c.reset) {
        peer.reset();
        return;
      }
      peer.idle(milliseconds(c.answer.size() > 1024 ? 2000 : 200), true);
    });
    const int before = daemon_.connections();
    EXPECT_EQ(hosts().byname("www"), nullptr);
    EXPECT_EQ(address_text(hosts().byname("mail")), "192.0.2.25");
    // Exactly two: the bad answer is not asked for again, and the lookup after it does not reuse
    // the connection.
    EXPECT_EQ(daemon_.connections(), before + 2);
    // Closes the good connection, so that the next case starts with a new, even-numbered one.
    hosts().minimize();
  }
  // The daemon lives in this process, so its ends count as well. Reaching the baseline shows that
  // both sides closed each connection, including those that failed.
  EXPECT_EQ(descriptors_settled_at(descriptors), descriptors);
}

// Commands and responses alternate: what the daemon sends beyond the
// response to a command (with it, or after it) answers no later question.
TEST_F(IrpClient, WhatNoCommandAskedForAnswersNothing) {
  // Shaped as a proper answer to the mail lookup but with a wrong address, so reading it by
  // mistake shows in the result.
  const std::string bogus = "211 ok\r\nmail@@AF_INET@4@10.9.9.9@\r\n.\r\n";
  struct Case {
    const char* what;
    const char* asked;  // looked up first
    std::string answer;
    std::string later;  // sent once the answer was taken
  } cases[] = {
      {"a second response with the first", "www", kWww + bogus, ""},
      {"a second response after the first", "www", kWww, bogus},
      {"a body after a code that announces none", "gone",
       "210 none\r\nmail@@AF_INET@4@10.9.9.9@\r\n.\r\n", ""},
  };
  // Counts the cases whose daemon has sent all it will send unasked.
  std::atomic<int> sent_all{0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = sent_all.load();
    daemon_.set_script([&c, &sent_all](IrpPeer& peer, int) {
      peer.send("200 Ready\r\n");
      while (auto command = peer.command()) {
        // The real question gets the right answer on whichever connection it arrives, so a wrong
        // address can come only from the unasked bytes.
        if (*command == "gethostbyname2 mail AF_INET") {
          peer.send(kMail);
          continue;
        }
        peer.send(c.answer);
        if (!c.later.empty()) {
          // Gives the client time to take the first answer, so that the extra one arrives
          // separately, while the connection lies idle.
          std::this_thread::sleep_for(milliseconds(20));
          peer.send(c.later);
        }
        // Counted on the daemon's thread after the last send, hence the atomic.
        ++sent_all;
      }
    });
    // Only brings the connection into the state to be tested; its result does not matter here.
    hosts().byname(c.asked);
    // Waits up to about two seconds until the extra bytes are sent. Asking for mail earlier could
    // pass simply because they had not arrived yet.
    for (int i = 0; i < 2000 && sent_all.load() == before; ++i) {
      std::this_thread::sleep_for(milliseconds(1));
    }
    EXPECT_EQ(address_text(hosts().byname("mail")), "192.0.2.25");
    hosts().minimize();
  }
}

TEST_F(IrpClient, AConnectionTheDaemonClosedIsOpenedAgainOnce) {
  // The daemon answers one command per connection, then closes it.
  daemon_.set_script([](IrpPeer& peer, int) {
    // Returning from the script after one answer closes the connection, so the client finds out
    // only when it next uses it.
    peer.send("200 Ready\r\n");
    if (auto command = peer.command()) {
      peer.send(*command == "gethostbyname2 www AF_INET" ? kWww : kMail);
    }
  });
  EXPECT_EQ(address_text(hosts().byname("www")), "192.0.2.1");
  EXPECT_EQ(address_text(hosts().byname("mail")), "192.0.2.25");
  // The second lookup meets the closed connection, opens another and repeats its command there, so
  // the caller sees no failure.
  EXPECT_EQ(daemon_.connections(), 2);

  // A connection that closes before it answers is not tried a third time.
  daemon_.set_script([](IrpPeer& peer, int connection) {
    peer.send("200 Ready\r\n");
    // Connections 0 and 1 were used above. Number 2 answers www and closes; the mail lookup finds
    // it closed and opens number 3, which closes without answering. The lookup then gives up,
    // which makes four in all.
    if (peer.command() && connection == 2) peer.send(kWww);
  });
  EXPECT_EQ(address_text(hosts().byname("www")), "192.0.2.1");
  EXPECT_EQ(hosts().byname("mail"), nullptr);
  EXPECT_EQ(daemon_.connections(), 4);
}

TEST_F(IrpClient, SilenceAndDripsEndAtTheDeadline) {
  // Fractions of a second are accepted, which keeps these cases short.
  ScopedEnv short_wait("IRPDTIMEOUT", "0.3");
  struct Case {
    const char* what;
    std::function<void(IrpPeer&)> script;
  } cases[] = {
      {"no greeting",
       [](IrpPeer& peer) { peer.idle(milliseconds(3000), true); }},
      {"no answer",
       [](IrpPeer& peer) {
         peer.send("200 Ready\r\n");
         peer.idle(milliseconds(3000), true);
       }},
      {"a dripped greeting",
       [](IrpPeer& peer) { peer.drip("200 Ready\r\n", milliseconds(100)); }},
      {"a dripped answer",
       [](IrpPeer& peer) {
         peer.send("200 Ready\r\n");
         if (peer.command()) peer.drip(kWww, milliseconds(50));
       }},
      {"a body without end",
       [](IrpPeer& peer) {
         peer.send("200 Ready\r\n");
         // The entry is complete but the closing dot is missing, so the client must not return it.
         if (peer.command()) peer.send("211 ok\r\nwww@@AF_INET@4@1.2.3.4@\r\n");
         peer.idle(milliseconds(3000), true);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    daemon_.set_script([&c](IrpPeer& peer, int) { c.script(peer); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(hosts().byname("www"), nullptr);
    const double took = seconds_since(start);
    // The lower bound shows that the client did wait, with a little slack for the clock. The upper
    // bound is far below the three seconds the silent scripts last, so it is the client's deadline
    // that ends the wait.
    EXPECT_GE(took, 0.25);
    EXPECT_LT(took, 1.5);
  }
}

// A command sent straight on a connection starts its exchange's deadline:
// time the connection lay idle before it does not count.
TEST_F(IrpClient, ACommandSentDirectlyHasItsOwnDeadline) {
  ScopedEnv short_wait("IRPDTIMEOUT", "0.2");
  daemon_.set_script([](IrpPeer& peer, int) {
    peer.send("200 Ready\r\n");
    while (peer.command()) {
      // Delays the answer a little, so that the client really has to wait for it and an expired
      // deadline would show.
      std::this_thread::sleep_for(milliseconds(20));
      peer.send(kWww);
    }
  });
  auto conn = connection();
  // Longer than the whole 0.2 second limit, so a deadline still running from the greeting would
  // have passed by now.
  std::this_thread::sleep_for(milliseconds(300));
  ASSERT_EQ(irs_irp_send_command(conn.get(), "gethostbyname2 www AF_INET"), 0);
  // Without a text buffer only the code is wanted; 211 announces a body, which is left unread
  // here.
  EXPECT_EQ(irs_irp_read_response(conn.get(), nullptr, 0), 211);
}

TEST_F(IrpClient, ArgumentsThatCouldAddToTheCommandAreNeverSent) {
  auto nw = acc_->nw_map();
  auto pr = acc_->pr_map();
  auto sv = acc_->sv_map();
  auto ng = acc_->ng_map();
  // Blanks separate arguments and line ends separate commands: "a\r\ngethostent" would reach the
  // daemon as two commands. An empty argument would shift those after it.
  for (const char* bad : {"", "a b", "a\tb", "a\r\ngethostent", "a\n", "a\r"}) {
    SCOPED_TRACE(testing::PrintToString(bad));
    EXPECT_EQ(hosts().byname(bad), nullptr);
    EXPECT_EQ(hosts().byname2(bad, AF_INET6), nullptr);
    EXPECT_EQ(nw->byname(bad, AF_INET), nullptr);
    EXPECT_EQ(pr->byname(bad), nullptr);
    EXPECT_EQ(sv->byname(bad, "tcp"), nullptr);
    // The protocol is checked as well as the name, here and in the lookup by port.
    EXPECT_EQ(sv->byname("domain", bad), nullptr);
    EXPECT_EQ(sv->byport(htons(53), bad), nullptr);
    ng->rewind(bad);
    EXPECT_EQ(ng->test(bad, "h", "u", "d"), 0);
    // In a netgroup triple the comma separates the fields, so "a,b" would read as two. It stands
    // in for the empty string, because an empty field has a meaning of its own there.
    EXPECT_EQ(ng->test("g", bad[0] != '\0' ? bad : "a,b", "u", "d"), 0);
  }
  // A parenthesis could upset the brackets around the triple, and is refused for the same reason.
  EXPECT_EQ(ng->test("g", "a(b", nullptr, nullptr), 0);
  EXPECT_EQ(hosts().byname(nullptr), nullptr);
  // Nothing reached the daemon: the arguments are refused before sending, not by its answer.
  EXPECT_EQ(daemon_.commands(), std::vector<std::string>{});

  // A command assembled by a caller is checked as a whole.
  auto conn = connection();
  // The check is made on the text after formatting, so it also covers what an argument brings in.
  EXPECT_EQ(irs_irp_send_command(conn.get(), "getprotobyname %s", "a\r\nb"),
            -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(IrpClient, OverLongCommandsFailTheLookupOnly) {
  daemon_.set_script(test::irp_scripts::answering(
      [](const std::string&) { return std::string("500 no\r\n"); }));
  auto conn = connection();
  // 1022 characters is the longest command accepted; the next call, with one more, is refused.
  EXPECT_EQ(
      irs_irp_send_command(conn.get(), "%s", std::string(1022, 'a').c_str()),
      0);
  LogCapture log;
  errno = 0;
  EXPECT_EQ(
      irs_irp_send_command(conn.get(), "%s", std::string(1023, 'b').c_str()),
      -1);
  EXPECT_EQ(errno, EMSGSIZE);
  // A name that makes the command too long ends as an ordinary miss for the caller.
  EXPECT_EQ(hosts().byname(std::string(1100, 'c').c_str()), nullptr);
  const std::string logged = log.text();
  EXPECT_NE(logged.find("memory overrun in irs_irp_send_command()"),
            std::string::npos)
      << logged;
  // The daemon records commands on its own thread, so this waits up to half a second for the first
  // to appear.
  for (int i = 0; i < 50 && daemon_.commands().empty(); ++i) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  // Only the longest valid command arrived; of the others not even a part was sent.
  EXPECT_EQ(daemon_.commands(),
            std::vector<std::string>{std::string(1022, 'a')});
}

TEST_F(IrpClient, TheCommandsOfEveryMap) {
  // Refusing each command leaves no entry to answer from, so the calls below cannot be served
  // without asking.
  daemon_.set_script(test::irp_scripts::answering(
      [](const std::string&) { return std::string("500 no\r\n"); }));
  auto nw = acc_->nw_map();
  auto pr = acc_->pr_map();
  auto sv = acc_->sv_map();
  auto ng = acc_->ng_map();
  unsigned char v4[4] = {192, 0, 2, 1};
  in6_addr loopback = IN6ADDR_LOOPBACK_INIT;
  unsigned char v6_long[16];
  inet_pton(AF_INET6, "2001:db8:0:0:1:2:3:4", v6_long);
  unsigned char ten_one[4] = {10, 1, 0, 0};
  const char* host = nullptr;
  const char* user = nullptr;
  const char* domain = nullptr;

  // byname asks for IPv4, so it sends the same command as byname2 with AF_INET.
  hosts().byname("www");
  hosts().byname2("www", AF_INET6);
  hosts().byaddr(v4, 4, AF_INET);
  hosts().byaddr(&loopback, 16, AF_INET6);
  hosts().byaddr(v6_long, 16, AF_INET6);
  hosts().byaddr(v4, 4, AF_INET6);  // a length not of its family: nothing
  hosts().next();
  hosts().rewind();
  nw->byname("ten", AF_INET);
  nw->byaddr(ten_one, 16, AF_INET);
  nw->next();
  nw->rewind();
  pr->byname("tcp");
  pr->bynumber(6);
  pr->next();
  pr->rewind();
  sv->byname("domain", "udp");
  // Without a protocol the command simply ends after the name or port.
  sv->byname("domain", nullptr);
  // Ports are passed in network order and sent as decimal numbers in host order, so htons(53)
  // becomes 53.
  sv->byport(htons(53), "udp");
  sv->byport(htons(40000), nullptr);
  sv->next();
  sv->rewind();
  ng->rewind("trusted");
  ng->next(&host, &user, &domain);
  // A null member becomes an empty field, and the commas stay: "(h1,u1,)".
  ng->test("trusted", "h1", "u1", nullptr);
  EXPECT_EQ(daemon_.commands(), (std::vector<std::string>{
                                    "gethostbyname2 www AF_INET",
                                    "gethostbyname2 www AF_INET6",
                                    "gethostbyaddr 192.0.2.1 AF_INET",
                                    "gethostbyaddr ::1 AF_INET6",
                                    "gethostbyaddr 2001:db8::1:2:3:4 AF_INET6",
                                    "gethostent",
                                    "sethostent",
                                    "getnetbyname ten",
                                    "getnetbyaddr 10.1/16 AF_INET",
                                    "getnetent",
                                    "setnetent",
                                    "getprotobyname tcp",
                                    "getprotobynumber 6",
                                    "getprotoent",
                                    "setprotoent",
                                    "getservbyname domain udp",
                                    "getservbyname domain",
                                    "getservbyport 53 udp",
                                    "getservbyport 40000",
                                    "getservent",
                                    "setservent",
                                    "setnetgrent trusted",
                                    "getnetgrent",
                                    "innetgr trusted (h1,u1,)",
                                }));
  // All maps of one source share its connection, so the daemon sees their commands in the order of
  // the calls.
  EXPECT_EQ(daemon_.connections(), 1);
}

TEST_F(IrpClient, TheLastEntryAnswersTheSameQuestion) {
  daemon_.set_script(table({
      {"gethostbyname2 www AF_INET", kWww},
      {"gethostbyname2 gone AF_INET", "210 no such host\r\n"},
      {"getservbyname domain tcp", "251 ok\r\ndomain::53:tcp:\r\n.\r\n"},
      {"getservbyname domain", "251 ok\r\ndomain::53:udp:\r\n.\r\n"},
  }));
  hostent* www = hosts().byname("www");
  ASSERT_NE(www, nullptr);
  // The same pointer and, in the list at the end, no second command: the kept entry answered.
  EXPECT_EQ(hosts().byname("www"), www);
  unsigned char v4[4] = {192, 0, 2, 1};
  EXPECT_EQ(hosts().byaddr(v4, 4, AF_INET), www);
  // The kept entry is IPv4, so a question for the other family has to go to the daemon even though
  // the name matches.
  EXPECT_EQ(hosts().byname2("www", AF_INET6), nullptr);
  // A miss leaves the entry alone.
  EXPECT_EQ(hosts().byname("gone"), nullptr);
  EXPECT_STREQ(www->h_name, "www");
  // Minimising keeps the entry the front end is about to return, but the
  // next lookup asks again.
  hosts().minimize();
  EXPECT_STREQ(www->h_name, "www");
  // The list below shows this lookup being sent again; the map then returns it in the same entry
  // object.
  EXPECT_EQ(hosts().byname("www"), www);

  auto sv = acc_->sv_map();
  ASSERT_NE(sv->byname("domain", "tcp"), nullptr);
  // The protocol is compared without regard to case, so "TCP" finds the entry kept for "tcp".
  EXPECT_NE(sv->byname("domain", "TCP"), nullptr);
  EXPECT_EQ(sv->byport(htons(53), "Tcp"), sv->byname("domain", "tcp"));
  // Without a protocol the kept tcp entry is no answer, since the daemon may prefer another one,
  // here udp. Such a question is sent each time, which is why it stands twice in the list.
  EXPECT_STREQ(sv->byname("domain", nullptr)->s_proto, "udp");
  EXPECT_STREQ(sv->byname("domain", nullptr)->s_proto, "udp");
  EXPECT_EQ(daemon_.commands(),
            (std::vector<std::string>{
                "gethostbyname2 www AF_INET", "gethostbyname2 www AF_INET6",
                "gethostbyname2 gone AF_INET", "gethostbyname2 www AF_INET",
                "getservbyname domain tcp", "getservbyname domain",
                "getservbyname domain"}));
}

TEST_F(IrpClient, EntriesThatDoNotReadAreMisses) {
  daemon_.set_script(table({
      {"gethostbyname2 v4 AF_INET",
       "211 ok\r\nv4@@AF_INET@16@192.0.2.1@\r\n.\r\n"},
      {"gethostbyname2 v6 AF_INET6", "211 ok\r\nv6@@AF_INET6@4@::1@\r\n.\r\n"},
      {"gethostbyname2 www AF_INET", kWww},
  }));
  EXPECT_EQ(hosts().byname("v4"), nullptr);
  EXPECT_EQ(hosts().byname2("v6", AF_INET6), nullptr);
  EXPECT_EQ(address_text(hosts().byname("www")), "192.0.2.1");
  // The responses were framed correctly and only their contents were bad, so the connection stays
  // in use, unlike after a broken answer.
  EXPECT_EQ(daemon_.connections(), 1);
}

TEST_F(IrpClient, RestartsAreLoggedWhenRefused) {
  // sethostent is missing from the table and so gets "500 unknown". For setprotoent, 262 is the
  // code for success; for setservent, 251 is a lookup's code and counts as a refusal.
  daemon_.set_script(table({
      {"setprotoent", "262 restarted\r\n"},
      {"setservent", "251 odd\r\nbody@@\r\n.\r\n"},
      {"setnetgrent g", "500 no such group\r\n"},
      {"gethostbyname2 www AF_INET", kWww},
  }));
  auto pr = acc_->pr_map();
  auto sv = acc_->sv_map();
  auto ng = acc_->ng_map();
  {
    LogCapture log;
    hosts().rewind();
    pr->rewind();
    sv->rewind();  // the body is read and dropped
    ng->rewind("g");
    // Would fail if the unexpected body of setservent were still waiting on the connection.
    EXPECT_EQ(address_text(hosts().byname("www")), "192.0.2.1");
    const std::string logged = log.text();
    EXPECT_NE(logged.find("sethostent failed: unknown\\x0d\\x0a"),
              std::string::npos)
        << logged;
    EXPECT_EQ(logged.find("setprotoent failed"), std::string::npos) << logged;
    EXPECT_NE(logged.find("setservent failed: odd\\x0d\\x0a"),
              std::string::npos);
    EXPECT_NE(logged.find("setnetgrent(g) failed: no such group\\x0d\\x0a"),
              std::string::npos);
  }
  // Silences the messages about refused restarts too, not just those about the greeting.
  irp_log_errors = 0;
  LogCapture quiet;
  hosts().rewind();
  ng->rewind("g");
  EXPECT_EQ(quiet.text(), "");
  irp_log_errors = 1;
}

TEST_F(IrpClient, NetgroupMembersAndTests) {
  daemon_.set_script([](IrpPeer& peer, int) {
    peer.send("200 Ready\r\n");
    // Lives as long as the connection: the daemon keeps the position in the list, and setnetgrent
    // puts it back to the start.
    int member = 0;
    const char* members[] = {"271 m\r\n(h1,u1,d1)\r\n.\r\n",
                             "271 m\r\n(h2,,)\r\n.\r\n", "270 end\r\n"};
    while (auto command = peer.command()) {
      if (*command == "setnetgrent trusted") {
        member = 0;
        peer.send("275 listing\r\n");
      } else if (*command == "getnetgrent") {
        // Stops at the last element, so further requests keep getting "270 end".
        peer.send(members[std::min(member++, 2)]);
      } else {
        peer.send(*command == "innetgr trusted (h1,u1,d1)" ? "273 yes\r\n"
                                                           : "274 no\r\n");
      }
    }
  });
  auto ng = acc_->ng_map();
  ng->rewind("trusted");
  std::vector<std::string> listed;
  const char* host;
  const char* user;
  const char* domain;
  // Each round is one getnetgrent command: 271 brings a member in its body and gives 1, while 270
  // ends the loop.
  while (ng->next(&host, &user, &domain) == 1) {
    // An empty field arrives as a null pointer, not as an empty string, so "(h2,,)" is listed as
    // "h2,-,-".
    auto part = [](const char* p) {
      return p == nullptr ? "-" : std::string(p);
    };
    listed.push_back(part(host) + "," + part(user) + "," + part(domain));
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"h1,u1,d1", "h2,-,-"}));
  EXPECT_EQ(ng->test("trusted", "h1", "u1", "d1"), 1);
  // The group is part of the question: the same triple in another group gets 274, which means no.
  EXPECT_EQ(ng->test("guests", "h1", "u1", "d1"), 0);
}

TEST_F(IrpClient, MinimizeClosesTheConnectionOfEveryMap) {
  daemon_.set_script(table({
      {"gethostbyname2 www AF_INET", kWww},
      {"getprotobyname tcp", "261 ok\r\ntcp:TCP:6:\r\n.\r\n"},
  }));
  auto pr = acc_->pr_map();
  // Opens the connection through the host map, so that there is one for the other map to close.
  ASSERT_NE(hosts().byname("www"), nullptr);
  pr->minimize();
  // The connection was shared, so closing it through one map makes the next lookup of any map open
  // a second one.
  EXPECT_EQ(pr->byname("tcp")->p_proto, 6);
  EXPECT_EQ(daemon_.connections(), 2);
}

// The switch asks the daemon where irs.conf names it.
TEST_F(IrpClient, ThroughTheSwitch) {
  test::LookupEnvironment lookups;
  // Only the daemon is named as a source for hosts, so a hit must have come from it and a miss has
  // nowhere else to go.
  lookups.write("irs.conf", "hosts irp\n");
  EXPECT_EQ(address_text(gethostbyname("www")), "192.0.2.1");
  EXPECT_EQ(gethostbyname("nowhere"), nullptr);
}

}  // namespace
}  // namespace nsw
