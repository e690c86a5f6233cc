// TZX sink: the blocks are kept until the end of the run, since a block's
// pause is known only once the next block has started.
#include "output/tzx_sink.h"

#include <cstdio>

#include "platform/module_loader.h"
#include "platform/whole_file.h"

// Gathers decoded blocks and raw signal in one list, in order of arrival, and turns the list into
// a file only in Close. The module is loaded here, so a missing one fails before any block is
// taken.
std::unique_ptr<TzxSink> TzxSink::Open(const std::string& path, const std::string& recording, std::string& error,
                                       RunFiles* files) {
  const auto* module = LoadModuleTable<TzxModule>(kTzxModuleFile, kTzxModuleEntry, error);
  if (module == nullptr) return nullptr;
  return std::unique_ptr<TzxSink>(new TzxSink(*module, path, recording, files));
}

void TzxSink::OnBlock(const FinishedBlock& block) {
  TzxBlock kept;
  // Copied, since the list outlives this call and the caller's buffer may not.
  kept.bytes.assign(block.Bytes, block.Bytes + block.Length);
  kept.startPos = block.StartPos;
  kept.endPos = block.EndPos;
  kept.checksumOk = block.ChecksumOk();
  kept.checksumUnknown = block.ChecksumUnknown;
  kept.timed = block.Timed;
  kept.timing = block.Timing;
  blocks_.push_back(std::move(kept));
}

void TzxSink::OnRawSignal(int32_t fromPos, int32_t toPos, const std::vector<uint8_t>& levels) {
  TzxBlock raw;
  raw.bytes = levels;
  raw.startPos = fromPos;
  // The positions also give the sample count: 20 samples fill 3 bytes, the last using 4 bits.
  raw.endPos = toPos;
  raw.checksumOk = true;
  raw.raw = true;
  blocks_.push_back(std::move(raw));
}

bool TzxSink::Close() {
  if (closed_) return true;
  // Set before the work, so a later call returns true without trying again, even after a failure.
  closed_ = true;
  std::vector<uint8_t> tzx;
  std::string error;
  if (!module_.Make(recording_, blocks_, tzx, error)) {
    std::fprintf(stderr, "morvane: can't write %s: %s\n", path_.c_str(), error.c_str());
    return false;
  }
  return WriteWholeFile(path_, tzx.data(), tzx.size(), files_);
}
