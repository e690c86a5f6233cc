// TAP writer: base names from header names, numbered files, record bytes,
// blocks too long for a record, and files that cannot be created.
#include "output/tap_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "support/core_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes NameBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Multiplying by 13 alone would repeat after 256 bytes; adding i >> 8 shifts the next stretch by
// one, so a piece lost or written twice shows up. With seed 5 the bytes start 5, 18, 31, and byte
// 256 is 6, not 5 again.
Bytes Pattern(size_t n, uint8_t seed) {
  Bytes bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 8));
  return bytes;
}

// Lets the expected log texts be written with \n alone, whichever line endings the log file has.
std::string WithoutCarriageReturns(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

// A full disk, as far as the files written while it lives can tell: no file
// grows past `bytes` (writes past it fail with EFBIG instead of a signal).
class FileSizeLimit {
 public:
  // Saves the old state and ignores SIGXFSZ, whose default action would end the test process. The
  // limit itself is not in force until Set() is called.
  explicit FileSizeLimit(rlim_t bytes) : bytes_(bytes), previous_(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &saved_);
  }
  // The old limit comes back before the old signal handling, so no write can meet the small limit
  // with the signal active again.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  // Lowers the soft limit only: the hard limit stays as it was, so the destructor may raise the
  // soft one again without privileges. The result is returned for the test to assert on.
  bool Set() const {
    struct rlimit small = saved_;
    small.rlim_cur = bytes_;
    return setrlimit(RLIMIT_FSIZE, &small) == 0;
  }

 private:
  rlim_t bytes_;
  struct rlimit saved_;
  void (*previous_)(int);
};

class TapWriterTest : public CoreFixture {
 protected:
  // The writer as a run starts it: output into the temporary folder, name "Noname".
  void SetUp() override {
    CoreFixture::SetUp();
    // The log must be open before the writer is given it. A fatal failure here also keeps the test
    // body from running with tap_ still null.
    ASSERT_TRUE(log_.Open(folder_ + "Log.txt"));
    tap_ = std::make_unique<TapWriter>(folder_, log_);
  }
  void TearDown() override {
    // The writer was built on folder_ and log_, so it goes before the base class cleans up. The
    // reset does nothing where a test has already dropped the writer.
    tap_.reset();
    CoreFixture::TearDown();
  }
  void Name(const Bytes& name) { tap_->SetName(static_cast<int>(name.size()), name.data()); }
  void Write(const Bytes& block) { tap_->WriteBlock(static_cast<int32_t>(block.size()), block.data()); }
  std::string Log() { return WithoutCarriageReturns(LogText()); }

  std::unique_ptr<TapWriter> tap_;
};

// Trailing spaces are cut, leading and inner ones stay. Control bytes, bytes from 0x7F up and the
// characters that file systems refuse each become an underscore: "Game 1/2  " gives "Game
// 1_2.tap". Zero bytes are not padding, so "AB" with eight of them ends in eight underscores.
TEST_F(TapWriterTest, BaseNameFromNameBytes) {
  struct Case {
    Bytes name;
    const char* base;
  } cases[] = {
      {NameBytes("demo      "), "demo.tap"},
      {NameBytes("Game 1/2  "), "Game 1_2.tap"},
      {NameBytes("  x       "), "  x.tap"},
      {NameBytes("a b       "), "a b.tap"},
      {NameBytes("          "), ".tap"},
      {NameBytes("0123456789"), "0123456789.tap"},
      {{'A', 'B', 0, 0, 0, 0, 0, 0, 0, 0}, "AB________.tap"},
      {{0x7F, 'a', 0x80, '.', '%', 0xFF, ' ', 'x', ' ', ' '}, "_a_.%_ x.tap"},
      {{'"', '*', '/', ':', '<', '>', '?', '\\', '|', 'z'}, "_________z.tap"},
      {{'~', '!', '#', '$', '&', '\'', '(', ')', ' ', 0x1F}, "~!#$&'() _.tap"},
      {NameBytes("Noname"), "Noname.tap"},
  };
  for (const Case& c : cases) {
    Name(c.name);
    EXPECT_STREQ(tap_->BaseName(), c.base);
  }
}

TEST_F(TapWriterTest, RecordsAreLengthThenBytes) {
  const Bytes big = Pattern(300, 5);
  const Bytes small = {0x42};
  Write(big);
  Write(small);
  tap_->Close();
  // 300 is 0x012C, and the length goes low byte first: 2C 01.
  Bytes expected = {0x2C, 0x01};
  expected.insert(expected.end(), big.begin(), big.end());
  expected.insert(expected.end(), {0x01, 0x00, 0x42});
  EXPECT_EQ(ReadOutputFile("000_Noname.tap"), expected);
  EXPECT_EQ(Log(), "\nFilename: 000_Noname.tap\n");
}

