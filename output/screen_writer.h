// Screens writer: every loading screen of a recording as a 256 x 192 PNG in
// its output folder, named after the TAP file and record the screen went
// into ("000_game-3.png"). A screen is the 6912-byte data block after a
// Screen$ header, or any headerless block of that size (loaders often keep
// their screens so).
#pragma once

#include <string>

#include "output/screen_picture.h"
#include "output/writer.h"

class RunFiles;

class ScreenWriter : public Writer {
 public:
  // `directory` ends with a separator; `png` writes the pictures. `files`:
  // the run's files (an earlier run's picture of a name is set aside), or none.
  ScreenWriter(const std::string& directory, const PngWriter& png, RunFiles* files = nullptr)
      : directory_(directory), png_(png), files_(files) {}

  void Write(const TapeItem& item, const Placement& where) override;
  // False when some picture could not be written (each said so on standard error).
  bool Finish() override { return !failed_; }

 private:
  std::string directory_;
  const PngWriter& png_;
  RunFiles* files_;
  bool afterScreenHeader_ = false;
  bool afterHeader_ = false;
  int unsaved_ = 0;
  bool failed_ = false;
};
