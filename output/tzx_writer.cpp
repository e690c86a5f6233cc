// TZX writer: the blocks are kept until the end of the run, since a block's
// pause is known only once the next block has started.
#include "output/tzx_writer.h"

#include <cerrno>
#include <cstdio>

#include "output/csw_file.h"
#include "platform/module_loader.h"
#include "platform/whole_file.h"

namespace {

// A CSW's bytes into its file as they are made; the header's count, at the
// end, by seeking back to it.
class CswFile : public CswSink {
 public:
  explicit CswFile(FILE* file) : file_(file) {}
  bool Append(const uint8_t* bytes, size_t size) override { return Done(std::fwrite(bytes, 1, size, file_) == size); }
  bool Overwrite(size_t at, const uint8_t* bytes, size_t size) override {
    return Done(std::fseek(file_, static_cast<long>(at), SEEK_SET) == 0 && std::fwrite(bytes, 1, size, file_) == size &&
                std::fseek(file_, 0, SEEK_END) == 0);
  }
  // The cause of the first write that failed; 0 when none did.
  int Error() const { return error_; }

 private:
  bool Done(bool written) {
    if (!written && error_ == 0) error_ = errno != 0 ? errno : EIO;
    return written;
  }
  FILE* file_;
  int error_ = 0;
};

}  // namespace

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
  image_.Csw = !tzx;
  image_.Path = path_;
  std::string error;
  if (tzx) {
    if (!module_.Make(recording_, blocks_, format_, image_.File, &image_.FirstBlocks, error)) return CantWrite(error);
    written_ = WriteWholeFile(path_, image_.File.data(), image_.File.size(), files_);
  } else {
    written_ = WriteCsw();
  }
  for (const TzxBlock& block : blocks_) image_.Stretches.push_back({block.startPos, block.endPos});
  blocks_.clear();
  blocks_.shrink_to_fit();
  return written_;
}

// The CSW goes to its file as it is made (it is not held whole: it grows
// with the tape's length); its check plays it from there.
bool TzxWriter::WriteCsw() {
  FileBeside file(path_, files_);
  if (file.File() == nullptr) return file.Finish();
  CswFile csw(file.File());
  std::string error;
  if (module_.Csw(recording_, blocks_, csw, &image_.FirstBlocks, error)) return file.Finish();
  if (csw.Error() != 0) return file.Finish(csw.Error());
  file.Discard();
  return CantWrite(error);
}

bool TzxWriter::CantWrite(const std::string& error) const {
  std::fprintf(stderr, "morvane: can't write %s: %s\n", path_.c_str(), error.c_str());
  return false;
}
