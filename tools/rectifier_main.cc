// rectifier: the library's jobs on JPEG files, from the command line.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "CLI/CLI.hpp"
#include "absl/strings/str_cat.h"
#include "tools/commands.h"
#include "tools/interrupt.h"
#include "util/log.h"

namespace {

// Must list the names that the Add...Command calls in main register: a command absent here is
// refused as unknown before the parser sees it.
constexpr const char* kCommands[] = {"scan", "detect", "rectify", "enhance", "track"};

constexpr char kFooter[] =
    "Exit status: 0 done; 1 the work failed (one line on stderr names the file and why);\n"
    "2 usage error; 3 no page found (scan). A batch exits 1 if any input failed, else 3 if\n"
    "any had no page. Damaged but decodable input gets one warning line and goes on\n"
    "(--strict makes it a failure). Outputs are written in full or not at all, and one that\n"
    "is already there is not replaced without --overwrite (exit status 2, before any work).\n"
    "SIGINT and SIGTERM stop the work, leaving no partial file (exit status 130, 143; in a\n"
    "batch each input not done is reported as interrupted).";

// The first word that is not an option or an option's value: the command the
// user meant, for a clearer message than the parser's when it is unknown.
const char* FirstWord(int argc, char** argv) {
  // In "--decode-limit 500 scan a.jpg" the 500 is stepped over and "scan" returned;
  // "--decode-limit=500" is a single word starting with '-' and needs no step. Another global
  // option with a separate value would have to be stepped over here too.
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--decode-limit") == 0) {
      ++i;
      continue;
    }
    if (arg[0] != '-') return arg;
  }
  return nullptr;
}

// Compares whole arguments at any position, so an option after the command counts as well.
bool AsksFor(int argc, char** argv, const char* option, const char* short_option) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], option) == 0 ||
        (short_option != nullptr && std::strcmp(argv[i], short_option) == 0)) {
      return true;
    }
  }
  return false;
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "rectifier: %s\n", message.c_str());
  return rectifier::tools::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  using rectifier::tools::GlobalSettings;
  // A signal ends the work cleanly instead of the process, from the start, so
  // that a batch signalled early still reports each of its inputs.
  rectifier::tools::InstallInterruptHandlers();
  GlobalSettings().cancel = rectifier::tools::InterruptCancellation();
  // Silent until the command line is parsed and --verbose is known.
  util::SetLogOutput(false);
  std::string command_list;
  for (const char* command : kCommands) {
    command_list += (command_list.empty() ? "" : ", ") + std::string(command);
  }
  // Answered before the parser runs, because it requires a subcommand and would refuse a bare
  // --version. With --help also given, help wins.
  if (AsksFor(argc, argv, "--version", nullptr) && !AsksFor(argc, argv, "--help", "-h")) {
    std::printf("rectifier %s\n", RECTIFIER_VERSION);
    return 0;
  }
  if (!AsksFor(argc, argv, "--help", "-h")) {
    const char* word = FirstWord(argc, argv);
    if (word == nullptr) {
      return UsageError("no command given; the commands are " + command_list + " (see --help)");
    }
    bool known = false;
    for (const char* c : kCommands) known |= std::strcmp(word, c) == 0;
    if (!known) {
      return UsageError(absl::StrCat("unknown command '", word, "'; the commands are ",
                                     command_list, " (see --help)"));
    }
  }

  CLI::App app{"rectifier: finds, flattens and enhances document photos"};
  // The usage lines name the program as it was called, not by its path.
  const char* slash = std::strrchr(argv[0], '/');
  app.name(slash != nullptr ? slash + 1 : argv[0]);
  app.require_subcommand(1);
  app.footer(kFooter);
  int64_t decode_limit_mb = rectifier::kDefaultDecodeLimitBytes / 1000000;
  bool verbose = false;
  // The upper bound of 2^30 megabytes times 1000000 is about 1.07e15, so the conversion to bytes
  // below cannot overflow int64_t.
  CLI::Option* decode_limit =
      app.add_option("--decode-limit", decode_limit_mb,
                     "Refuse a JPEG whose decoding would hold more than this many megabytes "
                     "(default: a 16384 x 16384 RGB picture)")
          ->check(CLI::Range(int64_t{1}, int64_t{1} << 30));
  app.add_flag("--strict", GlobalSettings().strict,
               "Fail on damaged input that could still be decoded, instead of warning");
  app.add_flag("--quiet,-q", GlobalSettings().quiet, "Print no JSON on stdout");
  app.add_flag("--overwrite", GlobalSettings().overwrite,
               "Replace outputs that are already there (refused otherwise, exit status 2, "
               "before any work)");
  // Bound to no variable: it is registered so that the help lists it and the parser accepts it
  // beside --help.
  app.add_flag("--version", "Print the version and exit");
  app.add_flag("--verbose,-v", verbose, "Also print the library's log lines on stderr");
  // Filled by the chosen subcommand's callback during parsing and called only afterwards, so the
  // work starts with every global setting in place.
  rectifier::tools::Run run;
  rectifier::tools::AddScanCommand(&app, &run);
  rectifier::tools::AddDetectCommand(&app, &run);
  rectifier::tools::AddRectifyCommand(&app, &run);
  rectifier::tools::AddEnhanceCommand(&app, &run);
  rectifier::tools::AddTrackCommand(&app, &run);
  // Lets global options follow the command, as in "scan a.jpg --quiet". It has to come after the
  // commands are added, since it visits those registered so far.
  for (CLI::App* sub : app.get_subcommands({})) sub->fallthrough();
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::string message = e.what();
    return UsageError(message);
  }
  // Unless told otherwise, the natives' limit to the byte: the megabytes
  // shown are rounded down.
  if (decode_limit->count() > 0) GlobalSettings().decode_limit_bytes = decode_limit_mb * 1000000;
  util::SetLogOutput(verbose);
  if (!run) return UsageError("no command given; the commands are " + command_list);
  int status;
  try {
    status = run();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "rectifier: out of memory\n");
    status = rectifier::tools::kExitFailed;
  }
  // A signal overrides the work's own status, even one that came too late to stop anything:
  // SIGINT, number 2, gives 128 + 2 = 130.
  return rectifier::tools::InterruptSignal() != 0 ? rectifier::tools::InterruptedExitCode()
                                                 : status;
}
