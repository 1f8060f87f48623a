// rectifier: the library's jobs on JPEG files, from the command line.
#include <cstdio>
#include <exception>
#include <new>

#include "CLI/CLI.hpp"
#include "tools/commands.h"

namespace rectifier {
namespace tools {

int Fail(const std::string& message) {
  std::fprintf(stderr, "rectifier: %s\n", message.c_str());
  return 1;
}

}  // namespace tools
}  // namespace rectifier

int main(int argc, char** argv) {
  CLI::App app{"rectifier: finds, flattens and enhances document photos"};
  app.require_subcommand(1);
  int status = 0;
  rectifier::tools::AddEnhanceCommand(&app, &status);
  rectifier::tools::AddDetectCommand(&app, &status);
  rectifier::tools::AddRectifyCommand(&app, &status);
  rectifier::tools::AddScanCommand(&app, &status);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;
  } catch (const std::bad_alloc&) {
    return rectifier::tools::Fail("out of memory");
  }
  return status;
}
