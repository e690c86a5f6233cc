// Command line: the arguments parsed, the usage text.
#include "app/command_line.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#ifdef MORVANE_HAVE_BATCH
#include <thread>
#endif

#include "core/settings.h"
#include "display/canvas_layout.h"

namespace {

// The further outputs this build can write (each needs its library).
bool OutputAvailable([[maybe_unused]] const std::string& option) {
#ifdef MORVANE_HAVE_TZX
  // These two formats stand or fall together: one macro brings in both, so a build has --tzx
  // exactly when it has --csw.
  if (option == "--tzx" || option == "--csw") return true;
#endif
#ifdef MORVANE_HAVE_PNG
  if (option == "--screens") return true;
#endif
#ifdef MORVANE_HAVE_JSON
  if (option == "--json") return true;
#endif
  // Reached by an output whose macro is undefined, and by any other name. With none of the three
  // macros defined this is the whole body, which is why the parameter is marked as maybe unused.
  return false;
}

// Builds one parenthesised line for the usage text by asking OutputAvailable about each output in
// turn. With only the JSON macro defined it reads "(--tzx, --csw, --screens: not in this build;
// ...)". With nothing missing it is empty, and since the newline is part of the line, the usage
// text then shows no gap.
std::string MissingOutputsText() {
  std::string missing;
  for (const char* option : {"--tzx", "--csw", "--screens", "--json"})
    if (!OutputAvailable(option)) missing += missing.empty() ? option : std::string(", ") + option;
  return missing.empty() ? "" : "                      (" + missing + ": not in this build; the Linux program has them)\n";
}

}  // namespace

// The text is one format string, joined by the preprocessor from the pieces that suit the platform
// and build. Its single %s takes the line from MissingOutputsText, so a percent sign added to the
// text must be written twice. The temporary string behind c_str() lives until fprintf returns.
void PrintUsage(FILE* out) {
  std::fprintf(out,
               "Usage: morvane [--no-window] [--output-dir DIR] [--channel N|mix|all] [--name NAME]\n"
               "               [--plain] [--repair] [--turbo] [--no-repair] [--no-turbo] [--no-raw]\n"
               "               [--merge] [--jobs N] [--tzx] [--csw] [--screens] [--json] [-q]\n"
               "               [--set NAME=VALUE]... [--] [RECORDING...]\n"
               "\n"
               "Without --no-window, opens the window and decodes the RECORDINGs, or asks for one.\n"
               "Recovers the blocks of ZX Spectrum tapes from recordings: WAV, AIFF, FLAC, Ogg\n"
               "and more, of any rate, depth and channel count, or raw 48 kHz mono 16-bit dumps.\n"
               "Each RECORDING is decoded into a folder named after it (its file name without\n"
               "the extension), holding Log.txt and the TAP files of the blocks found.\n"
               "A RECORDING of - is standard input (raw, or a WAV stream); its folder is stdin.\n"
               "By default a recording gets the best reading: the plain decoding, then repair,\n"
               "every channel, other timings and the signal no reader decodes kept raw.\n"
               "\n"
               "  --no-window         decode without a window; log lines go to standard output\n"
               "                      (== RECORDING == before each one's, when there are several)\n"
               "                      and a summary of each recording to standard error\n"
               "  -q, --quiet         no log lines and no summaries; errors still show\n"
               "  --output-dir DIR    make the output folders inside DIR (default: current folder)\n"
               "  --channel N|mix|all decode channel N (1 = left), the mean of all, or every channel\n"
               "                      on its own, each block taken from a channel that read it\n"
               "                      whole (all: the default; with --plain the window reads\n"
               "                      channel 1)\n"
               "  --plain             the plain decoding alone, as specified: no repair and no\n"
               "                      other timings (options after it add them again)\n"
               "  --repair            read the damaged stretches again: doubtful bits the checksum\n"
               "                      singles out, level-normalised, bit by bit (the default)\n"
               "  --no-repair         leave that pass out\n"
               "  --turbo             also read blocks at other timings than the ROM's (other\n"
               "                      loaders' pilots, syncs and bit lengths), each with its\n"
               "                      measured timings; the signal that no reader decodes is\n"
               "                      kept too, as raw signal in the log and a direct recording\n"
               "                      in the TZX (the default)\n"
               "  --no-turbo          leave that pass out\n"
               "  --no-raw            leave that signal out; the summary names it\n"
               "  --merge             the RECORDINGs are takes of one tape: one folder, named\n"
               "                      after the first, each block from a take that read it whole\n"
               "  --name NAME         name the output folder NAME instead (default: the file name\n"
#ifdef _WIN32
               "                      without its extension; stdin for -)\n"
#else
               "                      without its extension; stdin for -; a pipe or device\n"
               "                      without extension, such as /dev/stdin or <(...), by its\n"
               "                      whole file name: stdin, 63, ...)\n"
#endif
               "  --jobs N            decode N recordings at once (default: one per processor);\n"
               "                      each folder as a serial run makes it, the log lines on\n"
               "                      standard output in the order the recordings were given\n"
#ifndef MORVANE_HAVE_BATCH
               "                      (this build decodes them one at a time)\n"
#endif
               "  --set NAME=VALUE    change one decoder setting, for example TapNamingMode=3\n"
               "  --tzx               also write <folder name>.tzx: every block with its pause\n"
               "  --csw               also write <folder name>.csw: the same tape as pulses\n"
               "                      (with either, the summary says how much of the\n"
               "                      recording the image plays back)\n"
               "  --screens           also write every loading screen as a PNG\n"
               "  --json              also write Blocks.json: every block, for scripts\n"
               "%s"
               "  --snapshot FILE.png write the canvas as a picture when a recording is done\n"
               "                      (several recordings: FILE-<folder name>.png)\n"
               "  --snapshot-every N  also write FILE-NNNNNN.png at every N-th sweep of the canvas\n"
               "                      (one sweep is 800 samples)\n"
               "  --help              show this text\n"
               "  --help-settings     list the settings of --set: meaning, default, type, range\n"
               "  -V, --version       show the version and the licence\n"
               "\n"
               "An option's value may follow it as --output-dir=DIR, --set=NAME=VALUE, ...;\n"
               "-- ends the options (a RECORDING after it may begin with -).\n"
               "\n"
               "Exit status: 0 every block read whole; 3 read, but some block stayed bad, some\n"
               "signal stayed undecoded (kept raw or not) or nothing was found; 1 a recording\n"
               "could not be decoded; 2 usage error; with several recordings the worst (1, then\n"
               "3, then 0); "
#ifdef _WIN32
               "130 stopped by Ctrl-C, 149 by Ctrl-Break.\n",
#else
               "128 + N stopped by signal N (interrupt, terminate, hang-up).\n",
#endif
               MissingOutputsText().c_str());
}

