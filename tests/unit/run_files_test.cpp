// A run's files: an earlier run's bytes kept in numbered backups only when
// they would be lost, and a second writing that replaces the first whole.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "platform/run_files.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own, made before it and removed after it. Files written with Put
// stand for what an earlier run or the user left there; files made through Write are the run under
// test. Tests then compare contents and the full list of names, so a stray temporary file or an
// unexpected backup fails them too.
class RunFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test programs running at the same time out of each
    // other's folders.
    folder_ = fs::temp_directory_path() / ("run_files_test_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A test that was killed never reached TearDown; its leftovers, under a reused process id,
    // would count as an earlier run's files and change the names found.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Directory() const { return folder_.string() + "/"; }
  // Goes round RunFiles on purpose, so the run knows nothing of the file. The temporary stream
  // closes at the end of the statement, so the bytes can be read by the next one.
  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
  }
  // A file that is not there reads as an empty string, so comparing with some text also checks
  // that the file exists.
  std::string Read(const std::string& name) const {
    std::ifstream in(folder_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Lists folders and symbolic links by their own names as well as files; the set's order makes
  // the result independent of the directory's.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.insert(entry.path().filename().string());
    return names;
  }
  // Writes `bytes` as the file `name` through `files`, as the TAP writer does.
  static void Write(RunFiles& files, const std::string& name, const std::string& bytes) {
    FILE* file = files.Create(name);
    // Ends only this helper when it fails, not the calling test, which goes on with the file
    // missing.
    ASSERT_NE(file, nullptr) << name;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    // Closed before Finished is called, so that the buffered bytes are in the file by then.
    std::fclose(file);
    EXPECT_TRUE(files.Finished(name)) << name;
  }

  fs::path folder_;
};

TEST_F(RunFilesTest, AnEarlierRunsBytesAreKeptOnlyWhenTheyWouldBeLost) {
  Put("000_same.tap", "same");
  Put("001_other.tap", "first run");
  Put("001_other.tap.~1~", "older still");
  Put("Log.txt", "log");
  Put("002_left.tap", "not made again");
  RunFiles files(Directory());
  // Written again with equal bytes: nothing would be lost, so no backup of it is expected below.
  Write(files, "000_same.tap", "same");
  Write(files, "001_other.tap", "second run");
  Write(files, "003_new.tap", "new");
  const std::vector<std::string> kept = files.Settle();
  // Number 1 is taken by the older backup, so the first run's bytes get number 2 and both stay.
  EXPECT_EQ(kept, std::vector<std::string>{"001_other.tap.~2~"});
  EXPECT_EQ(Read("001_other.tap.~2~"), "first run");
  EXPECT_EQ(Read("001_other.tap.~1~"), "older still");
  EXPECT_EQ(Read("001_other.tap"), "second run");
  EXPECT_EQ(Names(), (std::set<std::string>{"000_same.tap", "001_other.tap", "001_other.tap.~1~",
                                            "001_other.tap.~2~", "002_left.tap", "003_new.tap", "Log.txt"}));
  // Neither the log nor the backups are listed, only the tape file that this run did not write
  // again.
  EXPECT_EQ(files.EarlierFilesLeft(), std::vector<std::string>{"002_left.tap"});
}

TEST_F(RunFilesTest, TheSecondWritingReplacesTheFirstWhole) {
  Put("000_game.tap", "earlier run");
  Put("001_code.tap", "earlier run's code");
  RunFiles files(Directory());
  // The plain reading: the game and a broken piece.
  Write(files, "000_game.tap", "plain");
  Write(files, "001_piece.tap", "plain piece");
  // From here until EndSecondWriting the first writing's files keep their places, even where a
  // name is written again.
  files.BeginSecondWriting();
  FILE* file = files.Create("000_game.tap");
  ASSERT_NE(file, nullptr);
  std::fputs("recovered", file);
  std::fclose(file);
  EXPECT_TRUE(files.Finished("000_game.tap"));
  Write(files, "001_code.tap", "recovered code");
  EXPECT_EQ(Read("000_game.tap"), "plain") << "the plain file stays until the second writing is whole";
  EXPECT_EQ(files.EndSecondWriting(), RunFiles::SecondWriting::InPlace);
  EXPECT_EQ(Read("000_game.tap"), "recovered");
  EXPECT_EQ(Read("001_code.tap"), "recovered code");
  const std::vector<std::string> kept = files.Settle();
  // The backups hold the earlier run's bytes, not the plain reading's. 001_code.tap is written
  // only in the second writing, and its earlier file is kept all the same.
  EXPECT_EQ(kept, (std::vector<std::string>{"000_game.tap.~1~", "001_code.tap.~1~"}));
  EXPECT_EQ(Read("000_game.tap.~1~"), "earlier run");
  EXPECT_EQ(Read("001_code.tap.~1~"), "earlier run's code");
  EXPECT_EQ(Names(), (std::set<std::string>{"000_game.tap", "000_game.tap.~1~", "001_code.tap", "001_code.tap.~1~"}))
      << "the plain reading's piece is gone";
}

