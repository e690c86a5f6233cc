// The log's cut-back: only this run's own lines since the mark are replaced,
// whatever someone else did to the file meanwhile.
#include "output/log_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("log_file_test_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    path_ = (folder_ / "Log.txt").string();
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Read() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Another process's line, appended as it would append it.
  void AppendFromOutside(const std::string& text) const {
    const int fd = open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
  }

  fs::path folder_;
  std::string path_;
};

TEST_F(LogFileTest, TheCutBackReplacesOnlyThisRunsLinesSinceTheMark) {
  enum class Outside { Nothing, EmptiesIt, AppendsToIt };
  const struct {
    Outside outside;
    std::string expected;
  } cases[] = {
      {Outside::Nothing, "earlier\r\nbefore\r\nrecovered\r\n"},
      // The plain lines written after it was emptied stay: the file is not as the mark left it.
      {Outside::EmptiesIt, "plain 2\r\nrecovered\r\n"},
      {Outside::AppendsToIt, "earlier\r\nbefore\r\nplain 1\r\nother run\r\nplain 2\r\nrecovered\r\n"},
  };
  for (const auto& test : cases) {
    fs::remove(path_);
    AppendFromOutside("earlier\r\n");
    LogFile log;
    ASSERT_TRUE(log.Open(path_));
    log.Write("before\n");
    log.Mark();
    log.Write("plain 1\n");
    ASSERT_TRUE(log.Flush());
    if (test.outside == Outside::EmptiesIt) fs::resize_file(path_, 0);
    if (test.outside == Outside::AppendsToIt) AppendFromOutside("other run\r\n");
    log.Write("plain 2\n");
    ASSERT_TRUE(log.Flush());
    log.HoldBack();
    log.Write("recovered\n");
    EXPECT_TRUE(log.ReplaceSinceMark());
    EXPECT_TRUE(log.Close());
    EXPECT_EQ(Read(), test.expected) << static_cast<int>(test.outside);
  }
}

}  // namespace