namespace {

// The file a recording reads, by device and inode; nothing for a regular
// file (read anew by each) or one that can't be told.
std::optional<std::pair<dev_t, ino_t>> StreamOf(const std::string& recording) {
#ifdef _WIN32
  (void)recording;
  // With nothing to compare here, OneStreamTwice finds only a repeated "-" on this platform.
  return std::nullopt;
#else
  struct stat info {};
  // For "-" the open descriptor itself is asked, not a path, so its device and inode can equal
  // those that stat finds for the same pipe under a name.
  if ((recording == "-" ? fstat(STDIN_FILENO, &info) : stat(recording.c_str(), &info)) != 0) return std::nullopt;
  // A directory is no stream either: given twice, it is not reported as standard input repeated.
  if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) return std::nullopt;
  return std::make_pair(info.st_dev, info.st_ino);
#endif
}

// Whether two recordings are one stream read once (standard input twice,
// as "-" and as /dev/stdin, or one pipe by two names).
bool OneStreamTwice(const std::vector<std::string>& recordings) {
  // Counted by name first because StreamOf gives nothing when standard input is redirected from a
  // regular file; two "-" would then pass the comparison below, though they share one descriptor.
  if (std::count(recordings.begin(), recordings.end(), std::string("-")) > 1) return true;
  std::set<std::pair<dev_t, ino_t>> seen;
  // insert reports false in second when the pair is already in the set, so the first repeat ends
  // the search. Recordings without a stream identity are passed over and may be repeated freely.
  for (const std::string& recording : recordings)
    if (const auto stream = StreamOf(recording); stream && !seen.insert(*stream).second) return true;
  return false;
}

// The options that take a value, as "--option VALUE" or "--option=VALUE".
bool TakesValue(const std::string& option) {
  // Each name here needs its own branch in ParseCommandLine, except --set, which is the final else
  // there: a name added only here would have its value read as NAME=VALUE.
  for (const char* name : {"--output-dir", "--set", "--snapshot", "--snapshot-every", "--channel", "--name", "--jobs"})
    if (option == name) return true;
  return false;
}

// A whole number in [low, high], and nothing else.
bool ParseWholeNumber(const std::string& text, long low, long high, int& number) {
  // strtol sets this to the first character it did not use. For "12x" it points at the x, so the
  // text is refused; for "12" it points at the closing null.
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // A number too large for long comes back from strtol as the largest or smallest long, which the
  // range check refuses as long as low and high lie inside those limits. Leading blanks and a plus
  // sign are accepted, as strtol skips them.
  if (text.empty() || *end != '\0' || value < low || value > high) return false;
  // Written only on success, so a refused text leaves the caller's number as it was. The cast
  // keeps the value as long as the caller's range fits an int.
  number = static_cast<int>(value);
  return true;
}

