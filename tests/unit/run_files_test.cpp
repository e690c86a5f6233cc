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

class RunFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("run_files_test_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Directory() const { return folder_.string() + "/"; }
  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(folder_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.insert(entry.path().filename().string());
    return names;
  }
  // Writes `bytes` as the file `name` through `files`, as the TAP writer does.
  static void Write(RunFiles& files, const std::string& name, const std::string& bytes) {
    FILE* file = files.Create(name);
    ASSERT_NE(file, nullptr) << name;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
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
  Write(files, "000_same.tap", "same");
  Write(files, "001_other.tap", "second run");
  Write(files, "003_new.tap", "new");
  const std::vector<std::string> kept = files.Settle();
  EXPECT_EQ(kept, std::vector<std::string>{"001_other.tap.~2~"});
  EXPECT_EQ(Read("001_other.tap.~2~"), "first run");
  EXPECT_EQ(Read("001_other.tap.~1~"), "older still");
  EXPECT_EQ(Read("001_other.tap"), "second run");
  EXPECT_EQ(Names(), (std::set<std::string>{"000_same.tap", "001_other.tap", "001_other.tap.~1~",
                                            "001_other.tap.~2~", "002_left.tap", "003_new.tap", "Log.txt"}));
  EXPECT_EQ(files.EarlierFilesLeft(), std::vector<std::string>{"002_left.tap"});
}

TEST_F(RunFilesTest, TheSecondWritingReplacesTheFirstWhole) {
  Put("000_game.tap", "earlier run");
  Put("001_code.tap", "earlier run's code");
  RunFiles files(Directory());
  // The plain reading: the game and a broken piece.
  Write(files, "000_game.tap", "plain");
  Write(files, "001_piece.tap", "plain piece");
  files.BeginSecondWriting();
  FILE* file = files.Create("000_game.tap");
  ASSERT_NE(file, nullptr);
  std::fputs("recovered", file);
  std::fclose(file);
  EXPECT_EQ(Read("000_game.tap"), "plain") << "the plain file stays until the recovered one is whole";
  EXPECT_TRUE(files.Finished("000_game.tap"));
  Write(files, "001_code.tap", "recovered code");
  files.EndSecondWriting();
  EXPECT_EQ(Read("000_game.tap"), "recovered");
  EXPECT_EQ(Read("001_code.tap"), "recovered code");
  const std::vector<std::string> kept = files.Settle();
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
  EXPECT_TRUE(files.Settle().empty());
  EXPECT_EQ(Read("000_game.tap"), "earlier run");
  EXPECT_EQ(Names(), (std::set<std::string>{"000_game.tap", "000_other.tap"}));
}

TEST(NumberedBackup, Names) {
  for (const char* name : {"a.tap.~1~", "a.~12~", "Blocks.json.~3~"}) EXPECT_TRUE(IsNumberedBackup(name)) << name;
  for (const char* name : {"a.tap", "a.tap.~~", "a.tap.~x~", ".~1~", "a.tap~", "a.~1"})
    EXPECT_FALSE(IsNumberedBackup(name)) << name;
}

}  // namespace
