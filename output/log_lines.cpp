// The lines of the log.
#include "output/log_lines.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/block_judge.h"

namespace {

// A line of the log, at most 255 characters as the log has always had them.
class LineText {
 public:
  // Writes from the present terminator on, bounded by the room left, so text past 255 characters
  // is cut and appending to a full line changes nothing. As with printf, the arguments must match
  // the format.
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

// The name is padded so that "Start:" stands 21 characters after the times,
// however long they grow (three-digit minutes from 100 minutes on).
void AppendHeaderText(LineText& line, size_t timesLength, const uint8_t* header) {
  // Byte 0 is the flag, byte 1 the type, bytes 2 to 11 the name, with two-byte words at 12 and 14.
  // The table has four entries, so a header that is not a screen's must have a type from 0 to 3.
  const uint8_t type = header[1];
  static const char* const kTypeTexts[] = {" Program: ", " Data Array: ", " Char Array: ", " Code: "};
  const bool screen = IsScreenHeader(header);
  line.Append("%s", screen ? " Screen$: " : kTypeTexts[type]);
  // Bytes outside printable ASCII become '?'; a zero among them would otherwise end the text
  // early.
  for (int i = 2; i < 12; ++i) line.Append("%c", header[i] < 32 || header[i] > 126 ? '?' : header[i]);
  while (line.Length() < timesLength + 21) line.Append(" ");
  line.Append("Start: ");
  // A program's start word of 32768 or more means no autostart line; five dashes keep the width of
  // the five digits.
  if (type == 0 && header[15] >= 0x80)
    line.Append("-----");
  else
    line.Append("%05d", HeaderWord(header + 14));
  line.Append(", Len: %05d", HeaderWord(header + 12));
}

// What a block's line shows beyond the session's facts, and its bytes.
struct LineFacts {
  // Nothing here is owned: what the pointers and the reference name must last until LineOf
  // returns.
  const uint8_t* Bytes;
  const std::string& Recovery;
  bool ChecksumUnknown;
  const BlockTiming* Timing;  // read at its own timings; none: at the ROM's
  const DataSymbols* Symbols;  // a generalized block's; none: bits of two equal pulses
};

std::string LineOf(const FinishedBlock& block, const LineFacts& facts) {
  LineText line;
  line.AppendTime(block.StartPos);
  line.Append("-");
  line.AppendTime(block.EndPos);
  if (block.IsHeader) {
    // The length is read while the line holds just the times: for "00:10-00:15" it is 11, so a
    // Program header's "Start:" follows 32 characters.
    AppendHeaderText(line, line.Length(), facts.Bytes);
  } else {
    // The fixed spaces put "Len:" 35 characters after the times, as in a Program or Code header's
    // line (21 + 7 + 5 + 2).
    line.Append(" <data>                    ");
    line.Append("        Len: %05d", block.Length);
  }
  line.Append(", Speed: %03d-%03d%%", block.SpeedFromPercent, block.SpeedToPercent);
  line.Append(", Checksum: %s", facts.ChecksumUnknown ? "unknown" : block.ChecksumOk() ? "OK" : "Error");
  if (block.OverLength != 0) line.Append(", OverLen: %03d", block.OverLength);
  if (block.RestZeroCount != 0) line.Append(", Rest0: %d", block.RestZeroCount);
  if (block.FloatZeroCount != 0) line.Append(", Float0: %d", block.FloatZeroCount);
  if (block.MidZeroCount != 0) line.Append(", Mid0: %d", block.MidZeroCount);
  if (block.MidOneCount != 0) line.Append(", Mid1: %d", block.MidOneCount);
  if (!facts.Recovery.empty()) line.Append(", Recovery: %s", facts.Recovery.c_str());
  if (facts.Timing != nullptr) {
    const BlockTiming& t = *facts.Timing;
    line.Append(", Timing: pilot ");
    // A pilot of alternating lengths: its cycle's pulses.
    const std::vector<int32_t> cycle =
        facts.Symbols != nullptr && !facts.Symbols->Pilot.empty() ? facts.Symbols->Pilot : std::vector<int32_t>{t.PilotPulse};
    // A cycle of 600 and 700 with 100 pilot pulses and syncs of 667 and 735 reads "pilot 600+700 x
    // 100, sync 667/735".
    for (size_t i = 0; i < cycle.size(); ++i) line.Append(i == 0 ? "%d" : "+%d", cycle[i]);
    line.Append(" x %d, sync ", t.PilotPulses);
    if (t.Sync.empty()) line.Append("none");
    for (size_t i = 0; i < t.Sync.size(); ++i) line.Append(i == 0 ? "%d" : "/%d", t.Sync[i]);
    if (facts.Symbols == nullptr)
      line.Append(", bits %d/%d", t.ZeroPulse, t.OnePulse);
    else
      line.Append(", %d symbols", static_cast<int>(facts.Symbols->Pulses.size()));
    if (t.UsedBits != 8) line.Append(", last byte %d bits", t.UsedBits);
  }
  return line.Text();
}

}  // namespace

std::string TimeText(int32_t position) {
  char text[16];
  // 2880000 is 60 seconds of 48000 samples. Fractions of a second are dropped: 4800000 gives 1
  // minute and 100 % 60 = 40 seconds, "01:40".
  std::snprintf(text, sizeof text, "%02d:%02d", position / 2880000, (position / 48000) % 60);
  return text;
}

std::string BlockLine(const DataBlock& block) {
  // LineOf looks at the symbols inside its timing part, so a block that is not Timed shows
  // neither.
  return LineOf(block.Info, {block.Bytes.data(), block.Recovery, block.ChecksumUnknown,
                             block.Timed ? &block.Timing : nullptr, block.Generalized() ? &block.Symbols : nullptr});
}

std::string SymbolsLine(const DataBlock& block) {
  if (!block.Generalized()) return "";
  const DataSymbols& symbols = block.Symbols;
  LineText line;
  line.Append("            Symbols of %d %s:", symbols.Bits, symbols.Bits == 1 ? "bit" : "bits");
  for (size_t value = 0; value < symbols.Pulses.size(); ++value) {
    line.Append("%s ", value == 0 ? "" : ",");
    // The value in binary, highest bit first and with leading zeros: value 1 of 2 bits is "01".
    for (int bit = symbols.Bits - 1; bit >= 0; --bit) line.Append("%d", static_cast<int>(value >> bit & 1));
    line.Append(" =");
    const std::vector<int32_t>& pulses = symbols.Pulses[value];
    for (size_t i = 0; i < pulses.size(); ++i) line.Append("%s%d", i == 0 ? " " : "+", pulses[i]);
    line.Append(" T");
  }
  return line.Text();
}

std::string BlockLine(const FinishedBlock& block) {
  static const std::string kNoRecovery;
  return LineOf(block, {block.Bytes, kNoRecovery, false, nullptr, nullptr});
}

// The duration is cut to seconds on its own, so it can differ from the times shown: 47999 to 96000
// reads "00:00-00:02" but lasts "00:01".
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

namespace {
// Joined as strings, without LineText's limit; it ends in one line end, where a pause's text has
// two.
std::string UndecodedText(int32_t fromPos, int32_t toPos, const std::string& kept) {
  return "\n" + TimeText(fromPos) + "-" + TimeText(toPos) + " *** Signal no reader decodes, kept " + kept + " ***\n";
}
}  // namespace

std::string RawSignalText(int32_t fromPos, int32_t toPos) { return UndecodedText(fromPos, toPos, "raw"); }

std::string ToneText(const Tone& tone) {
  return UndecodedText(tone.From, tone.To,
                       "as a tone: " + Counted(tone.Pulses, "pulse") + " of " + std::to_string(tone.Length) + " T");
}

std::string PulseSequenceText(const PulseSequence& pulses) {
  return UndecodedText(pulses.From, pulses.To, "as " + Counted(static_cast<int>(pulses.Lengths.size()), "pulse"));
}
