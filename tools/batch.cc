/*
 * Plans, runs and reports a command's work over one file pair or many inputs. RunBatchCommand
 * turns the arguments into items with PlanBatch, checks and prepares the outputs, then runs a lone
 * pair directly or hands the list to RunBatch. RunBatch counts and reports outcomes, while
 * RunBatchItems below it shares the items among threads and delivers results in input order. An
 * interrupt signal is looked at before an item starts and after its work returns.
 */
#include "tools/batch.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "absl/strings/str_cat.h"
#include "tools/existing_outputs.h"
#include "tools/interrupt.h"

namespace rectifier {
namespace tools {
namespace {

// Once a signal came, an input not started, or one whose work the signal
// cancelled, is reported as interrupted.
Outcome Interrupted(const std::string& input) {
  Outcome outcome = Failure(input, "interrupted", InterruptedExitCode());
  outcome.input = input;
  return outcome;
}

bool CancelledBySignal(const Outcome& outcome) {
  // Work that succeeded despite the signal keeps its result, and a failure for another reason
  // keeps that reason.
  return InterruptSignal() != 0 && outcome.exit_code != kExitOk && outcome.reason == "cancelled";
}

// The same file by path, whether or not it exists yet.
std::string Canonical(const std::string& path) {
  std::error_code error;
  const std::filesystem::path p = std::filesystem::weakly_canonical(path, error);
  return error ? path : p.string();
}

}  // namespace

void AddBatchOptions(CLI::App* cmd, BatchArgs* args) {
  cmd->add_option("FILES", args->files,
                  "IN.jpg OUT.jpg, or with --out-dir any number of input JPEGs")
      ->required();
  cmd->add_option("--out-dir", args->out_dir,
                  "write each input's result as DIR/<input's name>.jpg (created if missing)");
  cmd->add_option("--jobs", args->jobs, "inputs processed at once (default: one per core)")
      ->check(CLI::Range(1, 1024));
}

bool PlanBatch(const BatchArgs& args, std::vector<BatchItem>* items, std::string* error) {
  items->clear();
  // No outputs to plan, so the items carry an empty one and the clash checks below do not apply.
  if (args.out_dir.empty() && args.inputs_only) {
    for (const std::string& in : args.files) items->push_back({in, ""});
    return true;
  }
  if (args.out_dir.empty()) {
    if (args.files.size() != 2) {
      *error = absl::StrCat("expected IN.jpg OUT.jpg, or inputs with --out-dir (got ",
                            args.files.size(), " files)");
      return false;
    }
    items->push_back({args.files[0], args.files[1]});
    return true;
  }
  std::map<std::string, std::string> output_of;  // canonical output -> input
  std::map<std::string, std::string> inputs;     // canonical input -> input
  // All inputs are gathered before the loop, so an output is also checked against inputs that come
  // later in the list.
  for (const std::string& in : args.files) inputs.emplace(Canonical(in), in);
  for (const std::string& in : args.files) {
    // Only the last extension is dropped, so a/p1.jpeg and b/p1.jpg both become p1.jpg and are
    // refused. On refusal `items` may already hold earlier entries; use it only after true.
    const std::string name = std::filesystem::path(in).stem().string() + ".jpg";
    const std::string out = (std::filesystem::path(args.out_dir) / name).string();
    const std::string key = Canonical(out);
    if (const auto it = output_of.find(key); it != output_of.end()) {
      *error = absl::StrCat(it->second, " and ", in, " would both write ", out);
      return false;
    }
    if (const auto it = inputs.find(key); it != inputs.end()) {
      *error = absl::StrCat(out, " would replace the input ", it->second);
      return false;
    }
    output_of.emplace(key, in);
    items->push_back({in, out});
  }
  return true;
}

void RunBatchItems(const std::vector<BatchItem>& items, int jobs,
                   const std::function<Outcome(const BatchItem&)>& work,
                   const std::function<void(const Outcome&)>& done) {
  // hardware_concurrency may return 0 when the number is unknown, hence the max.
  if (jobs <= 0) jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // No more threads than items. An empty list makes jobs 0, and the worker then runs on the
  // calling thread and returns at once.
  jobs = static_cast<int>(std::min<size_t>(static_cast<size_t>(jobs), items.size()));
  // How far past the first unfinished item a thread may start one.
  const size_t window = 4 * static_cast<size_t>(std::max(jobs, 1));
  size_t next = 0;       // the next item to start
  size_t delivered = 0;  // items handed to `done`
  std::map<size_t, Outcome> finished;
  std::mutex mutex;
  std::condition_variable room;
  const auto worker = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
      // With 4 jobs the window is 16: while item 0 is still running, items 1 to 15 may start and
      // item 16 waits. This bounds the results held in `finished`. The thread working on the first
      // undelivered item is not waiting here, so the others are released in time.
      room.wait(lock, [&] { return next >= items.size() || next < delivered + window; });
      if (next >= items.size()) return;
      const size_t i = next++;
      // The work runs without the lock, so `work` must stand being called from several threads at
      // once.
      lock.unlock();
      Outcome outcome;
      if (InterruptSignal() != 0) {
        outcome = Interrupted(items[i].input);
      } else {
        // Only bad_alloc becomes an outcome. Another exception leaving a std::thread would end the
        // process.
        try {
          outcome = work(items[i]);
        } catch (const std::bad_alloc&) {
          outcome = Failure(items[i].input, "out of memory");
        }
        if (outcome.input.empty()) outcome.input = items[i].input;
        if (CancelledBySignal(outcome)) outcome = Interrupted(items[i].input);
      }
      lock.lock();
      finished.emplace(i, std::move(outcome));
      // Delivers the unbroken run from the front: if 1 and 2 finish before 0, they wait, and the
      // thread that ends 0 hands over all three. `done` is called under the lock, so its calls do
      // not overlap and it needs no lock of its own, but a slow one holds up the other threads.
      for (auto it = finished.find(delivered); it != finished.end();
           it = finished.find(delivered)) {
        done(it->second);
        finished.erase(it);
        ++delivered;
      }
      // Wakes all, since several places may have opened and waiting threads must also notice that
      // no items are left.
      room.notify_all();
    }
  };
  if (jobs <= 1) {
    worker();
    return;
  }
  std::vector<std::thread> threads;
  threads.reserve(static_cast<size_t>(jobs));
  for (int t = 0; t < jobs; ++t) threads.emplace_back(worker);
  // The threads use this function's locals by reference, so they must end before it returns.
  for (std::thread& t : threads) t.join();
}

