// Several inputs in one command (`scan` and `enhance` with --out-dir): where
// each output goes, and running them on several threads with one report each.
#ifndef RECTIFIER_TOOLS_BATCH_H_
#define RECTIFIER_TOOLS_BATCH_H_

#include <functional>
#include <string>
#include <vector>

#include "CLI/CLI.hpp"
#include "tools/commands.h"

namespace rectifier {
namespace tools {

struct BatchItem {
  std::string input;
  std::string output;
};

// The positional files and the batch options of a command.
struct BatchArgs {
  std::vector<std::string> files;  // IN OUT, or inputs with --out-dir
  std::string out_dir;
  int jobs = 0;  // 0: one per core
};

// Adds FILES, --out-dir and --jobs to `cmd`.
void AddBatchOptions(CLI::App* cmd, BatchArgs* args);

// The items `args` asks for: one IN, OUT pair without --out-dir; with it, each
// input's output is DIR/<input's name without extension>.jpg. False with a
// usage error in *error for another count of files, for two inputs that
// would write the same output, or an output that would replace its input.
bool PlanBatch(const BatchArgs& args, std::vector<BatchItem>* items, std::string* error);

// Runs `work` on every item on `jobs` threads (0: one per core; never more
// than there are items), calling `done` with each outcome as it completes,
// one call at a time. A failing item never stops the others.
void RunBatchItems(const std::vector<BatchItem>& items, int jobs,
                   const std::function<Outcome(const BatchItem&)>& work,
                   const std::function<void(const Outcome&)>& done);

// RunBatchItems with each outcome reported, and a progress line on stderr
// when it is a terminal and there is more than one item. Returns 1 if any
// item failed, else 3 if any found no page, else 0.
int RunBatch(const std::vector<BatchItem>& items, int jobs,
             const std::function<Outcome(const BatchItem&)>& work);

// Plans `batch` (a usage error, exit 2, when it cannot be) and runs `work` on
// its one item, or on all of them into --out-dir (created if missing).
int RunBatchCommand(const BatchArgs& batch, const std::function<Outcome(const BatchItem&)>& work);

}  // namespace tools
}  // namespace rectifier

#endif  // RECTIFIER_TOOLS_BATCH_H_