TEST_F(RunFilesTest, AnEarlierFileThatTheRunDidNotMakeAfterAllGoesBack) {
  Put("000_game.tap", "earlier run");
  RunFiles files(Directory());
  Write(files, "000_game.tap", "plain");
  files.BeginSecondWriting();
  Write(files, "000_other.tap", "recovered");
  files.EndSecondWriting();
  // The plain 000_game.tap went with the first writing and the second made none, so the earlier
  // file has its own name again and needs no backup.
  EXPECT_TRUE(files.Settle().empty());
  EXPECT_EQ(Read("000_game.tap"), "earlier run");
  EXPECT_EQ(Names(), (std::set<std::string>{"000_game.tap", "000_other.tap"}));
}

// What is in the way of a file beside its place is not this run's: it stays
// as it is, and the recovered copy is written beside it under another name.
TEST_F(RunFilesTest, AnythingInTheWayOfTheSecondWritingIsLeftAlone) {
  fs::create_directory(folder_ / "000_game.tap.part");
  // The link's target is a real file from the next line on, so writing through the link would show
  // as changed bytes in it.
  fs::create_symlink(folder_ / "victim", folder_ / "001_code.tap.part");
  Put("victim", "not this run's");
  RunFiles files(Directory());
  Write(files, "000_game.tap", "plain game");
  Write(files, "001_code.tap", "plain code");
  files.BeginSecondWriting();
  // Only the two writes are captured: the messages come while the files are being made, not when
  // the second writing ends.
  testing::internal::CaptureStderr();
  Write(files, "000_game.tap", "recovered game");
  Write(files, "001_code.tap", "recovered code");
  const std::string messages = testing::internal::GetCapturedStderr();
  files.EndSecondWriting();
  EXPECT_EQ(Read("000_game.tap"), "recovered game");
  EXPECT_EQ(Read("001_code.tap"), "recovered code");
  EXPECT_TRUE(fs::is_directory(folder_ / "000_game.tap.part"));
  EXPECT_TRUE(fs::is_symlink(folder_ / "001_code.tap.part"));
  EXPECT_EQ(Read("victim"), "not this run's");
  EXPECT_NE(messages.find("000_game.tap.part is a folder that this run did not make"), std::string::npos) << messages;
  EXPECT_NE(messages.find("001_code.tap.part is a symbolic link that this run did not make"), std::string::npos)
      << messages;
  EXPECT_EQ(Names(), (std::set<std::string>{"000_game.tap", "000_game.tap.part", "001_code.tap", "001_code.tap.part",
                                            "victim"}));
}

// Only a whole second writing replaces the first: a file cut short keeps
// every file of the plain reading as it was.
TEST_F(RunFilesTest, ASecondWritingNotWholeKeepsTheFirstWhole) {
  RunFiles files(Directory());
  Write(files, "000_game.tap", "plain game");
  Write(files, "001_piece.tap", "plain piece");
  files.BeginSecondWriting();
  Write(files, "000_game.tap", "recovered game");
  FILE* file = files.Create("001_code.tap");
  ASSERT_NE(file, nullptr);
  std::fputs("cut", file);
  std::fclose(file);
  // False marks the file as cut short. That alone makes the whole second writing fail, though
  // 000_game.tap was finished whole.
  EXPECT_FALSE(files.Finished("001_code.tap", false));
  testing::internal::CaptureStderr();
  EXPECT_EQ(files.EndSecondWriting(), RunFiles::SecondWriting::FirstKept);
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(files.Settle().empty());
  EXPECT_EQ(Read("000_game.tap"), "plain game");
  EXPECT_EQ(Read("001_piece.tap"), "plain piece");
  EXPECT_EQ(Names(), (std::set<std::string>{"000_game.tap", "001_piece.tap"}));
  EXPECT_NE(messages.find("could not all be written whole: the plain reading's are kept"), std::string::npos)
      << messages;
}

