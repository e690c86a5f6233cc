// TZX writer: the blocks are kept until the end of the run, since a block's
// pause is known only once the next block has started.
#include "output/tzx_writer.h"

#include <cstdio>

#include "platform/module_loader.h"
#include "platform/whole_file.h"

std::unique_ptr<TzxWriter> TzxWriter::Open(const std::string& path, const std::string& recording, std::string& error,
                                           RunFiles* files) {
  const auto* module = LoadModuleTable<TzxModule>(kTzxModuleFile, kTzxModuleEntry, error);
  if (module == nullptr) return nullptr;
  return std::unique_ptr<TzxWriter>(new TzxWriter(*module, path, recording, files));
}

void TzxWriter::Write(const TapeItem& item, const Placement& /*where*/) {
  if (item.IsPause()) return;
  TzxBlock kept;
  kept.startPos = item.From();
  kept.endPos = item.To();
  if (item.IsRaw()) {
    kept.bytes = item.AsRaw().Levels;
    kept.raw = true;
  } else {
    const DataBlock& block = item.Block();
    kept.bytes = block.Bytes;
    kept.checksumOk = block.ChecksumOk();
    kept.checksumUnknown = block.ChecksumUnknown;
    kept.timed = block.Timed;
    kept.timing = block.Timing;
  }
  blocks_.push_back(std::move(kept));
}

bool TzxWriter::Finish() {
  if (finished_) return true;
  finished_ = true;
  std::vector<uint8_t> tzx;
  std::string error;
  if (!module_.Make(recording_, blocks_, tzx, error)) {
    std::fprintf(stderr, "morvane: can't write %s: %s\n", path_.c_str(), error.c_str());
    return false;
  }
  return WriteWholeFile(path_, tzx.data(), tzx.size(), files_);
}
