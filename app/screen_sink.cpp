// Screens sink: which blocks are screens, and their file names.
#include "app/screen_sink.h"

#include <cstdio>

#include "app/job.h"
#include "display/screen_picture.h"

namespace {

// With the 6912 picture bytes this makes 6914.
constexpr int32_t kScreenBlockLength = ScreenBytes + 2;  // with the flag and the checksum

// A header the log calls "Screen$": code of 6912 bytes.
bool IsScreenHeader(const FinishedBlock& block) {
  return block.IsHeader && block.Bytes[1] == 3 && block.Bytes[12] == 0x00 && block.Bytes[13] == 0x1B;
}

}  // namespace

void ScreenSink::OnBlock(const FinishedBlock& block) {
  const bool screen = !block.IsHeader && block.Length == kScreenBlockLength && (afterScreenHeader_ || !afterHeader_);
  afterScreenHeader_ = IsScreenHeader(block);
  afterHeader_ = block.IsHeader;
  if (!screen) return;
  const BlockPlace& place = tap_.Tap().LastPlace();
  const std::string name = place.File.empty() ? "unsaved-" + std::to_string(unsaved_++)
                                              : WithoutExtension(place.File) + "-" + std::to_string(place.Record);
  std::string error;
  if (!WriteScreenPng(directory_ + name + ".png", block.Bytes + 1, error)) {
    std::fprintf(stderr, "morvane: %s\n", error.c_str());
    failed_ = true;
  }
}
