// A request to stop long work early, with no tie to any caller: the JNI layer
// wraps its Java signal in one, other callers pass none (null) and get the
// work done in full. Work that sees the request stops where it is and leaves
// its output partly written; the caller, who checks the request after each
// step, throws that output away. A request stays set once it reports true.
#ifndef RECTIFIER_UTIL_CANCELLATION_H_
#define RECTIFIER_UTIL_CANCELLATION_H_

#include <cstdint>

namespace rectifier {

// Polled between steps, and by CancelPoll inside the long loops. Must not
// throw; it may be called from the JPEG decoder between its rows.
struct Cancellation {
  bool (*requested)(void* context) = nullptr;
  void* context = nullptr;
};

inline bool CancelRequested(const Cancellation* cancel) {
  return cancel != nullptr && cancel->requested != nullptr && cancel->requested(cancel->context);
}

// About 256 rows of a 4,000-pixel-wide page between two polls: a fraction of
// a millisecond of any loop, so a request is seen soon and polling costs
// nothing to speak of.
inline constexpr int64_t kCancelPollPixels = int64_t{1} << 20;

// Counts the pixels a loop has done and polls the request after every
// kCancelPollPixels of them, whatever the loop's row length (a packed image
// may run as one long row).
class CancelPoll {
 public:
  explicit CancelPoll(const Cancellation* cancel) : cancel_(cancel) {}

  // True when the loop must stop: `pixels` more are done and a poll found
  // the request set. Always false without a request to poll.
  bool Stop(int64_t pixels) {
    if (cancel_ == nullptr) return false;
    budget_ -= pixels;
    if (budget_ > 0) return false;
    budget_ = kCancelPollPixels;
    return CancelRequested(cancel_);
  }

 private:
  const Cancellation* cancel_;
  int64_t budget_ = kCancelPollPixels;
};

}  // namespace rectifier

#endif  // RECTIFIER_UTIL_CANCELLATION_H_
