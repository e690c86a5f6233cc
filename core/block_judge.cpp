// Block judgement.
#include "core/block_judge.h"

#include <cmath>
#include <cstring>

#include "core/session.h"

namespace {

// Speed in percent; a period never measured gives 0 rather than an undefined conversion.
int SpeedPercent(const Session& s, float bitPeriod) {
  const double percent = std::trunc(static_cast<double>(s.Settings.NominalZeroCycle) / bitPeriod * 100);
  // Written negated so that NaN, which fails every comparison, also returns 0; a zero period gives
  // infinity, which fails the upper bound.
  if (!(percent > -2147483648.0 && percent < 2147483648.0)) return 0;
  return static_cast<int>(percent);
}

// Cuts a block that is a little longer than announced; returns the bytes cut.
int32_t TrimLength(const Session& s, int32_t& length) {
  const uint8_t* block = s.BitAssembly.BlockBuffer.data();
  const double tolerance = s.Settings.OverLenTolerance;
  if (block[0] == 0xFF && s.Report.HeaderSeen == 1) {
    const int32_t expected = AnnouncedDataLength(s.Report.LastHeader);
    // With 6912 announced, expected is 6914: a block of 6915 bytes is cut to 6914 and 1 is
    // returned, given a tolerance of at least 1. Shorter blocks, and those beyond the tolerance,
    // keep their length.
    if (length > expected && length <= expected + tolerance) {
      const int32_t over = length - expected;
      length = expected;
      return over;
    }
  } else if (block[0] == 0x00 && length > HeaderLength) {
    if (length <= tolerance + HeaderLength) {
      const int32_t over = length - HeaderLength;
      length = HeaderLength;
      return over;
    }
  }
  return 0;
}

}  // namespace

uint8_t ChecksumOf(const uint8_t* bytes, int32_t length) {
  uint8_t checksum = 0;
  for (int32_t i = 0; i < length; ++i) checksum ^= bytes[i];
  return checksum;
}

bool IsHeaderBlock(const uint8_t* bytes, int32_t length) {
  // The length test comes first, so a shorter block is rejected before its second byte is read.
  return length == HeaderLength && bytes[0] == 0x00 && bytes[1] <= 3;
}

uint16_t HeaderWord(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }

int32_t AnnouncedDataLength(const uint8_t* header) { return HeaderWord(header + 12) + 2; }

// Bytes 0x00 0x1B form the little-endian word 0x1B00, which is 6912.
bool IsScreenHeader(const uint8_t* header) { return header[1] == 3 && header[12] == 0x00 && header[13] == 0x1B; }

void JudgeBlock(Session& s) {
  BlockJudgeState& report = s.Report;
  const int32_t endPos = TurnEndPosition(s);
  const bool dataEnded = s.LastDetectorResult == CodeEndOfData;
  if (dataEnded) report.BlockStartPos = endPos;

  int32_t length = s.BitAssembly.BitCount / 8;
  // Fewer than 8 bits make no byte; leaving the data phase here makes the turn end below without a
  // block.
  if (length == 0) s.Decoder.Phase = PilotSearch;

  const int32_t pauseBefore = report.BlockStartPos - report.LastBlockEndPos;
  if (pauseBefore > s.Settings.PauseLogThreshold && (dataEnded || s.Decoder.Phase == DataPhase))
    s.Sink.OnPause(report.LastBlockEndPos, report.BlockStartPos);
  // Moves on even when the turn read no block, so the next pause counts from this turn's end.
  report.LastBlockEndPos = endPos;
  if (s.Decoder.Phase != DataPhase) return;

  FinishedBlock block;
  block.StartPos = report.BlockStartPos;
  block.EndPos = endPos;
  block.Bytes = s.BitAssembly.BlockBuffer.data();
  // Must run before HeaderSeen and LastHeader are updated, since it reads what the previous block
  // left there. It shortens `length` in place, so the checksum, the header test and the doubt
  // lookup all see the cut block.
  block.OverLength = TrimLength(s, length);
  block.Length = length;
  // Taken from the untrimmed bit count: 155 bits give 19 bytes and 3 left over.
  block.LeftoverBits = s.BitAssembly.BitCount % 8;
  report.BlockChecksum = block.Checksum = ChecksumOf(block.Bytes, length);
  block.IsHeader = IsHeaderBlock(block.Bytes, length);
  if (block.IsHeader) std::memcpy(report.LastHeader, block.Bytes, HeaderLength);
  report.HeaderSeen = block.IsHeader ? 1 : 0;
  // The longest period is the slowest speed, so the range runs from slow to fast.
  block.SpeedFromPercent = SpeedPercent(s, s.Speed.MaxBitPeriod);
  block.SpeedToPercent = SpeedPercent(s, s.Speed.MinBitPeriod);
  block.RestZeroCount = s.BitAssembly.RestZeroCount;
  block.FloatZeroCount = s.BitClock.FloatZeroCount;
  block.MidZeroCount = s.Detector.MidZeroCount;
  block.MidOneCount = s.Detector.MidOneCount;
  block.PauseBefore = pauseBefore;
  block.Doubtful = &DoubtOfBlock(s, length * 8);

  s.Sink.OnBlock(block);
  if (s.View != nullptr) s.View->OnBlock(s, block);
}
