// Command line of the program.
#include "app/command_line.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/run_driver.h"
#include "app/settings.h"
#include "app/window_shell.h"

namespace {

constexpr int kExitUsage = 2;

void PrintUsage(FILE* out) {
  std::fprintf(out,
               "Usage: morvane [--no-window] [--output-dir DIR] [--set NAME=VALUE]... [RECORDING...]\n"
               "\n"
               "Recovers the blocks of ZX Spectrum tapes from 48 kHz mono 16-bit recordings.\n"
               "Each RECORDING is decoded into a folder named after it (its file name without\n"
               "the extension), holding Log.txt and the TAP files of the blocks found.\n"
               "\n"
               "  --no-window         decode without a window; log lines go to standard output\n"
               "  --output-dir DIR    make the output folders inside DIR (default: current folder)\n"
               "  --set NAME=VALUE    change one decoder setting, for example TapNamingMode=3\n"
               "  --help              show this text\n"
               "  --version           show the version\n"
               "\n"
               "Settings: %s\n"
               "\n"
               "Exit status: 0 success, 1 a recording could not be decoded, 2 usage error.\n",
               SettingNamesText().c_str());
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "morvane: %s\nTry 'morvane --help' for more information.\n", message.c_str());
  return kExitUsage;
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
  bool noWindow = false;
  std::string outputDir;
  std::vector<std::string> recordings;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      recordings.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      PrintUsage(stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("morvane %s\n", MORVANE_VERSION);
      return 0;
    } else if (arg == "--no-window") {
      noWindow = true;
    } else if (arg == "--output-dir" || arg == "--set") {
      if (i + 1 >= argc) return UsageError(arg + " needs a value");
      const std::string value = argv[++i];
      if (arg == "--output-dir") {
        outputDir = value;
      } else {
        const size_t equals = value.find('=');
        if (equals == std::string::npos) return UsageError("--set needs NAME=VALUE, got \"" + value + "\"");
        std::string error;
        if (!SetSettingByName(value.substr(0, equals), value.substr(equals + 1), error)) return UsageError(error);
      }
    } else {
      return UsageError("unknown option " + arg);
    }
  }

  if (recordings.empty()) {
    if (noWindow) return UsageError("--no-window needs at least one RECORDING");
    return UsageError("this build has no window; use --no-window RECORDING...");
  }
  (void)noWindow;  // without a window backend every run is headless
  UseWindowShell(&HeadlessShell);

  int status = 0;
  for (const std::string& recording : recordings) {
    RunOptions options;
    options.Recording = recording;
    options.OutputBase = outputDir;
    options.EchoLog = true;
    options.DrawCanvas = false;  // no window and no picture: nothing to draw for
    options.ShowProgress = isatty(fileno(stderr)) != 0;
    if (DecodeRecording(options) != RunSucceeded) status = 1;
    std::fflush(stdout);
  }
  return status;
}
