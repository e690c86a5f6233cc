// The writer set: where the TAP writer puts a block reaches the writers
// after it, a writer that fails fails the run's end, and a recovery run's
// second writing takes the place of its plain reading's files and lines.
#include "output/writer_set.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/block_judge.h"
#include "output/log_file.h"
#include "output/log_lines.h"
#include "output/screen_picture.h"
#include "platform/run_files.h"
#include "support/core_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A block of `bytes` and their checksum byte, at `from`.
DataBlock Block(Bytes bytes, int32_t from) {
  bytes.push_back(ChecksumOf(bytes.data(), static_cast<int32_t>(bytes.size())));
  DataBlock block;
  block.Bytes = bytes;
  block.Info.StartPos = from;
  block.Info.EndPos = from + 48000;
  block.Rejudge();
  return block;
}

// A header of `type` named `name`, announcing `length` bytes.
DataBlock Header(uint8_t type, const std::string& name, uint16_t length, int32_t from) {
  Bytes bytes{0x00, type};
  for (size_t i = 0; i < 10; ++i) bytes.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : ' ');
  bytes.insert(bytes.end(), {static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8), 0x00, 0x40, 0, 0});
  return Block(bytes, from);
}

DataBlock Data(size_t length, int32_t from) {
  Bytes bytes{0xFF};
  for (size_t i = 0; i < length; ++i) bytes.push_back(static_cast<uint8_t>(i * 7));
  return Block(bytes, from);
}

// The pictures it was asked for, by path; each fails when `fails`.
class FakePng : public PngWriter {
 public:
  bool Available(std::string& error) const override {
    error = "no module here";
    return available;
  }
  bool WriteRgb(const std::string& path, const uint32_t*, int32_t width, int32_t height,
                std::string& error) const override {
    written.push_back(path);
    EXPECT_EQ(width * height, ScreenWidth * ScreenHeight);
    error = "disk full";
    return !fails;
  }
  bool available = true, fails = false;
  mutable std::vector<std::string> written;
};

std::string Text(const std::string& path) {
  const Bytes bytes = ReadFileBytes(path);
  std::string text;
  for (uint8_t c : bytes)
    if (c != '\r') text += static_cast<char>(c);
  return text;
}

class WriterSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = MakeTempFolder();
    ASSERT_TRUE(log_.Open(folder_ + "Log.txt"));
    plan_.Folder = folder_.substr(0, folder_.size() - 1);
    plan_.Recording = "game.wav";
    plan_.Log = &log_;
    plan_.Pictures = &png_;
  }
  void TearDown() override {
    log_.Close();
    const std::string command = "rm -rf '" + folder_ + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << folder_;
  }
  // A program, a Screen$ header and its screen: records 0 to 2 of 000_game.tap.
  static Tape GameWithScreen() {
    return {Header(0, "game", 100, 0), Header(3, "shot", ScreenBytes, 96000), Pause{144000, 192000},
            Data(ScreenBytes, 192000)};
  }

  std::string folder_;  // with a trailing separator
  LogFile log_;
  FakePng png_;
  WriterPlan plan_;
};

TEST_F(WriterSetTest, WhereTheTapWriterPutABlockReachesTheScreensAndTheJson) {
  plan_.Screens = plan_.Json = true;
  WriterSet writers(plan_);
  ASSERT_TRUE(writers.AllMade());
  writers.Write(GameWithScreen());
  EXPECT_TRUE(writers.Finish());

  EXPECT_EQ(png_.written, std::vector<std::string>{folder_ + "000_game-2.png"});
  EXPECT_EQ(writers.Blocks(), 3);
  EXPECT_EQ(writers.Failed(), 0);
#ifdef MORVANE_HAVE_JSON
  const std::string json = Text(folder_ + "Blocks.json");
  const size_t screen = json.find("\"kind\": \"data\"");
  ASSERT_NE(screen, std::string::npos) << json;
  EXPECT_NE(json.find("\"file\": \"000_game.tap\",\n      \"record\": 2", screen), std::string::npos) << json;
#endif
}

TEST_F(WriterSetTest, AWriterThatFailsFailsTheFinishAnOutputNotMadeFailsTheRun) {
  png_.fails = true;
  plan_.Screens = true;
  WriterSet failing(plan_);
  EXPECT_TRUE(failing.AllMade());
  failing.Write(GameWithScreen());
  EXPECT_FALSE(failing.Finish());

  png_.available = false;
  ASSERT_TRUE(log_.Open(folder_ + "Log.txt"));
  WriterSet unmade(plan_);
  EXPECT_FALSE(unmade.AllMade());
  unmade.Write(GameWithScreen());
  EXPECT_TRUE(unmade.Finish());  // what it has is written
  EXPECT_EQ(png_.written.size(), 1u);
}

