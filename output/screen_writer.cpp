// Screens writer: which blocks are screens, and their file names.
#include "output/screen_writer.h"

#include <cstdio>

#include "core/block_judge.h"
#include "platform/path_names.h"
#include "platform/run_files.h"

namespace {

constexpr int32_t kScreenBlockLength = ScreenBytes + 2;  // with the flag and the checksum

}  // namespace

void ScreenWriter::Write(const TapeItem& item, const Placement& where) {
  // Pauses and undecoded signal leave the flags alone, so a pause between a Screen$ header and its
  // data does not part them.
  if (!item.IsBlock()) return;
  const DataBlock& block = item.Block();
  const bool header = block.Info.IsHeader;
  // Judged before the flags below take this block's values, since it asks about the block before.
  const bool screen = !header && block.Length() == kScreenBlockLength && (afterScreenHeader_ || !afterHeader_);
  afterScreenHeader_ = header && IsScreenHeader(block.Bytes.data());
  afterHeader_ = header;
  if (!screen) return;
  // Record 3 of "000_game.tap" gives "000_game-3"; blocks without a file count up from
  // "unsaved-0".
  const std::string name = where.File.empty() ? "unsaved-" + std::to_string(unsaved_++)
                                              : WithoutExtension(where.File) + "-" + std::to_string(where.Record);
  std::string error;
  if (files_ != nullptr) files_->Claim(name + ".png");
  if (!WriteScreenPng(directory_ + name + ".png", block.Bytes.data() + 1, png_, error)) {
    std::fprintf(stderr, "morvane: %s\n", error.c_str());
    failed_ = true;
  }
}
