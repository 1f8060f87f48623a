// Stand-in for the platform's log header, for checking the Android build on a
// machine without the NDK. Only what the library calls.
#ifndef RECTIFIER_ANDROID_STAND_IN_LOG_H_
#define RECTIFIER_ANDROID_STAND_IN_LOG_H_

#ifdef __cplusplus
extern "C" {
#endif

typedef enum android_LogPriority {
  ANDROID_LOG_UNKNOWN = 0,
  ANDROID_LOG_DEFAULT,
  ANDROID_LOG_VERBOSE,
  ANDROID_LOG_DEBUG,
  ANDROID_LOG_INFO,
  ANDROID_LOG_WARN,
  ANDROID_LOG_ERROR,
  ANDROID_LOG_FATAL,
  ANDROID_LOG_SILENT,
} android_LogPriority;

int __android_log_write(int prio, const char* tag, const char* text);

#ifdef __cplusplus
}
#endif

#endif  // RECTIFIER_ANDROID_STAND_IN_LOG_H_
