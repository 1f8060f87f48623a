/*
 * Plans which output each input gets, runs a caller's work function over the items on several
 * threads and folds the outcomes into one exit code. RunBatchCommand is the way in for a command:
 * PlanBatch refuses a bad set of paths before any work starts, the output directory is created,
 * and RunBatch hands the items to RunBatchItems. Workers share an atomic index for claiming items
 * and a mutex for delivering outcomes, so the work runs in parallel while printing and the running
 * totals do not.
 */
#include "tools/batch.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "absl/strings/str_cat.h"

namespace rectifier {
namespace tools {
namespace {

// The same file by path, whether or not it exists yet.
std::string Canonical(const std::string& path) {
  // Resolves links and dots in the part of the path that exists and normalises the rest, so that
  // different spellings of one file can match. On an error the path is compared as written.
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
  // Gathered before the main loop so that an output is checked against inputs later in the list
  // too.
  for (const std::string& in : args.files) inputs.emplace(Canonical(in), in);
  for (const std::string& in : args.files) {
    // The input's directory and last extension are dropped: a/p.png and b/p.jpeg both become
    // p.jpg, which the check below refuses.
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
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of one.
  if (jobs <= 0) jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // An empty list makes this 0, which takes the direct path below and calls neither work nor done.
  jobs = static_cast<int>(std::min<size_t>(static_cast<size_t>(jobs), items.size()));
  std::atomic<size_t> next{0};
  std::mutex done_mutex;
  const auto worker = [&] {
    // Each fetch_add hands out an index once, so the workers divide the items without a lock and a
    // slow item holds up just its own thread.
    for (size_t i = next.fetch_add(1); i < items.size(); i = next.fetch_add(1)) {
      Outcome outcome;
      // An exception leaving a thread's function would end the whole process, so running out of
      // memory becomes this item's failure.
      try {
        outcome = work(items[i]);
      } catch (const std::bad_alloc&) {
        outcome = Failure(items[i].input, "out of memory");
      }
      // Failure() sets file but not input, which the JSON line and the progress line print.
      if (outcome.input.empty()) outcome.input = items[i].input;
      std::lock_guard<std::mutex> lock(done_mutex);
      done(outcome);
    }
  };
  if (jobs <= 1) {
    worker();
    return;
  }
  std::vector<std::thread> threads;
  threads.reserve(static_cast<size_t>(jobs));
  for (int t = 0; t < jobs; ++t) threads.emplace_back(worker);
  for (std::thread& t : threads) t.join();
}

int RunBatchCommand(const BatchArgs& batch, const std::function<Outcome(const BatchItem&)>& work) {
  std::vector<BatchItem> items;
  std::string error;
  if (!PlanBatch(batch, &items, &error)) {
    std::fprintf(stderr, "rectifier: %s\n", error.c_str());
    return kExitUsage;
  }
  // Without --out-dir a successful plan holds exactly one item. Its failure goes to stderr alone,
  // with no JSON line.
  if (batch.out_dir.empty()) return Report(work(items[0]));
  std::error_code made;
  std::filesystem::create_directories(batch.out_dir, made);
  if (made) {
    return Report(Failure(batch.out_dir, absl::StrCat("cannot create: ", made.message())));
  }
  return RunBatch(items, batch.jobs, work);
}

int RunBatch(const std::vector<BatchItem>& items, int jobs,
             const std::function<Outcome(const BatchItem&)>& work) {
  const bool progress = items.size() > 1 && isatty(STDERR_FILENO);
  size_t finished = 0;
  bool failed = false, no_page = false;
  // This runs under the mutex in RunBatchItems, and the threads are joined before it returns, so
  // the plain counters need no atomics.
  RunBatchItems(items, jobs, work, [&](const Outcome& outcome) {
    if (progress) std::fputs("\r\033[K", stderr);
    const int code = Report(outcome, true);
    failed |= code == kExitFailed;
    no_page |= code == kExitNoPage;
    ++finished;
    if (progress) {
      std::fprintf(stderr, "[%zu/%zu] %s", finished, items.size(), outcome.input.c_str());
      std::fflush(stderr);
    }
  });
  if (progress) std::fputs("\r\033[K", stderr);
  return failed ? kExitFailed : no_page ? kExitNoPage : kExitOk;
}

}  // namespace tools
}  // namespace rectifier
