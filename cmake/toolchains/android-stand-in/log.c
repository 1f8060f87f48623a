/* Stand-in for the platform's liblog, so that a library built against the
   stand-in log header links. It is never run. */
#include <android/log.h>

int __android_log_write(int prio, const char* tag, const char* text) {
  (void)prio;
  (void)tag;
  (void)text;
  return 0;
}