// Both flags are set anew on every call, so the last --channel wins: after "all" and then "2", All
// is false and Channel is 2.
bool ParseChannel(const std::string& text, ChannelChoice& channel) {
  channel.All = text == "all";
  channel.Mix = text == "mix";
  if (channel.All || channel.Mix) {
    // Puts back the number that an earlier --channel may have left, so that mix and all give the
    // same result whatever came before them.
    channel.Channel = 1;
    return true;
  }
  return ParseWholeNumber(text, 1, 1024, channel.Channel);
}

}  // namespace

// Works in two stages: one pass from left to right that fills the result, then the checks that
// need the whole line. Nothing is printed; a refusal travels back in Asks and Error for the caller
// to show.
CommandLine ParseCommandLine(int argc, char** argv, bool hasDesktop) {
  CommandLine line;
#ifdef MORVANE_HAVE_BATCH
  // hardware_concurrency may return 0 when the number of processors is not known; the lower bound
  // keeps Jobs at 1 or more, the same range that --jobs accepts.
  line.Jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
#else
  line.Jobs = 1;  // parsed, but this build decodes one recording at a time
#endif
  // Both helpers return a copy of the line as filled so far, and the caller returns it at once.
  // The first request or fault therefore decides: "--help --bogus" gives the help, "--bogus
  // --help" the usage error.
  const auto asks = [&line](CommandLine::Request request) {
    line.Asks = request;
    return line;
  };
  const auto refuse = [&line](const std::string& message) {
    line.Asks = CommandLine::Request::UsageError;
    line.Error = message;
    return line;
  };
  bool merge = false, optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // A lone "-" and an empty argument count as recordings, and so does everything after "--". The
    // test for empty has to come before arg[0] is looked at.
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      line.Recordings.push_back(arg);
      continue;
    }
    // --option=VALUE
    std::string inlineValue;
    // The first equals sign splits the argument, so --set=TapNamingMode=3 becomes --set with the
    // value "TapNamingMode=3", which is split once more below.
    const size_t equals = arg.find('=');
    // Only long options take a value this way; "-q=1" stays whole and is refused as an unknown
    // option.
    const bool valueInline = arg.rfind("--", 0) == 0 && equals != std::string::npos;
    if (valueInline) {
      // The value is copied out before the next step cuts arg down to the bare option name, which
      // the comparisons below rely on.
      inlineValue = arg.substr(equals + 1);
      arg.resize(equals);
      if (!TakesValue(arg)) return refuse(arg + " takes no value");
    }
    if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      return asks(CommandLine::Request::Help);
    } else if (arg == "--help-settings") {
      return asks(CommandLine::Request::HelpSettings);
    } else if (arg == "-q" || arg == "--quiet") {
      line.Quiet = true;
    } else if (arg == "-V" || arg == "--version") {
      return asks(CommandLine::Request::Version);
    } else if (arg == "--no-window") {
      line.NoWindow = true;
    } else if (arg == "--plain") {
      // Acts on what came before it, so order matters: "--plain --repair" repairs, "--repair
      // --plain" does not. It also cancels an earlier --no-raw. Plain itself stays true whatever
      // follows.
      line.Plain = true;
      line.Repair = line.Turbo = false;
      line.KeepRaw = true;
    } else if (arg == "--repair" || arg == "--no-repair") {
      // Of the two opposite forms, the last one given holds.
      line.Repair = arg == "--repair";
    } else if (arg == "--turbo" || arg == "--no-turbo") {
      line.Turbo = arg == "--turbo";
    } else if (arg == "--no-raw") {
      line.KeepRaw = false;
    } else if (arg == "--merge") {
      // Kept in a local because the result has no such flag: the caller sees a merge only as
      // entries in Takes, filled at the end.
      merge = true;
    } else if (arg == "--tzx" || arg == "--csw" || arg == "--screens" || arg == "--json") {
      // An output known to the program but left out of the build gets its own message, not
      // "unknown option". The nested conditional after it picks the field to set to true.
      if (!OutputAvailable(arg)) return refuse(arg + " is not in this build of the program");
      (arg == "--tzx"       ? line.WriteTzx
       : arg == "--csw"     ? line.WriteCsw
       : arg == "--screens" ? line.WriteScreens
                            : line.WriteJson) = true;
    } else if (TakesValue(arg)) {
      if (!valueInline && i + 1 >= argc) return refuse(arg + " needs a value");
      // The next argument is taken whatever it looks like, so "--name --tzx" names the folder
      // "--tzx" and writes no TZX. Stepping i here keeps the loop from reading the value again as
      // an option. An inline value may be empty, as in "--name=".
      const std::string value = valueInline ? inlineValue : argv[++i];
      if (arg == "--output-dir") {
        line.OutputDir = value;
      } else if (arg == "--name") {
        line.FolderName = value;
      } else if (arg == "--jobs") {
        if (!ParseWholeNumber(value, 1, 1024, line.Jobs))
          return refuse("--jobs needs a whole number from 1 to 1024, got \"" + value + "\"");
      } else if (arg == "--channel") {
        if (!ParseChannel(value, line.Channel))
          return refuse("--channel needs a channel number (1, 2, ...), mix or all, got \"" + value + "\"");
        // Channel alone can't tell a default from the same choice typed out, so the fact is
        // recorded separately.
        line.ChannelGiven = true;
      } else if (arg == "--snapshot") {
        line.Snapshot = value;
      } else if (arg == "--snapshot-every") {
        if (!ParseWholeNumber(value, 1, 1000000000, line.SnapshotEvery))
          return refuse("--snapshot-every needs a whole number of at least 1, got \"" + value + "\"");
      } else {
        // Split at the first equals sign: "TapNamingMode=3" gives the name TapNamingMode and the
        // setting "3", and any further equals sign stays in the setting.
        const size_t equals = value.find('=');
        if (equals == std::string::npos) return refuse("--set needs NAME=VALUE, got \"" + value + "\"");
        const std::string name = value.substr(0, equals), setting = value.substr(equals + 1);
        std::string error;
        // Canvas layout names and decoder names share --set but fill different structures, so the
        // name decides which setter gets it. Either one gives its reason in error, which becomes
        // the usage message.
        const bool set = IsCanvasLayoutSetting(name) ? SetCanvasLayoutByName(line.Layout, name, setting, error)
                                                     : SetSettingByName(line.Settings, name, setting, error);
        if (!set) return refuse(error);
        // Once true it stays true through later --set options. It is reached only after the
        // setting was accepted.
        line.PilotLevelGiven = line.PilotLevelGiven || name == "PilotMinAmplitude";
      }
    } else {
      return refuse("unknown option " + arg);
    }
  }

  // Combinations are checked after the loop so that the order of the options makes no difference:
  // --snapshot-every may come before --snapshot.
  if (line.SnapshotEvery > 0 && line.Snapshot.empty()) return refuse("--snapshot-every needs --snapshot FILE.png");
