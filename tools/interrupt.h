// SIGINT and SIGTERM for the tool: the handler only records the signal; the
// work sees it through a Cancellation, as the library's cancellation hook,
// stops where it is, removes what it had half written, and the tool exits
// with 128 + the signal's number (130, 143). The library itself never
// handles a signal.
#ifndef RECTIFIER_TOOLS_INTERRUPT_H_
#define RECTIFIER_TOOLS_INTERRUPT_H_

#include "util/cancellation.h"

namespace rectifier {
namespace tools {

// Installs the handlers (restarting interrupted system calls, so that a
// write in progress is not failed by the signal), except for a signal that
// the process started with ignored.
void InstallInterruptHandlers();

// The first signal received, or 0.
int InterruptSignal();

// Requested once a signal came.
const Cancellation* InterruptCancellation();

// 128 + InterruptSignal(): the exit status of an interrupted run.
int InterruptedExitCode();

}  // namespace tools
}  // namespace rectifier

#endif  // RECTIFIER_TOOLS_INTERRUPT_H_
