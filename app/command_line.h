// Command line: the arguments parsed into what the call asks for, nothing
// run; --help's text and the version.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/settings.h"
#include "display/canvas_layout.h"
#include "input/recording.h"

struct CommandLine {
  enum class Request {
    Run,           // decode the recordings (in the window, or without one)
    Help,          // --help
    HelpSettings,  // --help-settings
    Version,       // -V, --version
    UsageError,    // the arguments do not make a call: Error says why
  };
  Request Asks = Request::Run;
  std::string Error;  // with UsageError: the message, as "morvane: " is followed by it

  bool NoWindow = false;
  bool Quiet = false;          // -q: no log lines and no summaries
  std::string OutputDir;       // --output-dir; empty: the current folder
  std::string FolderName;      // --name
  ChannelChoice Channel;
  bool ChannelGiven = false;   // --channel given (the window reads channel 1 otherwise)
  // The passes of recovery: all by default; --plain leaves out those that are
  // not the specified reading (and keeps its summary), --no-... one each.
  bool Repair = true, Turbo = true, KeepRaw = true;
  bool Plain = false;          // --plain given
  bool WriteTzx = false, WriteCsw = false, WriteScreens = false, WriteJson = false;
  int Jobs = 1;                // --jobs; default: one per processor in a build with threads
  DecoderSettings Settings;    // with every --set applied
  bool PilotLevelGiven = false;  // --set PilotMinAmplitude given
  CanvasLayout Layout;         // the canvas layout settings among them
  std::string Snapshot;        // --snapshot FILE.png
  int SnapshotEvery = 0;       // --snapshot-every; 0: none
  // The recordings, one job each; with --merge the first alone, whose job
  // combines the others, in Takes.
  std::vector<std::string> Recordings;
  std::vector<std::string> Takes;
};

// What `argv` asks for; `hasDesktop`: whether this call can open a window
// (the window's options are refused otherwise, as they would be when it
// opens). The first fault found is the one told, as a run would meet it.
CommandLine ParseCommandLine(int argc, char** argv, bool hasDesktop);

// --help's text.
void PrintUsage(FILE* out);

// --version's text, on standard output.
void PrintVersion();
