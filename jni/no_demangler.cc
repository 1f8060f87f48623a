// The C++ runtime linked into librectifier.so reaches its name demangler
// only from the message of an uncaught exception's terminate handler, which
// a natives library never lets happen; the demangler is about 47 KB of the
// shipped file. The link wraps it with this, and such a message gives the
// name as the compiler wrote it.
#include <cstddef>

extern "C" __attribute__((visibility("hidden"))) char* __wrap___cxa_demangle(
    const char* /*mangled*/, char* /*buffer*/, std::size_t* /*length*/, int* status) {
  if (status != nullptr) *status = -2;  // "not a valid name": the caller prints it as it is
  return nullptr;
}
