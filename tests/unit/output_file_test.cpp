// Output files open as regular files only, never blocking on what is in
// their place.
#include "platform/output_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(OutputFile, AFifoInItsPlaceIsRefusedAtOnceWithOrWithoutAReader) {
  const fs::path folder = fs::temp_directory_path() / ("output_file_test_" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string fifo = (folder / "Log.txt").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  // With no reader, a blocking open for writing would hang on the FIFO; with one, it would
  // succeed, so both cases must be refused.
  for (const bool reader : {false, true}) {
    // O_NONBLOCK lets the read end open at once though no writer exists; without it the test
    // itself would wait here.
    const int reading = reader ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    ASSERT_EQ(reading >= 0, reader);
    for (const bool append : {false, true}) {
      // Cleared so that a code left by an earlier pass can't satisfy the check below.
      errno = 0;
      FILE* file = OpenOutputFile(fifo, append);
      EXPECT_EQ(file, nullptr) << "reader " << reader << ", append " << append;
      if (file != nullptr) std::fclose(file);
      EXPECT_EQ(errno, kNotRegularFile) << "reader " << reader << ", append " << append;
    }
    if (reading >= 0) close(reading);
  }
  // The refusal must leave the FIFO itself in place, neither removed nor replaced.
  EXPECT_TRUE(fs::is_fifo(fifo));

  const std::string regular = (folder / "000_game.tap").string();
  FILE* file = OpenOutputFile(regular);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(fcntl(fileno(file), F_GETFL) & O_NONBLOCK, 0);  // written as any file is
  EXPECT_GE(std::fputs("record", file), 0);
  EXPECT_EQ(std::fclose(file), 0);
  // Checked after fclose has flushed the buffer: fputs writes the six letters without their
  // terminator.
  EXPECT_EQ(fs::file_size(regular), 6u);
  fs::remove_all(folder);
}

}  // namespace
