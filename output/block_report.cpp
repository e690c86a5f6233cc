// Block report and log lines.
#include "output/block_report.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/run_driver.h"
#include "app/settings.h"
#include "decode/bit_assembly.h"
#include "decode/bit_clock.h"
#include "decode/lock_on.h"
#include "detect/pulse_detector.h"
#include "display/canvas.h"
#include "display/markers.h"
#include "display/sweep.h"
#include "output/log_file.h"
#include "output/tap_writer.h"

// Turns a finished block into a log line, a TAP record and a verdict on screen. BlockReport runs
// the sequence: pause line, length trim, checksum, description, TAP output, strip and log. Report
// carries state from call to call: the last end position, from which pauses are measured, and the
// last header, whose announced length trims the data block after it. ReportLine is one shared
// buffer, so a line must be written out before the next is begun.
BlockReportState Report;

namespace {

constexpr int32_t kHeaderLength = 19;
constexpr Colour kGoodColour = 0x00C800;
constexpr Colour kBadColour = 0xFF0000;

// Appends formatted text to ReportLine, never past its end.
void Append(const char* format, ...) {
  // Text goes on at the current terminator, so a new line has to start by setting ReportLine[0] to
  // zero.
  const size_t used = std::strlen(Report.ReportLine);
  va_list args;
  va_start(args, format);
  std::vsnprintf(Report.ReportLine + used, sizeof Report.ReportLine - used, format, args);
  va_end(args);
}

void AppendTime(int32_t position) {
  char text[16];
  FormatTimeText(text, position);
  Append("%s", text);
}

uint16_t Word(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }

// Speed in percent; a period never measured gives 0 rather than an undefined conversion.
int SpeedPercent(float bitPeriod) {
  // A longer period means a lower speed: a nominal 24 over a measured 30 gives 80.
  const double percent = std::trunc(static_cast<double>(Settings.NominalZeroCycle) / bitPeriod * 100);
  if (!(percent > -2147483648.0 && percent < 2147483648.0)) return 0;
  return static_cast<int>(percent);
}

void WritePauseLine() {
  Report.ReportLine[0] = '\0';
  Append("\n");
  AppendTime(Report.LastBlockEndPos);
  Append("-");
  AppendTime(Report.BlockStartPos);
  Append(" *** Pause - ");
  AppendTime(Report.BlockStartPos - Report.LastBlockEndPos);
  Append(" ***\n\n");
  WriteLog(Report.ReportLine);
}

// Cuts a block that is a little longer than announced; returns the bytes cut.
int32_t TrimLength(int32_t& length) {
  const uint8_t* block = BitAssembly.BlockBuffer;
  const double tolerance = Settings.OverLenTolerance;
  if (block[0] == 0xFF && Report.HeaderSeen == 1) {
    // The announced length leaves out the flag and checksum bytes: 6912 announced makes 6914 here,
    // and with a tolerance of 5 a block of 6917 is cut by 3.
    const int32_t expected = Word(Report.LastHeader + 12) + 2;
    if (length > expected && length <= expected + tolerance) {
      const int32_t over = length - expected;
      length = expected;
      return over;
    }
  } else if (block[0] == 0x00 && length > kHeaderLength) {
    // Without this cut a 20-byte header would miss the exact length test in BlockReport and be
    // logged as data.
    if (length <= tolerance + kHeaderLength) {
      const int32_t over = length - kHeaderLength;
      length = kHeaderLength;
      return over;
    }
  }
  return 0;
}

void DescribeHeader(const uint8_t* header) {
  const uint8_t type = header[1];
  const int8_t naming = Settings.TapNamingMode;
  // SetTapName closes the current TAP file, so it must run before WriteTapBlock, which then opens
  // a file under the new name.
  if (naming >= 2 || (naming == 1 && type == 0)) SetTapName(10, header + 2);
  static const char* const kTypeTexts[] = {" Program: ", " Data Array: ", " Char Array: ", " Code: "};
  // 0x1B00 is 6912 bytes, the size of a Spectrum screen.
  const bool screen = type == 3 && header[12] == 0x00 && header[13] == 0x1B;
  Append("%s", screen ? " Screen$: " : kTypeTexts[type]);
  for (int i = 2; i < 12; ++i) Append("%c", header[i] < 32 || header[i] > 126 ? '?' : header[i]);
  while (std::strlen(Report.ReportLine) < 32) Append(" ");
  Append("Start: ");
  // A program's start word of 32768 or more means it has no autostart line.
  if (type == 0 && header[15] >= 0x80)
    Append("-----");
  else
    Append("%05d", Word(header + 14));
  Append(", Len: %05d", Word(header + 12));
  std::memcpy(Report.LastHeader, header, kHeaderLength);
  Report.HeaderSeen = 1;
}

void DescribeData(int32_t length) {
  if (Settings.TapNamingMode == 3) SetTapName(6, reinterpret_cast<const uint8_t*>("Noname"));
  Append(" <data>                    ");
  Append("        Len: %05d", length);
  // Only the block right after a header may be trimmed to the length that header announced.
  Report.HeaderSeen = 0;
}

void DrawStatusStrip(bool good) {
  FillBox(218, 0, 0, Settings.PreviewLeft - 1, BackgroundColour);
  FillBox(218, 0, 200, CanvasWidth - 1, BackgroundColour);
  SetTextColour(good ? kGoodColour : kBadColour);
  DrawText(0, 200, good ? "Checksum OK!" : "Checksum ERROR!");
  SetTextColour(Black);
  DrawText(0, 218, Report.ReportLine);
}

}  // namespace

