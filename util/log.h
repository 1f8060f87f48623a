// The library's log: one line per message, with severity letter, time, thread
// and source position, on stderr (on Android, the system log). Messages can be
// attributed to another file and line than the caller's, which the JNI helper
// needs to name the site that created it.
#ifndef RECTIFIER_UTIL_LOG_H_
#define RECTIFIER_UTIL_LOG_H_

#include <functional>
#include <string>

#include "absl/base/log_severity.h"
#include "absl/strings/string_view.h"

namespace util {

// Writes `message` at `severity` (below INFO counts as INFO, above FATAL as
// ERROR). After a FATAL message the process aborts, or exits with status 1
// when `quiet` is set.
void LogMessage(absl::LogSeverity severity, const char* file, int line,
                absl::string_view message, bool quiet = false);

// A fatal check failure: logs "Check failed: <condition>" at FATAL and aborts.
[[noreturn]] void CheckFailed(const char* file, int line, const char* condition);

// Whether messages are written (on by default). A command-line program that
// reports failures itself turns it off; FATAL messages are written anyway,
// and the test sink sees every message either way.
void SetLogOutput(bool enabled);

// Tests observe the log through this: every normalised message is passed to
// the sink, if any, before it is written. Pass nullptr to remove it.
using LogSink = std::function<void(absl::LogSeverity severity, const char* file,
                                   int line, absl::string_view message)>;
void SetLogSinkForTesting(LogSink sink);

}  // namespace util

#define RECTIFIER_LOG(severity, message)                                   \
  ::util::LogMessage(::absl::LogSeverity::k##severity, __FILE__, __LINE__, \
                     (message))

#define RECTIFIER_CHECK(condition)                                \
  do {                                                            \
    if (!(condition)) {                                           \
      ::util::CheckFailed(__FILE__, __LINE__, #condition);        \
    }                                                             \
  } while (false)

#endif  // RECTIFIER_UTIL_LOG_H_
