// Screens sink: which blocks are screens, and their file names.
#include "output/screen_sink.h"

#include <cstdio>

#include "platform/path_names.h"
#include "core/block_judge.h"
#include "display/screen_picture.h"

namespace {

constexpr int32_t kScreenBlockLength = ScreenBytes + 2;  // with the flag and the checksum

}  // namespace

void ScreenSink::OnBlock(const FinishedBlock& block) {
  // Reads the flags as the previous block left them, so this must come before the two updates
  // below. Data of the right size after a header of another kind is no screen.
  const bool screen = !block.IsHeader && block.Length == kScreenBlockLength && (afterScreenHeader_ || !afterHeader_);
  afterScreenHeader_ = block.IsHeader && IsScreenHeader(block.Bytes);
  afterHeader_ = block.IsHeader;
  if (!screen) return;
  // The TAP sink has already handled this block, so its last place is this block's; an empty file
  // name means it was not saved.
  const BlockPlace& place = tap_.Tap().LastPlace();
  const std::string name = place.File.empty() ? "unsaved-" + std::to_string(unsaved_++)
                                              : WithoutExtension(place.File) + "-" + std::to_string(place.Record);
  std::string error;
  if (files_ != nullptr) files_->Claim(name + ".png");
  // Skips the flag byte. A failure is remembered for Close, and later screens are still tried.
  if (!WriteScreenPng(directory_ + name + ".png", block.Bytes + 1, error)) {
    std::fprintf(stderr, "morvane: %s\n", error.c_str());
    failed_ = true;
  }
}
