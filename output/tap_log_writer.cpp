// TAP and log writer: naming modes, then the TAP record, then the log line.
//   mode 0: one file for the whole recording
//   mode 1: a program header starts a new file named after it (the default)
//   mode 2: every header starts a new file named after it
//   mode 3: as 2, and every headerless block starts a "Noname" file
//   above 3: as 2; below 0: as 0
#include "output/tap_log_writer.h"

#include "output/log_lines.h"

TapLogWriter::TapLogWriter(const std::string& directory, LogFile& log, int8_t tapNamingMode, RunFiles* files)
    : log_(log), tap_(directory, log, files), namingMode_(tapNamingMode) {}

Placement TapLogWriter::Put(const TapeItem& item) {
  if (item.IsPause()) {
    log_.Write(PauseText(item.From(), item.To()));
    return {};
  }
  if (item.IsUndecoded()) {
    log_.Write(item.IsTone()            ? ToneText(item.AsTone())
               : item.IsPulseSequence() ? PulseSequenceText(item.AsPulseSequence())
                                        : RawSignalText(item.From(), item.To()));
    log_.Flush();
    return {};
  }
  PutBlock(item.Block());
  return tap_.LastPlace();
}

void TapLogWriter::PutBlock(const DataBlock& block) {
  const uint8_t* bytes = block.Bytes.data();
  if (block.Info.IsHeader) {
    const uint8_t type = bytes[1];
    if (namingMode_ >= 2 || (namingMode_ == 1 && type == 0)) tap_.SetName(10, bytes + 2);
  } else if (namingMode_ == 3) {
    tap_.SetName(6, reinterpret_cast<const uint8_t*>("Noname"));
  }
  tap_.WriteBlock(block.Length(), bytes);
  log_.Write(BlockLine(block));
  log_.Write("\n");
  if (block.Generalized()) log_.Write(SymbolsLine(block) + "\n");
  log_.Flush();  // a crash or a power cut loses at most the block in hand
}
