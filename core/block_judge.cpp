// Block judgement and the texts of the log.
#include "core/block_judge.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/session.h"

namespace {

// A line of the log, at most 255 characters as the log has always had them.
class LineText {
 public:
  void Append(const char* format, ...) {
    const size_t used = std::strlen(text_);
    va_list args;
    va_start(args, format);
    std::vsnprintf(text_ + used, sizeof text_ - used, format, args);
    va_end(args);
  }
  void AppendTime(int32_t position) { Append("%s", TimeText(position).c_str()); }
  size_t Length() const { return std::strlen(text_); }
  std::string Text() const { return text_; }

 private:
  char text_[256] = {};
};

// Speed in percent; a period never measured gives 0 rather than an undefined conversion.
int SpeedPercent(const Session& s, float bitPeriod) {
  const double percent = std::trunc(static_cast<double>(s.Settings.NominalZeroCycle) / bitPeriod * 100);
  if (!(percent > -2147483648.0 && percent < 2147483648.0)) return 0;
  return static_cast<int>(percent);
}

// Cuts a block that is a little longer than announced; returns the bytes cut.
int32_t TrimLength(const Session& s, int32_t& length) {
  const uint8_t* block = s.BitAssembly.BlockBuffer.data();
  const double tolerance = s.Settings.OverLenTolerance;
  if (block[0] == 0xFF && s.Report.HeaderSeen == 1) {
    const int32_t expected = AnnouncedDataLength(s.Report.LastHeader);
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

// The name is padded so that "Start:" stands 21 characters after the times,
// however long they grow (three-digit minutes from 100 minutes on).
void AppendHeaderText(LineText& line, size_t timesLength, const uint8_t* header) {
  const uint8_t type = header[1];
  static const char* const kTypeTexts[] = {" Program: ", " Data Array: ", " Char Array: ", " Code: "};
  const bool screen = IsScreenHeader(header);
  line.Append("%s", screen ? " Screen$: " : kTypeTexts[type]);
  for (int i = 2; i < 12; ++i) line.Append("%c", header[i] < 32 || header[i] > 126 ? '?' : header[i]);
  while (line.Length() < timesLength + 21) line.Append(" ");
  line.Append("Start: ");
  if (type == 0 && header[15] >= 0x80)
    line.Append("-----");
  else
    line.Append("%05d", HeaderWord(header + 14));
  line.Append(", Len: %05d", HeaderWord(header + 12));
}

}  // namespace

uint8_t ChecksumOf(const uint8_t* bytes, int32_t length) {
  uint8_t checksum = 0;
  for (int32_t i = 0; i < length; ++i) checksum ^= bytes[i];
  return checksum;
}

bool IsHeaderBlock(const uint8_t* bytes, int32_t length) {
  return length == HeaderLength && bytes[0] == 0x00 && bytes[1] <= 3;
}

uint16_t HeaderWord(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }

int32_t AnnouncedDataLength(const uint8_t* header) { return HeaderWord(header + 12) + 2; }

bool IsScreenHeader(const uint8_t* header) { return header[1] == 3 && header[12] == 0x00 && header[13] == 0x1B; }

std::string TimeText(int32_t position) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", position / 2880000, (position / 48000) % 60);
  return text;
}

std::string BlockLine(const FinishedBlock& block) {
  LineText line;
  line.AppendTime(block.StartPos);
  line.Append("-");
  line.AppendTime(block.EndPos);
  if (block.IsHeader) {
    AppendHeaderText(line, line.Length(), block.Bytes);
  } else {
    line.Append(" <data>                    ");
    line.Append("        Len: %05d", block.Length);
  }
  line.Append(", Speed: %03d-%03d%%", block.SpeedFromPercent, block.SpeedToPercent);
  line.Append(", Checksum: %s", block.ChecksumUnknown ? "unknown" : block.ChecksumOk() ? "OK" : "Error");
  if (block.OverLength != 0) line.Append(", OverLen: %03d", block.OverLength);
  if (block.RestZeroCount != 0) line.Append(", Rest0: %d", block.RestZeroCount);
  if (block.FloatZeroCount != 0) line.Append(", Float0: %d", block.FloatZeroCount);
  if (block.MidZeroCount != 0) line.Append(", Mid0: %d", block.MidZeroCount);
  if (block.MidOneCount != 0) line.Append(", Mid1: %d", block.MidOneCount);
  if (!block.Recovery.empty()) line.Append(", Recovery: %s", block.Recovery.c_str());
  if (block.Timed) {
    const BlockTiming& t = block.Timing;
    line.Append(", Timing: pilot %d x %d, sync %d/%d, bits %d/%d", t.PilotPulse, t.PilotPulses, t.Sync1, t.Sync2,
                t.ZeroPulse, t.OnePulse);
    if (t.UsedBits != 8) line.Append(", last byte %d bits", t.UsedBits);
  }
  return line.Text();
}

std::string PauseText(int32_t fromPos, int32_t toPos) {
  LineText line;
  line.Append("\n");
  line.AppendTime(fromPos);
  line.Append("-");
  line.AppendTime(toPos);
  line.Append(" *** Pause - ");
  line.AppendTime(toPos - fromPos);
  line.Append(" ***\n\n");
  return line.Text();
}

void JudgeBlock(Session& s) {
  BlockJudgeState& report = s.Report;
  const int32_t endPos = TurnEndPosition(s);
  const bool dataEnded = s.LastDetectorResult == CodeEndOfData;
  if (dataEnded) report.BlockStartPos = endPos;

  int32_t length = s.BitAssembly.BitCount / 8;
  if (length == 0) s.Decoder.Phase = PilotSearch;

  const int32_t pauseBefore = report.BlockStartPos - report.LastBlockEndPos;
  if (pauseBefore > s.Settings.PauseLogThreshold && (dataEnded || s.Decoder.Phase == DataPhase))
    s.Sink.OnPause(report.LastBlockEndPos, report.BlockStartPos);
  report.LastBlockEndPos = endPos;
  if (s.Decoder.Phase != DataPhase) return;

  FinishedBlock block;
  block.StartPos = report.BlockStartPos;
  block.EndPos = endPos;
  block.Bytes = s.BitAssembly.BlockBuffer.data();
  block.OverLength = TrimLength(s, length);
  block.Length = length;
  report.BlockChecksum = block.Checksum = ChecksumOf(block.Bytes, length);
  block.IsHeader = IsHeaderBlock(block.Bytes, length);
  if (block.IsHeader) std::memcpy(report.LastHeader, block.Bytes, HeaderLength);
  report.HeaderSeen = block.IsHeader ? 1 : 0;
  block.SpeedFromPercent = SpeedPercent(s, s.Speed.MaxBitPeriod);
  block.SpeedToPercent = SpeedPercent(s, s.Speed.MinBitPeriod);
  block.RestZeroCount = s.BitAssembly.RestZeroCount;
  block.FloatZeroCount = s.BitClock.FloatZeroCount;
  block.MidZeroCount = s.Detector.MidZeroCount;
  block.MidOneCount = s.Detector.MidOneCount;
  block.PauseBefore = pauseBefore;
  block.Doubtful = &DoubtOfBlock(s, length * 8);

  s.Sink.OnBlock(block);
  if (s.View != nullptr) s.View->OnBlock(s, block, BlockLine(block));
}
