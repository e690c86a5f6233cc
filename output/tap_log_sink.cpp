// TAP and log sink: naming modes, then the TAP record, then the log line.
//   mode 0: one file for the whole recording
//   mode 1: a program header starts a new file named after it (the default)
//   mode 2: every header starts a new file named after it
//   mode 3: as 2, and every headerless block starts a "Noname" file
//   above 3: as 2; below 0: as 0
#include "output/tap_log_sink.h"

#include "core/block_judge.h"

TapLogSink::TapLogSink(const std::string& directory, LogFile& log, int8_t tapNamingMode, RunFiles* files)
    : log_(log), tap_(directory, log, files), namingMode_(tapNamingMode) {}

void TapLogSink::OnPause(int32_t fromPos, int32_t toPos) { log_.Write(PauseText(fromPos, toPos)); }

void TapLogSink::OnRawSignal(int32_t fromPos, int32_t toPos, const std::vector<uint8_t>& /*levels*/) {
  log_.Write("\n" + TimeText(fromPos) + "-" + TimeText(toPos) + " *** Signal no reader decodes, kept raw ***\n");
  log_.Flush();
}

void TapLogSink::OnBlock(const FinishedBlock& block) {
  if (block.IsHeader) {
    const uint8_t type = block.Bytes[1];
    if (namingMode_ >= 2 || (namingMode_ == 1 && type == 0)) tap_.SetName(10, block.Bytes + 2);
  } else if (namingMode_ == 3) {
    tap_.SetName(6, reinterpret_cast<const uint8_t*>("Noname"));
  }
  tap_.WriteBlock(block.Length, block.Bytes);
  log_.Write(BlockLine(block));
  log_.Write("\n");
  log_.Flush();  // a crash or a power cut loses at most the block in hand
}