// Setting a name creates nothing; the first block after it does. So "unused" takes no number and
// the empty name gets 002.
TEST_F(TapWriterTest, EveryNameStartsNumberedFile) {
  Name(NameBytes("demo      "));
  Write({1});
  Name(NameBytes("demo      "));  // the same name again: a file of its own
  Write({2});
  Write({3});
  Name(NameBytes("unused    "));  // set but followed by no block: no file
  Name(NameBytes("          "));
  Write({4});
  tap_->Close();
  EXPECT_EQ(OutputFiles(), (std::vector<std::string>{"000_demo.tap", "001_demo.tap", "002_.tap"}));
  EXPECT_EQ(ReadOutputFile("001_demo.tap"), (Bytes{1, 0, 2, 1, 0, 3}));
  EXPECT_EQ(Log(), "\nFilename: 000_demo.tap\n\nFilename: 001_demo.tap\n\nFilename: 002_.tap\n");
  // Three files were created, 000 to 002, so the count stands at the next number to give.
  EXPECT_EQ(tap_->FileNumber(), 3);
}

TEST_F(TapWriterTest, FileNameKeepsPercentSignsAndWidensPastThreeDigits) {
  // These would be taken as conversions if the name were ever used as a printf format, in the file
  // name or in the log line.
  Name(NameBytes("a%d%s%n   "));
  Write({1});
  for (int i = 1; i < 1000; ++i) {  // files 001 to 999
    Name(NameBytes("n"));
    Write({0});
  }
  Name(NameBytes("demo"));
  Write({2});
  tap_->Close();
  const std::vector<std::string> files = OutputFiles();
  EXPECT_EQ(files.size(), 1001u);
  for (const char* name : {"000_a%d%s%n.tap", "999_n.tap", "1000_demo.tap"})
    EXPECT_NE(std::find(files.begin(), files.end(), name), files.end()) << name;
  EXPECT_EQ(ReadOutputFile("1000_demo.tap"), (Bytes{1, 0, 2}));
  const std::string log = Log();
  const std::string head = "\nFilename: 000_a%d%s%n.tap\n";
  const std::string tail = "\nFilename: 999_n.tap\n\nFilename: 1000_demo.tap\n";
  // Without this guard a shorter log would make the subtraction below wrap around and substr
  // throw.
  ASSERT_GE(log.size(), head.size() + tail.size());
  EXPECT_EQ(log.substr(0, head.size()), head);
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
}

TEST_F(TapWriterTest, ExistingFileIsEmptiedFirst) {
  FILE* old = std::fopen((folder_ + "000_Noname.tap").c_str(), "wb");
  ASSERT_NE(old, nullptr);
  // Longer than the four bytes written next, so a file that was overwritten but not emptied would
  // show its old tail.
  std::fputs("left over from an earlier run", old);
  std::fclose(old);
  Write({7, 8});
  tap_->Close();
  EXPECT_EQ(ReadOutputFile("000_Noname.tap"), (Bytes{2, 0, 7, 8}));
}

TEST_F(TapWriterTest, LongestRecordAndLongBlockKeptWholeInRawFile) {
  const Bytes longest = Pattern(65535, 1);
  // One byte more than a two-byte length can hold. Cut to 16 bits, this length and the next one
  // would both read as 0.
  const Bytes tooLong = Pattern(65536, 2);
  const Bytes farTooLong = Pattern(131072, 3);
  Write(longest);
  Write(tooLong);
  Name(NameBytes("game"));
  // The long block comes first after the name: its raw file already bears number 001, yet the TAP
  // file is created only by the short block that follows, as the order of the log lines shows.
  Write(farTooLong);
  Write({9});
  // A long block kept whole in its raw file is not a loss, so the run still succeeds.
  EXPECT_TRUE(tap_->Close());

  EXPECT_EQ(OutputFiles(),
            (std::vector<std::string>{"000_Noname.tap", "001_game.tap", "long_000_Noname.raw", "long_001_game.raw"}));
  Bytes record = {0xFF, 0xFF};
  record.insert(record.end(), longest.begin(), longest.end());
  EXPECT_EQ(ReadOutputFile("000_Noname.tap"), record);
  EXPECT_EQ(ReadOutputFile("long_000_Noname.raw"), tooLong);
  EXPECT_EQ(ReadOutputFile("long_001_game.raw"), farTooLong);
  EXPECT_EQ(ReadOutputFile("001_game.tap"), (Bytes{1, 0, 9}));
  EXPECT_EQ(Log(),
            "\nFilename: 000_Noname.tap\n"
            "\nLong block of 65536 bytes does not fit a TAP record: kept whole in long_000_Noname.raw\n"
            "\nLong block of 131072 bytes does not fit a TAP record: kept whole in long_001_game.raw\n"
            "\nFilename: 001_game.tap\n");
}