// A user's link at a file's name is neither written through nor removed by
// either writing; the other files take their places.
TEST_F(RunFilesTest, AUsersLinkAtAFilesNameStays) {
  Put("victim", "not this run's");
  fs::create_symlink(folder_ / "victim", folder_ / "001_code.tap");
  RunFiles files(Directory());
  Write(files, "000_game.tap", "plain game");
  // The first writing goes straight to the file's name, so the link there refuses it at once. The
  // second finishes its copy and meets the link only in EndSecondWriting.
  EXPECT_EQ(files.Create("001_code.tap"), nullptr);
  files.BeginSecondWriting();
  Write(files, "000_game.tap", "recovered game");
  Write(files, "001_code.tap", "recovered code");
  testing::internal::CaptureStderr();
  EXPECT_EQ(files.EndSecondWriting(), RunFiles::SecondWriting::SomeNotInPlace);
  const std::string messages = testing::internal::GetCapturedStderr();
  files.Settle();
  EXPECT_EQ(Read("000_game.tap"), "recovered game");
  EXPECT_TRUE(fs::is_symlink(folder_ / "001_code.tap"));
  EXPECT_EQ(Read("victim"), "not this run's");
  EXPECT_EQ(Names(), (std::set<std::string>{"000_game.tap", "001_code.tap", "victim"}));
  EXPECT_NE(messages.find("001_code.tap in its place: a symbolic link is in its place"), std::string::npos) << messages;
}

TEST(NumberedBackup, Names) {
  // Any count of digits will do, leading zeros too, as long as one digit is not zero.
  for (const char* name : {"a.tap.~1~", "a.~12~", "Blocks.json.~3~", "a.tap.~999999999~", "a.tap.~1000000000~",
                           "a.tap.~99999999999999999999999999~", "a.tap.~007~"})
    EXPECT_TRUE(IsNumberedBackup(name)) << name;
  // Refused are a missing or non-digit number, zero however written, a missing last tilde, and a
  // backup ending with no file name before it.
  for (const char* name : {"a.tap", "a.tap.~~", "a.tap.~x~", ".~1~", "a.tap~", "a.~1", "a.tap.~0~", "a.tap.~00~",
                           "a.tap.~1x1~"})
    EXPECT_FALSE(IsNumberedBackup(name)) << name;
}

// The next backup is past every number there, however long: none is replaced.
TEST(NumberedBackup, NextNumberIsPastTheHighest) {
  // The numbers outgrow 32 and 64 bits, so they cannot be held in an integer. Nor does plain text
  // order serve: 999999999 would sort after 1000000000. In the last case 0012 counts as 12 and
  // gives 13, while another file's 99 and the x are passed over.
  const struct {
    std::vector<std::string> entries;
    const char* next;
  } cases[] = {
      {{}, "a.tap.~1~"},
      {{"a.tap", "a.tap.~1~", "a.tap.~2~"}, "a.tap.~3~"},
      {{"a.tap.~9~", "a.tap.~10~"}, "a.tap.~11~"},
      {{"a.tap.~999999999~"}, "a.tap.~1000000000~"},
      {{"a.tap.~1000000000~", "a.tap.~999999999~"}, "a.tap.~1000000001~"},
      {{"a.tap.~2147483647~"}, "a.tap.~2147483648~"},
      {{"a.tap.~18446744073709551615~"}, "a.tap.~18446744073709551616~"},
      {{"a.tap.~99999999999999999999999999~", "a.tap.~5~"}, "a.tap.~100000000000000000000000000~"},
      {{"a.tap.~0012~", "b.tap.~99~", "a.tap.~x~"}, "a.tap.~13~"},
  };
  for (const auto& c : cases) EXPECT_EQ(NextBackupName("a.tap", c.entries), c.next) << c.entries.size();
}

// The same rule through a whole run: the highest number there is 1000000000, so the third run's
// bytes go to 1000000001.
TEST_F(RunFilesTest, ABackupPastNineDigitsIsNotReplaced) {
  Put("a.tap", "third run");
  Put("a.tap.~999999999~", "first run");
  Put("a.tap.~1000000000~", "second run");
  RunFiles files(Directory());
  Write(files, "a.tap", "fourth run");
  EXPECT_EQ(files.Settle(), std::vector<std::string>{"a.tap.~1000000001~"});
  EXPECT_EQ(Read("a.tap.~999999999~"), "first run");
  EXPECT_EQ(Read("a.tap.~1000000000~"), "second run");
  EXPECT_EQ(Read("a.tap.~1000000001~"), "third run");
}

}  // namespace
