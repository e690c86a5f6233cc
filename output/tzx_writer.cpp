// TZX writer: the blocks are kept until the end of the run, since a block's
// pause is known only once the next block has started.
#include "output/tzx_writer.h"

#include <cstdio>

#include "platform/module_loader.h"
#include "platform/whole_file.h"

std::unique_ptr<TzxWriter> TzxWriter::Open(const std::string& path, const std::string& recording, std::string& error,
                                           RunFiles* files, ImageFormat format) {
  const auto* module = LoadModuleTable<TzxModule>(kTzxModuleFile, kTzxModuleEntry, error);
  if (module == nullptr) return nullptr;
  return std::unique_ptr<TzxWriter>(new TzxWriter(*module, path, recording, files, format));
}

void TzxWriter::Write(const TapeItem& item, const Placement& /*where*/) {
  if (item.IsPause()) return;
  TzxBlock kept;
  kept.startPos = item.From();
  kept.endPos = item.To();
  if (item.IsRaw()) {
    kept.bytes = item.AsRaw().Levels;
    kept.raw = true;
  } else if (item.IsTone()) {
    kept.toneLength = item.AsTone().Length;
    kept.tonePulses = item.AsTone().Pulses;
  } else if (item.IsPulseSequence()) {
    kept.pulseLengths = item.AsPulseSequence().Lengths;
  } else {
    const DataBlock& block = item.Block();
    kept.bytes = block.Bytes;
    kept.checksumOk = block.ChecksumOk();
    kept.checksumUnknown = block.ChecksumUnknown;
    kept.timed = block.Timed;
    kept.timing = block.Timing;
    kept.symbols = block.Symbols;
  }
  blocks_.push_back(std::move(kept));
}

bool TzxWriter::Finish() {
  if (finished_) return written_;
  finished_ = true;
  const bool tzx = format_ == ImageFormat::Tzx;
  image_.Kind = tzx ? "TZX" : "CSW";
  std::string error;
  if (!module_.Make(recording_, blocks_, format_, image_.File, &image_.FirstBlocks, error)) {
    std::fprintf(stderr, "morvane: can't write %s: %s\n", path_.c_str(), error.c_str());
    return false;
  }
  written_ = WriteWholeFile(path_, image_.File.data(), image_.File.size(), files_);
  for (const TzxBlock& block : blocks_) image_.Stretches.push_back({block.startPos, block.endPos});
  blocks_.clear();
  blocks_.shrink_to_fit();
  return written_;
}
