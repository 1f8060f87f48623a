/*
 * Tests the log from two sides. Those that go on after the message capture it through the sink;
 * those that match the written text or the end of the process run in a death-test child, whose
 * stderr and exit status are checked. The sinks hold references to locals, so each is removed
 * before its locals go out of scope.
 */
#include "util/log.h"

#include <csignal>
#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "gtest/gtest.h"

namespace util {
namespace {

using absl::LogSeverity;

// Raw -2 rises to INFO, while 4 and 7, beyond FATAL's 3, become ERROR and so do not end the test
// process. 3 itself is not in the table because it would abort.
TEST(LogTest, SeverityIsClampedToInfoAndError) {
  const struct {
    int severity;
    LogSeverity logged;
  } cases[] = {
      {-2, LogSeverity::kInfo},    {0, LogSeverity::kInfo},
      {1, LogSeverity::kWarning},  {2, LogSeverity::kError},
      {4, LogSeverity::kError},    {7, LogSeverity::kError},
  };
  for (const auto& c : cases) {
    std::vector<LogSeverity> seen;
    SetLogSinkForTesting([&](LogSeverity severity, const char*, int,
                             absl::string_view) { seen.push_back(severity); });
    LogMessage(static_cast<LogSeverity>(c.severity), __FILE__, __LINE__, "m");
    // Comes before ASSERT_EQ, which returns from the test on failure and would leave the sink with
    // a dangling reference to `seen`.
    SetLogSinkForTesting(nullptr);
    ASSERT_EQ(seen.size(), 1u) << c.severity;
    EXPECT_EQ(seen[0], c.logged) << c.severity;
  }
}

TEST(LogTest, SinkSeesTheGivenSiteAndMessage) {
  std::string file;
  int line = 0;
  std::string message;
  SetLogSinkForTesting([&](LogSeverity, const char* f, int l,
                           absl::string_view m) {
    file = f;
    line = l;
    message = std::string(m);
  });
  // The sink gets the full path and the line break unchanged; the directory is dropped only in the
  // written line.
  LogMessage(LogSeverity::kWarning, "elsewhere/site.cc", 321, "two\nlines");
  SetLogSinkForTesting(nullptr);
  EXPECT_EQ(file, "elsewhere/site.cc");
  EXPECT_EQ(line, 321);
  EXPECT_EQ(message, "two\nlines");
}

// The written line: severity letter, date and time, thread, file:line, text.
TEST(LogDeathTest, WritesOneLineToStderr) {
  EXPECT_EXIT(
      {
        LogMessage(LogSeverity::kWarning, "elsewhere/site.cc", 321, "hello");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^W[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6} +[0-9]+ "
      "site.cc:321\\] hello\n$");
}

TEST(LogDeathTest, FatalAbortsAfterLogging) {
  EXPECT_EXIT(LogMessage(LogSeverity::kFatal, "a.cc", 1, "the end"),
              ::testing::KilledBySignal(SIGABRT), "a.cc:1\\] the end");
}

TEST(LogDeathTest, QuietFatalExitsWithStatusOne) {
  EXPECT_EXIT(LogMessage(LogSeverity::kFatal, "a.cc", 2, "quietly", true),
              ::testing::ExitedWithCode(1), "^F.*a.cc:2\\] quietly\n$");
}

TEST(LogDeathTest, QuietMattersOnlyForFatal) {
  // Status 0 proves that LogMessage returned, since a quiet exit would have given 1.
  EXPECT_EXIT(
      {
        LogMessage(LogSeverity::kError, "a.cc", 3, "not the end", true);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "not the end");
}

TEST(LogDeathTest, FailedCheckNamesTheCondition) {
  int answer = 41;
  EXPECT_EXIT(RECTIFIER_CHECK(answer == 42),
              ::testing::KilledBySignal(SIGABRT),
              "log_test.cc:[0-9]+\\] Check failed: answer == 42");
}

}  // namespace
}  // namespace util