TEST_F(TapWriterTest, UncreatableFileDropsBlockAndNextBlockTriesNewFile) {
  // A directory of that name cannot be opened for writing, whatever the user's rights.
  ASSERT_EQ(mkdir((folder_ + "000_Noname.tap").c_str(), 0777), 0);
  Write({1});
  Write({2});
  Write({3});
  tap_->Close();
  EXPECT_EQ(Log(),
            "\nFilename: 000_Noname.tap\n"
            "*** Can't create this TAP file: the block is not saved! ***\n"
            "\nFilename: 001_Noname.tap\n");
  EXPECT_EQ(ReadOutputFile("001_Noname.tap"), (Bytes{1, 0, 2, 1, 0, 3}));
  // The failed file used up number 0, so the second block went to 001 and the third joined it
  // there.
  EXPECT_EQ(tap_->FileNumber(), 2);
}

// A limit on file sizes stands for a full disk (the log's lines stay under
// it, the blocks do not): the block is reported lost, the run fails, the TAP
// file is cut back to its whole records and a long block's raw file is
// removed again.
TEST_F(TapWriterTest, BlocksThatCannotBeWrittenAreReportedAndLeaveNoPartialFile) {
  testing::internal::CaptureStderr();
  // Starts as true so that only the result of Close() can satisfy the check below.
  bool closed = true;
  {
    const FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.Set());
    Write(Pattern(5000, 3));
    // Over 65535 bytes, so it takes the raw file's path, and over the limit as well.
    Write(Pattern(70000, 5));
    // Closed while the limit still holds, so that bytes written out only at closing meet it too.
    closed = tap_->Close();
  }
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(closed);
  EXPECT_TRUE(ReadOutputFile("000_Noname.tap").empty());
  EXPECT_EQ(Log(),
            "\nFilename: 000_Noname.tap\n"
            "*** Can't write this block into 000_Noname.tap: the block is not saved! ***\n"
            "\nLong block of 70000 bytes does not fit a TAP record: kept whole in long_000_Noname.raw\n"
            "*** Can't write this block into long_000_Noname.raw: the block is not saved! ***\n");
  EXPECT_NE(messages.find("000_Noname.tap: File too large"), std::string::npos) << messages;
  EXPECT_NE(messages.find("long_000_Noname.raw: File too large"), std::string::npos) << messages;
  const std::vector<std::string> files = OutputFiles();
  EXPECT_EQ(std::find(files.begin(), files.end(), "long_000_Noname.raw"), files.end());
}

// The recovered copy is cut short by the disk: the plain reading's file stays
// as it was, nothing is left beside it, and the run fails.
TEST_F(TapWriterTest, ARecoveredCopyThatCannotBeWrittenWholeKeepsThePlainFile) {
  // This test makes its own two writers, which share one RunFiles, so the fixture's writer goes
  // first.
  tap_.reset();
  RunFiles files(folder_);
  const Bytes plain = Pattern(100, 1);
  {
    TapWriter first(folder_, log_, &files);
    first.WriteBlock(static_cast<int32_t>(plain.size()), plain.data());
    ASSERT_TRUE(first.Close());
  }
  const auto plainFile = ReadOutputFile("000_Noname.tap");
  // 100 bytes and the two of the length. Checked here, since two empty reads would also compare
  // equal below.
  ASSERT_EQ(plainFile.size(), plain.size() + 2);
  // Must come between the two writers: the first has closed its file, and the second then writes
  // 000_Noname.tap anew without touching it.
  files.BeginSecondWriting();
  testing::internal::CaptureStderr();
  bool closed = true;
  {
    const FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.Set());
    TapWriter second(folder_, log_, &files);
    // The first record, 102 bytes, fits under the limit; this one takes the copy past 4096, so the
    // copy fails partway and not at its start.
    const Bytes recovered = Pattern(5000, 2);
    second.WriteBlock(static_cast<int32_t>(plain.size()), plain.data());
    second.WriteBlock(static_cast<int32_t>(recovered.size()), recovered.data());
    closed = second.Close();
  }
  // The choice between the two writings is made here, after the second writer is gone and the
  // limit is lifted.
  const RunFiles::SecondWriting end = files.EndSecondWriting();
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(closed);
  EXPECT_EQ(end, RunFiles::SecondWriting::FirstKept);
  EXPECT_EQ(ReadOutputFile("000_Noname.tap"), plainFile);
  EXPECT_NE(messages.find("the plain reading's are kept"), std::string::npos) << messages;
  for (const std::string& name : OutputFiles()) EXPECT_EQ(name.find(".part"), std::string::npos) << name;
}

TEST_F(TapWriterTest, UncreatableFileFailsTheRun) {
  ASSERT_EQ(mkdir((folder_ + "000_Noname.tap").c_str(), 0777), 0);
  testing::internal::CaptureStderr();
  Write({1});
  // The block was lost in the earlier write; the writer remembers that and reports it on closing.
  EXPECT_FALSE(tap_->Close());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("000_Noname.tap: Is a directory"), std::string::npos);
}

}  // namespace