int RunBatchCommand(const BatchArgs& batch, const std::function<Outcome(const BatchItem&)>& work,
                    const InOrder& in_order,
                    const std::function<int(const std::vector<BatchItem>&)>& before) {
  std::vector<BatchItem> items;
  std::string error;
  if (!PlanBatch(batch, &items, &error)) {
    std::fprintf(stderr, "rectifier: %s\n", error.c_str());
    return kExitUsage;
  }
  // Existing outputs are checked before the directory is made, so a refusal leaves the disk
  // unchanged.
  std::vector<std::string> outputs = batch.other_outputs;
  for (const BatchItem& item : items) outputs.push_back(item.output);
  if (const std::string refused = RefuseExistingOutputs(outputs, GlobalSettings().overwrite);
      !refused.empty()) {
    std::fprintf(stderr, "rectifier: %s\n", refused.c_str());
    return kExitUsage;
  }
  if (!batch.out_dir.empty()) {
    std::error_code made;
    std::filesystem::create_directories(batch.out_dir, made);
    if (made) {
      return Report(Failure(batch.out_dir, absl::StrCat("cannot create: ", made.message())));
    }
  }
  if (before) {
    // Runs once the output directory exists and before any item; a code other than kExitOk ends
    // the command.
    if (const int code = before(items); code != kExitOk) return code;
  }
  // In this mode PlanBatch has returned exactly one item, so items[0] exists.
  if (batch.out_dir.empty() && !batch.inputs_only) {
    Outcome outcome = work(items[0]);
    if (CancelledBySignal(outcome)) outcome = Interrupted(items[0].input);
    if (in_order) in_order(&outcome);
    return Report(outcome);
  }
  return RunBatch(items, batch.jobs, work, in_order);
}

int RunBatch(const std::vector<BatchItem>& items, int jobs,
             const std::function<Outcome(const BatchItem&)>& work, const InOrder& in_order) {
  const bool terminal = items.size() > 1 && isatty(STDERR_FILENO);
  const auto start = std::chrono::steady_clock::now();
  size_t finished = 0, failures = 0, without_page = 0, interrupted = 0;
  RunBatchItems(items, jobs, work, [&](const Outcome& done) {
    // A copy, because in_order gets a pointer through which it may change the outcome before it is
    // reported and counted.
    Outcome outcome = done;
    if (in_order) in_order(&outcome);
    // Clears the progress line first, so that the report does not run into it.
    if (terminal) std::fputs("\r\033[K", stderr);
    const int code = Report(outcome, true);
    failures += code == kExitFailed;
    without_page += code == kExitNoPage;
    // Codes above 128 are the shell's convention for an end by signal.
    interrupted += code > 128;
    ++finished;
    if (terminal) {
      std::fprintf(stderr, "[%zu/%zu] %s", finished, items.size(), outcome.input.c_str());
      std::fflush(stderr);
    }
  });
  if (terminal) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string summary = absl::StrCat("\r\033[K", items.size(), " pages");
    if (failures > 0) absl::StrAppend(&summary, ", ", failures, " failed");
    if (without_page > 0) absl::StrAppend(&summary, ", ", without_page, " without a page");
    if (interrupted > 0) absl::StrAppend(&summary, ", ", interrupted, " interrupted");
    std::fprintf(stderr, "%s, in %.1f s\n", summary.c_str(), seconds);
  }
  // A signal outranks failures, and a failure outranks a missing page.
  if (InterruptSignal() != 0) return InterruptedExitCode();
  return failures > 0 ? kExitFailed : without_page > 0 ? kExitNoPage : kExitOk;
}

}  // namespace tools
}  // namespace rectifier
