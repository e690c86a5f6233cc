// Command line: the arguments parsed into what the call asks for, without
// running anything; the first fault is the one told, in its exact words.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds the argument array a program start would give and hands it to ParseCommandLine. The
// program's name goes in front because the first entry of argv is not an option. args is taken by
// value since argv needs writable characters, which each string lends through data() for the
// length of the call.
CommandLine Parse(std::vector<std::string> args, bool hasDesktop = true) {
  args.insert(args.begin(), "morvane");
  // Filled only after the insert above: inserting moves the strings, and pointers taken earlier
  // would no longer be good.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data(), hasDesktop);
}

// A row with several faults also fixes which one is told. "--bogus" stands before "--help", so the
// unknown option wins and help is not reached. The same --merge call gets another message with and
// without a desktop: the lacking window is told ahead of the missing --no-window.
TEST(CommandLineTest, UsageErrorsAreToldInTheirOwnWords) {
  struct Case {
    std::vector<std::string> args;
    bool hasDesktop;
    const char* error;
  } cases[] = {
      {{"--repair=yes"}, true, "--repair takes no value"},
      {{"--bogus", "--help"}, true, "unknown option --bogus"},
      {{"--no-window", "--output-dir"}, true, "--output-dir needs a value"},
      {{"--jobs", "0", "a.wav"}, true, "--jobs needs a whole number from 1 to 1024, got \"0\""},
      {{"--channel=left"}, true, "--channel needs a channel number (1, 2, ...), mix or all, got \"left\""},
      {{"--set", "TapNamingMode"}, true, "--set needs NAME=VALUE, got \"TapNamingMode\""},
      {{"--no-window", "--snapshot-every", "5", "a.wav"}, true, "--snapshot-every needs --snapshot FILE.png"},
      {{"--merge", "a.wav", "b.wav"}, false, "this build has no desktop window; use --no-window RECORDING... to decode"},
      {{"--merge", "a.wav", "b.wav"}, true, "--merge works with --no-window"},
      {{"--no-window", "-q"}, true, "--no-window needs at least one RECORDING"},
      {{"--no-window", "--merge", "a.wav"}, true, "--merge needs two or more takes of one tape"},
      {{"--no-window", "-", "a.wav", "-"}, true, "standard input (-) can be given once"},
  };
  for (const Case& c : cases) {
    const CommandLine line = Parse(c.args, c.hasDesktop);
    EXPECT_EQ(line.Asks, CommandLine::Request::UsageError) << c.error;
    EXPECT_EQ(line.Error, c.error);
  }
}

// The mirror of the "--bogus", "--help" row above: once help or version is met, what follows is
// not judged, so neither "--bogus" nor the zero of "--jobs=0" turns the answer into a usage error.
TEST(CommandLineTest, HelpAndVersionEndTheParsing) {
  EXPECT_EQ(Parse({"--help", "--bogus"}).Asks, CommandLine::Request::Help);
  EXPECT_EQ(Parse({"--no-window", "-h"}).Asks, CommandLine::Request::Help);
  EXPECT_EQ(Parse({"--help-settings"}, false).Asks, CommandLine::Request::HelpSettings);
  EXPECT_EQ(Parse({"-V", "--jobs=0"}).Asks, CommandLine::Request::Version);
  // After "--" an option is a recording.
  EXPECT_EQ(Parse({"--no-window", "--", "--help"}).Recordings, std::vector<std::string>{"--help"});
}

