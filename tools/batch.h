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
  // Every file is an input and has no output of its own unless --out-dir
  // gives one (scan --pdf).
  bool inputs_only = false;
  // Outputs besides the items' (an overlay, a PDF), refused like theirs when
  // they are there.
  std::vector<std::string> other_outputs;
};

// Adds FILES, --out-dir and --jobs to `cmd`.
void AddBatchOptions(CLI::App* cmd, BatchArgs* args);

// The items `args` asks for: one IN, OUT pair without --out-dir; with it, each
// input's output is DIR/<input's name without extension>.jpg; with
// inputs_only and no --out-dir, inputs without outputs. False with a usage
// error in *error for another count of files, for two inputs that would
// write the same output, or an output that would replace its input.
bool PlanBatch(const BatchArgs& args, std::vector<BatchItem>* items, std::string* error);

// Runs `work` on every item on `jobs` threads (0: one per core; never more
// than there are items), calling `done` with each outcome in the items'
// order, one call at a time. A failing item never stops the others; a signal
// (see tools/interrupt.h) stops them all: each item not started, or whose
// work it cancelled, has the outcome "interrupted", with exit code 128 + the
// signal. Items are not started more than a few per thread ahead of the
// first unfinished one, so that the outcomes held for their turn stay few.
void RunBatchItems(const std::vector<BatchItem>& items, int jobs,
                   const std::function<Outcome(const BatchItem&)>& work,
                   const std::function<void(const Outcome&)>& done);

// Given each outcome in order before it is reported; it may turn it into a
// failure (scan --pdf adds the page to the document here).
using InOrder = std::function<void(Outcome*)>;

// RunBatchItems with each outcome reported in the items' order, and on
// stderr, when it is a terminal and there is more than one item, a progress
// line and at the end a summary ("30 pages, 2 failed, 1 without a page, in
// 0.7 s"). Returns 128 + the signal if a signal interrupted it, else 1 if any
// item failed, else 3 if any found no page, else 0.
int RunBatch(const std::vector<BatchItem>& items, int jobs,
             const std::function<Outcome(const BatchItem&)>& work,
             const InOrder& in_order = nullptr);

// Plans `batch` (a usage error, exit 2, when it cannot be, or when an output
// is already there without --overwrite, before any work) and runs `work` on
// its one item, or on all of them into --out-dir (created if missing).
// `before` runs once the plan stands, before any work; a failure's exit
// status from it ends the command.
int RunBatchCommand(const BatchArgs& batch, const std::function<Outcome(const BatchItem&)>& work,
                    const InOrder& in_order = nullptr,
                    const std::function<int(const std::vector<BatchItem>&)>& before = nullptr);

}  // namespace tools
}  // namespace rectifier

#endif  // RECTIFIER_TOOLS_BATCH_H_
