/*
 * Turns each message into one text line and hands it to the platform's log. LogMessage is the path
 * for everything, CheckFailed included: it normalises the severity, calls the sink under its
 * mutex, then formats and writes outside that lock, and last ends the process if the message was
 * fatal. The sink is guarded by the mutex, the output switch is a separate atomic.
 */
#include "util/log.h"

#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"

#ifdef __ANDROID__
#include <android/log.h>
#endif

namespace util {
namespace {

std::mutex& SinkMutex() {
  // Never deleted, so code that logs during static destruction still finds a live mutex; the same
  // holds for the sink.
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

std::atomic<bool> output_enabled{true};

LogSink& Sink() {
  static LogSink* sink = new LogSink;
  return *sink;
}

const char* Basename(const char* file) {
  const char* base = file;
  // Keeps the part after the last slash: "a/b/log.cc" gives "log.cc", and a path without a slash
  // comes back whole.
  for (const char* p = file; *p != '\0'; ++p) {
    if (*p == '/') base = p + 1;
  }
  return base;
}

std::string FormatLine(absl::LogSeverity severity, const char* file, int line,
                       absl::string_view message) {
  timeval now;
  gettimeofday(&now, nullptr);
  tm local;
  localtime_r(&now.tv_sec, &local);
  // A message that already ends its last line (a Java stack trace) gets no
  // second line break.
  const char* end = absl::EndsWith(message, "\n") ? "" : "\n";
  // snprintf rather than absl::StrFormat, whose integer conversions bring
  // its floating-point ones (16 KB) into the library.
  char stamp[64];
  // tm_mon counts from 0, hence the + 1: a warning on 5 March starts with "W0305".
  std::snprintf(stamp, sizeof(stamp), "%c%02d%02d %02d:%02d:%02d.%06d %7d ",
                absl::LogSeverityName(severity)[0], local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_usec),
                static_cast<int>(syscall(SYS_gettid)));
  return absl::StrCat(stamp, Basename(file), ":", line, "] ", message, end);
}

void Write(absl::LogSeverity severity, const std::string& text) {
#ifdef __ANDROID__
  int priority = ANDROID_LOG_INFO;
  switch (severity) {
    case absl::LogSeverity::kInfo: priority = ANDROID_LOG_INFO; break;
    case absl::LogSeverity::kWarning: priority = ANDROID_LOG_WARN; break;
    case absl::LogSeverity::kError: priority = ANDROID_LOG_ERROR; break;
    case absl::LogSeverity::kFatal: priority = ANDROID_LOG_FATAL; break;
  }
  __android_log_write(priority, "rectifier", text.c_str());
#else
  (void)severity;
  // One call per line: stdio locks the stream for each call, so lines from different threads do
  // not mix.
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
#endif
}

}  // namespace

void LogMessage(absl::LogSeverity severity, const char* file, int line,
                absl::string_view message, bool quiet) {
  severity = absl::NormalizeLogSeverity(severity);
  {
    // Held while the sink runs, and not recursive: a sink must not log or replace itself.
    std::lock_guard<std::mutex> lock(SinkMutex());
    if (Sink()) Sink()(severity, file, line, message);
  }
  if (output_enabled.load(std::memory_order_relaxed) || severity == absl::LogSeverity::kFatal) {
    Write(severity, FormatLine(severity, file, line, message));
  }
  if (severity == absl::LogSeverity::kFatal) {
    // _Exit skips atexit handlers and static destructors.
    if (quiet) std::_Exit(1);
    std::abort();
  }
}

void CheckFailed(const char* file, int line, const char* condition) {
  LogMessage(absl::LogSeverity::kFatal, file, line,
             std::string("Check failed: ") + condition);
  std::abort();  // Not reached: FATAL aborts.
}

void SetLogOutput(bool enabled) { output_enabled.store(enabled, std::memory_order_relaxed); }

void SetLogSinkForTesting(LogSink sink) {
  std::lock_guard<std::mutex> lock(SinkMutex());
  Sink() = std::move(sink);
}

}  // namespace util