TEST(CommandLineTest, OptionsAreParsedWithTheirValues) {
  // Values come in both forms, after "=" and as the next argument. "-b.wav" stands behind "--", as
  // it would otherwise be read as an option.
  const CommandLine line = Parse({"--no-window", "--output-dir=out", "--name", "game", "--jobs", "3", "--channel=mix",
                                  "--repair", "--turbo", "--no-raw", "--set", "TapNamingMode=3", "-q", "a.wav", "--",
                                  "-b.wav"});
  EXPECT_EQ(line.Asks, CommandLine::Request::Run);
  EXPECT_TRUE(line.NoWindow);
  EXPECT_TRUE(line.Quiet);
  EXPECT_EQ(line.OutputDir, "out");
  EXPECT_EQ(line.FolderName, "game");
  EXPECT_EQ(line.Jobs, 3);
  EXPECT_TRUE(line.Channel.Mix);
  EXPECT_FALSE(line.Channel.All);
  EXPECT_TRUE(line.ChannelGiven);
  EXPECT_TRUE(line.Repair);
  EXPECT_TRUE(line.Turbo);
  EXPECT_FALSE(line.KeepRaw);
  EXPECT_EQ(line.Settings.TapNamingMode, 3);
  EXPECT_EQ(line.Recordings, (std::vector<std::string>{"a.wav", "-b.wav"}));
  // Two recordings without --merge stay two entries of Recordings; Takes is filled by --merge
  // alone.
  EXPECT_TRUE(line.Takes.empty());

  // The takes of --merge make one job, named after the first.
  const CommandLine merged = Parse({"--no-window", "--merge", "a.wav", "b.wav", "c.wav"});
  EXPECT_EQ(merged.Recordings, std::vector<std::string>{"a.wav"});
  EXPECT_EQ(merged.Takes, (std::vector<std::string>{"b.wav", "c.wav"}));

  // The window: no recording needed, the channel left to the desktop program.
  const CommandLine window = Parse({});
  EXPECT_EQ(window.Asks, CommandLine::Request::Run);
  EXPECT_FALSE(window.NoWindow);
  EXPECT_FALSE(window.ChannelGiven);
}

// The passes of recovery: all by default, --plain the specified reading
// alone, each option in turn from left to right.
TEST(CommandLineTest, PassesAreOnByDefaultAndLeftOutInTurn) {
  struct Case {
    std::vector<std::string> args;
    bool repair, turbo, keepRaw, plain;
  };
  // --plain sets all three passes at its place in the line, so what follows can change them again.
  // "--plain --repair" goes from false, false, true to true, false, true, and plain itself stays
  // set. In "--no-raw --plain" the raw reading left out first is back on at the end.
  const std::vector<Case> cases = {
      {{}, true, true, true, false},
      {{"--plain"}, false, false, true, true},
      {{"--plain", "--repair"}, true, false, true, true},
      {{"--plain", "--turbo", "--no-raw"}, false, true, false, true},
      {{"--repair", "--turbo", "--plain"}, false, false, true, true},
      {{"--no-raw", "--plain"}, false, false, true, true},
      {{"--no-repair"}, false, true, true, false},
      {{"--no-turbo"}, true, false, true, false},
      {{"--no-raw"}, true, true, false, false},
      {{"--repair", "--turbo"}, true, true, true, false},
      {{"--no-repair", "--repair"}, true, true, true, false},
      {{"--turbo", "--no-turbo"}, true, false, true, false},
  };
  for (const Case& c : cases) {
    // Each row is wrapped in --no-window and one recording, without which the call would end as a
    // usage error; the empty row thus shows the defaults.
    std::vector<std::string> args = {"--no-window"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("a.wav");
    const CommandLine line = Parse(args);
    // Names the row's arguments in a failure of any check below, up to the end of this turn of the
    // loop.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(line.Asks, CommandLine::Request::Run);
    EXPECT_EQ(line.Repair, c.repair);
    EXPECT_EQ(line.Turbo, c.turbo);
    EXPECT_EQ(line.KeepRaw, c.keepRaw);
    EXPECT_EQ(line.Plain, c.plain);
  }
  EXPECT_EQ(Parse({"--no-window", "--plain=1", "a.wav"}).Error, "--plain takes no value");
  EXPECT_EQ(Parse({"--no-window", "--no-turbo=1", "a.wav"}).Error, "--no-turbo takes no value");
}

}  // namespace
