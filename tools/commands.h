// The subcommands of the rectifier tool. Each Add...Command registers one on
// the app; its callback stores the exit status in *status: 0 success, 1 the
// work failed (with one line on stderr naming the file and why).
#ifndef RECTIFIER_TOOLS_COMMANDS_H_
#define RECTIFIER_TOOLS_COMMANDS_H_

#include <string>

#include "CLI/CLI.hpp"
#include "image/image.h"
#include "image/jpeg_io.h"

namespace rectifier {
namespace tools {

void AddEnhanceCommand(CLI::App* app, int* status);
void AddDetectCommand(CLI::App* app, int* status);
void AddRectifyCommand(CLI::App* app, int* status);
void AddScanCommand(CLI::App* app, int* status);

// Prints "rectifier: <message>" on stderr; returns 1 for the caller's status.
int Fail(const std::string& message);

// The tool's readers: ReadJpegRgb / ReadJpegGray held to the global
// --decode-limit.
bool ReadRgb(const std::string& path, int scale, Image<RgbPixel>* image);
bool ReadGray(const std::string& path, int scale, Image<uint8_t>* image);

}  // namespace tools
}  // namespace rectifier

#endif  // RECTIFIER_TOOLS_COMMANDS_H_