#ifndef MORVANE_HAVE_PNG
  // Testing Snapshot is enough here, as --snapshot-every without it has already been refused.
  if (!line.Snapshot.empty()) return refuse("this build cannot write pictures (no PNG support)");
#endif
  // A call for the window ends in this block. It may have no recordings, and the checks below on
  // their number and on repeated streams are not made for it.
  if (!line.NoWindow) {
    if (!hasDesktop) return refuse("this build has no desktop window; use --no-window RECORDING... to decode");
    if (!line.Snapshot.empty()) return refuse("--snapshot works with --no-window");
    if (merge) return refuse("--merge works with --no-window");
    return line;
  }
  if (line.Recordings.empty()) return refuse("--no-window needs at least one RECORDING");
  // Recordings still holds every take at this point; it is cut to one only at the end.
  if (merge && line.Recordings.size() < 2) return refuse("--merge needs two or more takes of one tape");
  // Standard input is read once: a second "-" (or /dev/stdin, or the pipe
  // it is) would read what the first left, or share it with another job.
  if (OneStreamTwice(line.Recordings)) return refuse("standard input (-) can be given once");
  // The takes of --merge make one job, named after the first.
  if (merge) {
    // Has to follow the stream check, which needs all takes in one list, and the copy has to
    // precede the resize, which drops them. With a.wav, b.wav and c.wav, Recordings keeps a.wav
    // and Takes gets b.wav and c.wav.
    line.Takes.assign(line.Recordings.begin() + 1, line.Recordings.end());
    line.Recordings.resize(1);
  }
  // Asks still has its default, Run, as every other request returned earlier.
  return line;
}

// MORVANE_VERSION has to be a string, since it is passed to %s.
void PrintVersion() {
  std::printf("morvane %s\n"
              "License GPL-2.0-or-later: GNU GPL version 2 or later <https://gnu.org/licenses/gpl.html>.\n"
              "This is free software: you are free to change and redistribute it. There is NO WARRANTY.\n",
              MORVANE_VERSION);
}