TEST_F(WriterSetTest, TheSecondWritingTakesThePlaceOfThePlainReading) {
  RunFiles files(folder_);
  plan_.Files = &files;
  log_.Write("Converted from game.mp3\n");
  WriterSet writers(plan_);
  TapeSink& plain = writers.BeginPlainReading();
  plain.OnItem(Header(0, "plain", 100, 0));
  plain.OnItem(Data(100, 96000));
  // As it is read, the plain reading is on disk: a kill keeps it.
  log_.Flush();
  EXPECT_NE(Text(folder_ + "Log.txt").find("Program: plain"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(folder_ + "000_plain.tap").size(), 2u + 19 + 2 + 102);

  DataBlock repaired = Data(100, 96000);
  repaired.Note("repaired 1 bit");
  ASSERT_TRUE(writers.ReplacePlainReading("Note: a note of the recovery\n",
                                          {Header(0, "recovered", 100, 0), std::move(repaired)}));
  EXPECT_TRUE(writers.Finish());

  EXPECT_EQ(FileNamesIn(folder_), (std::vector<std::string>{"000_recovered.tap", "Log.txt"}));
  const std::string log = Text(folder_ + "Log.txt");
  EXPECT_EQ(log.find("Converted from game.mp3\nNote: a note of the recovery\n\nFilename: 000_recovered.tap\n"), 0u)
      << log;
  EXPECT_EQ(log.find("plain"), std::string::npos) << log;
  EXPECT_NE(log.find("Recovery: repaired 1 bit\n"), std::string::npos) << log;
  EXPECT_EQ(writers.Blocks(), 2);  // the recovered tape's, not the plain reading's
}

// Whether another run could take the log's lock now.
bool LockIsFree(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  const bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (fd >= 0) close(fd);
  return free;
}

// A second run into the folder waits on the log's lock: released before the
// run's files are closed and its backups settled, it let that run take this
// one's files for an earlier run's.
TEST_F(WriterSetTest, TheLogKeepsItsLockUntilEveryFileIsClosedAndItsBackupsSettled) {
  std::ofstream(folder_ + "000_game.tap", std::ios::binary) << "an earlier run's";
  RunFiles files(folder_);
  plan_.Files = &files;
  plan_.Json = true;
  WriterSet writers(plan_);
  writers.Write(GameWithScreen());
  EXPECT_TRUE(writers.Finish());
  EXPECT_EQ(ReadFileBytes(folder_ + "000_game.tap").size(), 2u * (2 + 19) + 2 + ScreenBytes + 2);
  EXPECT_FALSE(LockIsFree(folder_ + "Log.txt"));
  EXPECT_EQ(files.Settle(), std::vector<std::string>{"000_game.tap.~1~"});
  EXPECT_FALSE(LockIsFree(folder_ + "Log.txt"));
  EXPECT_TRUE(writers.CloseLog());
  EXPECT_TRUE(LockIsFree(folder_ + "Log.txt"));
}

// The line of a block of the tape says what recovery found; the session's
// block, read as it stands, has the same line without it.
TEST(LogLines, ABlockLineWithWhatRecoveryFound) {
  DataBlock block = Data(10, 48000 * 61);
  block.Info.SpeedFromPercent = 98;
  block.Info.SpeedToPercent = 103;
  FinishedBlock session = block.Info;
  session.Bytes = block.Bytes.data();
  EXPECT_EQ(BlockLine(session), "01:01-01:02 <data>                            Len: 00012, Speed: 098-103%, Checksum: OK");
  block.Note("from take 2");
  block.Timed = true;
  block.Timing = {700, 3000, {200, 250}, 300, 600, 3};
  block.ChecksumUnknown = true;
  EXPECT_EQ(BlockLine(block),
            "01:01-01:02 <data>                            Len: 00012, Speed: 098-103%, Checksum: unknown, Recovery: "
            "from take 2, Timing: pilot 700 x 3000, sync 200/250, bits 300/600, last byte 3 bits");
  EXPECT_FALSE(block.ChecksumOk());
  block.Timing.Sync = {450, 650, 900};  // every pulse of a sync of its own
  EXPECT_NE(BlockLine(block).find(", sync 450/650/900, bits 300/600"), std::string::npos) << BlockLine(block);
}

}  // namespace