void ResetBlockReport() { Report = BlockReportState{}; }

int32_t TurnEndPosition() {
  return Detector.TurnHasEvent ? Detector.TurnLastEventPos : Report.BlockStartPos;
}

void BlockReport() {
  const int32_t endPos = TurnEndPosition();
  // At the end of the data no new block starts, so the pause is measured up to the last event.
  if (RunDriver.LastDetectorResult == CodeEndOfData) Report.BlockStartPos = endPos;

  int32_t length = BitAssembly.BitCount / 8;
  // Fewer than eight bits make no byte; leaving DataPhase makes the check below return before the
  // block is read.
  if (length == 0) Decoder.Phase = PilotSearch;

  if (Report.BlockStartPos - Report.LastBlockEndPos > Settings.PauseLogThreshold &&
      (RunDriver.LastDetectorResult == CodeEndOfData || Decoder.Phase == DataPhase))
    WritePauseLine();
  // Moved even when no block is reported, so the next pause counts from this turn's end.
  Report.LastBlockEndPos = endPos;
  if (Decoder.Phase != DataPhase) return;

  const int32_t overLength = TrimLength(length);
  const uint8_t* block = BitAssembly.BlockBuffer;
  uint8_t checksum = 0;
  // Needs the trimmed length: the last byte is the XOR of those before it, so a good block gives
  // 0, as 0x00, 0x03, 0x03 does.
  for (int32_t i = 0; i < length; ++i) checksum ^= block[i];
  Report.BlockChecksum = checksum;

  Report.ReportLine[0] = '\0';
  AppendTime(Report.BlockStartPos);
  Append("-");
  AppendTime(endPos);
  if (block[0] == 0x00 && length == kHeaderLength && block[1] <= 3)
    DescribeHeader(block);
  else
    DescribeData(length);

  Append(", Speed: %03d-%03d%%", SpeedPercent(PeriodChart.MaxBitPeriod), SpeedPercent(PeriodChart.MinBitPeriod));
  Append(", Checksum: %s", checksum == 0 ? "OK" : "Error");
  if (overLength != 0) Append(", OverLen: %03d", overLength);
  if (BitAssembly.RestZeroCount != 0) Append(", Rest0: %d", BitAssembly.RestZeroCount);
  if (BitClock.FloatZeroCount != 0) Append(", Float0: %d", BitClock.FloatZeroCount);
  if (Detector.MidZeroCount != 0) Append(", Mid0: %d", Detector.MidZeroCount);
  if (Detector.MidOneCount != 0) Append(", Mid1: %d", Detector.MidOneCount);

  // Can write its own log lines, such as a new file's name, which then stand above this block's
  // line.
  WriteTapBlock(length, block);
  DrawStatusStrip(checksum == 0);
  WriteLog(Report.ReportLine);
  WriteLog("\n");
}
