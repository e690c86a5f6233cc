// Block judgement: pause lines, the length trim, report line layouts for every
// header type, diagnostics, speed figures and TAP naming by naming mode, as
// the TAP and log writer writes them.
#include "core/block_judge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/session.h"
#include "support/core_fixture.h"
#include "support/signal_gen.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Puts hand-made blocks through JudgeBlock and compares the log text and the TAP records with what
// is expected. A Turn describes the state that decoding leaves behind; ReportTurn copies it into
// the session, judges it and returns only the log text added, and ReportLineOf also drops the line
// naming a new file. The last header, the end of the last block and the current TAP file carry
// over between the turns of a test, so their order matters. Tests that read the output call
// CloseFiles first. Positions are in samples, at 48000 a second.
constexpr int32_t kSecond = 48000;
// A minute is 2,880,000 samples, so an int32_t position ends a little after 745:39; the 745:30
// used further down is close to that limit.
constexpr int32_t kMinute = 60 * kSecond;

// What one turn of the block loop leaves for the report.
struct Turn {
  // The whole block as decoded, with flag and checksum bytes, before anything is trimmed.
  Bytes bytes;
  int32_t start = 62 * kSecond;  // 01:02
  int32_t end = 64 * kSecond;    // 01:04
  int32_t extraBits = 0;         // bits of an unfinished last byte
  int result = CodeNoEvent;
  uint8_t phase = DataPhase;
  bool hasEvent = true;
  // Speeds are 23.4528 divided by the period, cut to a whole percent: 23.4528 / 24 is 97.7% and
  // shows as 097, 23.4528 / 23 is 101.97% and shows as 101. The longest period therefore gives the
  // lower figure.
  float maxPeriod = 24.0f;  // speed 097
  float minPeriod = 23.0f;  // speed 101
  int32_t rest0 = 0, float0 = 0, mid0 = 0, mid1 = 0;
};

// The log ends its lines with a carriage return and a line feed. Dropping the first keeps the
// expected texts short; the worked example below compares the raw log, so the line ends are still
// checked there.
std::string WithoutCarriageReturns(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

std::vector<Bytes> TapRecords(const Bytes& file) {
  std::vector<Bytes> records;
  size_t i = 0;
  while (i + 2 <= file.size()) {
    // The length is little-endian and doesn't count its own two bytes: 0x13 0x00 comes before the
    // 19 bytes of a header.
    const size_t n = file[i] | (file[i + 1] << 8);
    i += 2;
    if (i + n > file.size()) break;
    records.emplace_back(file.begin() + i, file.begin() + i + n);
    i += n;
  }
  EXPECT_EQ(i, file.size()) << "trailing bytes after the last whole record";
  return records;
}

// The first argument is taken by value, so a header shared by several cases stays as it was.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A flag 0xFF block of `total` bytes: a good block with `dataLength` data
// bytes, then filler bytes that spoil the checksum when they are kept.
Bytes OverlongData(uint16_t dataLength, size_t total) {
  Bytes data(dataLength);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
  // TapeBlock adds a flag and a checksum, so 1234 data bytes make a good block of 1236. A total of
  // 1239 then adds three filler bytes, while a total of 1236 gives just the good block.
  Bytes block = TapeBlock(0xFF, data);
  block.resize(total, 0xAA);
  return block;
}

const char kDataGap[] = " <data>                            Len: ";  // "Len:" at column 46 after 5-character times
const char kSpeedOk[] = ", Speed: 097-101%, Checksum: OK";

class BlockJudgeTest : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    LoadBytes({});
    // The default start of 62 s is then 2 s after the last block, under the 4 s that a pause line
    // needs.
    S().Report.LastBlockEndPos = 60 * kSecond;  // the turns start at 01:02 unless told: no pause
  }

  // Judges one turn; returns the log text that it added, line feeds only.
  std::string ReportTurn(const Turn& turn) {
    Session& s = S();
    // Clearing first keeps the bytes of an earlier, longer turn out of this one. The copy below
    // doesn't grow the buffer, so the bytes of a turn must fit in it.
    std::memset(s.BitAssembly.BlockBuffer.data(), 0, BlockBufferLength);
    // An empty vector may give a null pointer, which memcpy must not get even for zero bytes.
    if (!turn.bytes.empty()) std::memcpy(s.BitAssembly.BlockBuffer.data(), turn.bytes.data(), turn.bytes.size());
    // The judge learns the block's length from this count: 19 bytes give 152 bits, and up to seven
    // extra bits don't make another byte.
    s.BitAssembly.BitCount = static_cast<int32_t>(8 * turn.bytes.size()) + turn.extraBits;
    s.LastDetectorResult = turn.result;
    s.Decoder.Phase = turn.phase;
    s.Report.BlockStartPos = turn.start;
    // Without an event in the turn, the end position set on the next line isn't used and the
    // block's start takes its place.
    s.Detector.TurnHasEvent = turn.hasEvent;
    s.Detector.TurnLastEventPos = turn.end;
    s.Speed.MaxBitPeriod = turn.maxPeriod;
    s.Speed.MinBitPeriod = turn.minPeriod;
    s.BitAssembly.RestZeroCount = turn.rest0;
    s.BitClock.FloatZeroCount = turn.float0;
    s.Detector.MidZeroCount = turn.mid0;
    s.Detector.MidOneCount = turn.mid1;
    // The log keeps growing through a test, so the length before the call marks where this turn's
    // text begins.
    const size_t before = LogText().size();
    JudgeBlock(s);
    return WithoutCarriageReturns(LogText().substr(before));
  }

  // The log text of a turn without the file line of a TAP file that it opened.
  std::string ReportLineOf(const Turn& turn) {
    std::string text = ReportTurn(turn);
    const size_t at = text.find("\nFilename: ");
    // The match begins at the line feed before "Filename:", so the search for the closing one
    // starts a character later. Both are erased, which leaves a pause line before it and the
    // report line after it untouched.
    if (at != std::string::npos) text.erase(at, text.find('\n', at + 1) + 1 - at);
    return text;
  }
};

TEST_F(BlockJudgeTest, LogOfTwoProgramsWithPauseMatchesWorkedExample) {
  // The header announces 1234 data bytes, so 1236 of these 1239 are kept and the log shows
  // OverLen: 003.
  Bytes data = OverlongData(1234, 1239);
  data[10] ^= 0x01;  // the kept bytes no longer check
  ReportTurn({.bytes = HeaderBlock(0, "demo", 1234, 10),
              .start = 62 * kSecond,
              .end = 64 * kSecond,
              .maxPeriod = 23.8f,
              .minPeriod = 23.2f});
  ReportTurn({.bytes = data,
              .start = 65 * kSecond,
              .end = 69 * kSecond,
              .maxPeriod = 24.1f,
              .minPeriod = 23.4528f,
              .float0 = 2});
  // This block starts at 77 s and the last one ended at 69 s, hence the pause of 00:08. Its start
  // line of 40000 is above 32767 and shows as dashes.
  ReportTurn({.bytes = HeaderBlock(0, "next", 500, 40000),
              .start = 77 * kSecond,
              .end = 79 * kSecond,
              .maxPeriod = 23.6f,
              .minPeriod = 23.4528f});

  const std::string expected =
      "\r\nFilename: 000_demo.tap\r\n"
      "01:02-01:04 Program: demo       Start: 00010, Len: 01234, Speed: 098-101%, Checksum: OK\r\n"
      "01:05-01:09 <data>                            Len: 01236, Speed: 097-100%, Checksum: Error, OverLen: 003, "
      "Float0: 2\r\n"
      "\r\n01:09-01:17 *** Pause - 00:08 ***\r\n\r\n"
      "\r\nFilename: 001_next.tap\r\n"
      "01:17-01:19 Program: next       Start: -----, Len: 00500, Speed: 099-100%, Checksum: OK\r\n";
  EXPECT_EQ(LogText(), expected);

  CloseFiles();
  EXPECT_EQ(OutputFiles(), (std::vector<std::string>{"000_demo.tap", "001_next.tap"}));
  // The record must hold only the kept bytes, with the changed data byte still in them: a bad
  // checksum doesn't keep a block out of the file.
  data.resize(1236);
  EXPECT_EQ(TapRecords(ReadOutputFile("000_demo.tap")), (std::vector<Bytes>{HeaderBlock(0, "demo", 1234, 10), data}));
  EXPECT_EQ(TapRecords(ReadOutputFile("001_next.tap")), (std::vector<Bytes>{HeaderBlock(0, "next", 500, 40000)}));
}

TEST_F(BlockJudgeTest, HeaderLinesOfEveryType) {
  // The cases sit on both sides of each limit. A program's start line is shown up to 32767 and as
  // dashes from 32768. Type 3 with a length of 6912 reads as Screen$, but 6913 at the same address
  // as Code. The array lines put "Len:" two columns further right than the others.
  struct Case {
    uint8_t type;
    const char* name;
    uint16_t length, param1;
    const char* line;
    size_t lenColumn;
  } cases[] = {
      {0, "demo", 1234, 10, "01:02-01:04 Program: demo       Start: 00010, Len: 01234", 46},
      {0, "demo", 1234, 32767, "01:02-01:04 Program: demo       Start: 32767, Len: 01234", 46},
      {0, "demo", 1234, 32768, "01:02-01:04 Program: demo       Start: -----, Len: 01234", 46},
      {0, "demo", 1234, 65535, "01:02-01:04 Program: demo       Start: -----, Len: 01234", 46},
      {0, "0123456789", 0, 0, "01:02-01:04 Program: 0123456789 Start: 00000, Len: 00000", 46},
      {3, "loader", 6911, 49152, "01:02-01:04 Code: loader        Start: 49152, Len: 06911", 46},
      {3, "screen", 6912, 16384, "01:02-01:04 Screen$: screen     Start: 16384, Len: 06912", 46},
      {3, "screen", 6913, 16384, "01:02-01:04 Code: screen        Start: 16384, Len: 06913", 46},
      {3, "big", 7168, 32768, "01:02-01:04 Code: big           Start: 32768, Len: 07168", 46},
      {1, "nums", 50, 40000, "01:02-01:04 Data Array: nums      Start: 40000, Len: 00050", 48},
      {2, "text", 20, 0, "01:02-01:04 Char Array: text      Start: 00000, Len: 00020", 48},
  };
  // Each case starts at 01:02 although the one before it ended at 01:04; a negative gap like this
  // prints no pause line.
  for (const Case& c : cases) {
    const std::string line = ReportLineOf({.bytes = HeaderBlock(c.type, c.name, c.length, c.param1)});
    EXPECT_EQ(line, std::string(c.line) + kSpeedOk + "\n") << "type " << int(c.type) << " " << c.name;
    EXPECT_EQ(line.find("Len:"), c.lenColumn) << c.line;
    EXPECT_EQ(S().Report.HeaderSeen, 1);
    EXPECT_EQ(std::memcmp(S().Report.LastHeader, HeaderBlock(c.type, c.name, c.length, c.param1).data(), 19), 0);
  }
}

TEST_F(BlockJudgeTest, DataLineHasLenAtColumn46) {
  // 298 data bytes with flag and checksum make the 300 shown as Len, which for a data block counts
  // the whole block.
  const std::string line = ReportLineOf({.bytes = TapeBlock(0xFF, Bytes(298, 0x11))});
  EXPECT_EQ(line, std::string("01:02-01:04") + kDataGap + "00300" + kSpeedOk + "\n");
  EXPECT_EQ(line.find("Len:"), 46u);
  EXPECT_EQ(S().Report.HeaderSeen, 0);
}

TEST_F(BlockJudgeTest, UnprintableNameBytesShowAsQuestionMarksAndUnderscoresInFileName) {
  // The name is built from two literals because a hex escape takes in every hex digit after it:
  // "\x0Db" would be one escape, not a carriage return and a "b".
  const std::string name = std::string("a\x7F\x80\x0D") + "b";
  const std::string text = ReportTurn({.bytes = HeaderBlock(0, name, 5, 1)});
  EXPECT_EQ(text,
            "\nFilename: 000_a___b.tap\n"
            "01:02-01:04 Program: a???b      Start: 00001, Len: 00005" +
                std::string(kSpeedOk) + "\n");
}

TEST_F(BlockJudgeTest, BlockAfterHeaderIsTrimmedToAnnouncedLength) {
  // The header announces 1234 data bytes, so 1236 with flag and checksum. Up to 20 bytes more are
  // cut off and counted as OverLen; at 21 more, 1257 in all, nothing is cut and the filler spoils
  // the checksum.
  struct Case {
    size_t total;
    const char* lenField;
    const char* tail;
    size_t recordLength;
  } cases[] = {
      {1236, "01236", ", Checksum: OK", 1236},
      {1237, "01236", ", Checksum: OK, OverLen: 001", 1236},
      {1256, "01236", ", Checksum: OK, OverLen: 020", 1236},
      {1257, "01257", ", Checksum: Error", 1257},
  };
  for (const Case& c : cases) {
    // The header has to be judged again for each case, since a data block uses up its announced
    // length. It also opens a new TAP file, which is why the files below are numbered like the
    // cases.
    ReportTurn({.bytes = HeaderBlock(0, "demo", 1234, 10)});
    const std::string line =
        ReportTurn({.bytes = OverlongData(1234, c.total), .start = 65 * kSecond, .end = 69 * kSecond});
    EXPECT_EQ(line, std::string("01:05-01:09") + kDataGap + c.lenField + ", Speed: 097-101%" + c.tail + "\n")
        << c.total << " bytes";
  }
  CloseFiles();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string file = "00" + std::to_string(i) + "_demo.tap";
    const std::vector<Bytes> records = TapRecords(ReadOutputFile(file));
    ASSERT_EQ(records.size(), 2u) << file;
    // The data bytes depend only on their index, so a block built with the shorter total equals
    // the front part of the longer one.
    EXPECT_EQ(records[1], OverlongData(1234, cases[i].recordLength)) << file;
  }
}

TEST_F(BlockJudgeTest, NoTrimAfterDataBlockOrForOtherFlags) {
  ReportTurn({.bytes = HeaderBlock(0, "demo", 1234, 10)});
  // Not flag 0xFF: never cut, even right after the header.
  Bytes other = OverlongData(1234, 1240);
  // The changed flag spoils the checksum too, so only the length is checked. At 1240 bytes the
  // surplus is 4, which would have been cut from a block with flag 0xFF.
  other[0] = 0x7F;
  EXPECT_NE(ReportLineOf({.bytes = other}).find("Len: 01240"), std::string::npos);

  ReportTurn({.bytes = HeaderBlock(0, "demo", 1234, 10)});
  ReportTurn({.bytes = OverlongData(1234, 1236)});
  // The good data block has cleared HeaderSeen. The next block has a surplus of only 5 bytes,
  // within the range that is trimmed after a header, so its full length of 1241 shows that the old
  // header no longer counts.
  ASSERT_EQ(S().Report.HeaderSeen, 0);
  const std::string line = ReportLineOf({.bytes = OverlongData(1234, 1241)});
  EXPECT_EQ(line, std::string("01:02-01:04") + kDataGap + "01241, Speed: 097-101%, Checksum: Error\n");
}

TEST_F(BlockJudgeTest, FlagZeroBlocksAreCutToNineteenBytes) {
  const Bytes header = HeaderBlock(0, "demo", 1234, 10);
  const std::string headerLine = "01:02-01:04 Program: demo       Start: 00010, Len: 01234";
  // A header is 19 bytes. With 20 bytes more it is still cut to 19; with 21 more, 40 in all, it
  // stays whole and is reported as data. Type 4 is cut in the same way, but it isn't a known
  // header type, so it is logged as data and leaves HeaderSeen at 0.
  struct Case {
    Bytes bytes;
    std::string line;
    uint8_t headerSeen;
  } cases[] = {
      {Concat(header, Bytes(1, 0x55)), headerLine + kSpeedOk + ", OverLen: 001\n", 1},
      {Concat(header, Bytes(6, 0x55)), headerLine + kSpeedOk + ", OverLen: 006\n", 1},
      {Concat(header, Bytes(20, 0x55)), headerLine + kSpeedOk + ", OverLen: 020\n", 1},
      {Concat(header, Bytes(21, 0x55)),
       std::string("01:02-01:04") + kDataGap + "00040, Speed: 097-101%, Checksum: Error\n", 0},
      {HeaderBlock(4, "demo", 1234, 10), std::string("01:02-01:04") + kDataGap + "00019" + kSpeedOk + "\n", 0},
      {Concat(HeaderBlock(4, "demo", 1234, 10), Bytes(6, 0x55)),
       std::string("01:02-01:04") + kDataGap + "00019" + kSpeedOk + ", OverLen: 006\n", 0},
  };
  for (const Case& c : cases) {
    ReportTurn({.bytes = HeaderBlock(3, "prev", 1, 1)});  // HeaderSeen 1 before each case
    EXPECT_EQ(ReportLineOf({.bytes = c.bytes}), c.line) << c.bytes.size() << " bytes, type " << int(c.bytes[1]);
    EXPECT_EQ(S().Report.HeaderSeen, c.headerSeen);
  }
}

TEST_F(BlockJudgeTest, HeaderWithBadChecksumIsStillHeader) {
  Bytes header = HeaderBlock(0, "bad", 10, 1);
  // Byte 18 is the checksum, so the type, name and length fields stay as they were. The length of
  // 10 still sets the trim: the next block keeps 12 of its 15 bytes.
  header[18] ^= 0xFF;
  const std::string text = ReportTurn({.bytes = header});
  EXPECT_EQ(text,
            "\nFilename: 000_bad.tap\n01:02-01:04 Program: bad        Start: 00001, Len: 00010, Speed: "
            "097-101%, Checksum: Error\n");
  EXPECT_EQ(std::memcmp(S().Report.LastHeader, header.data(), 19), 0);
  // Its length field governs the trim of the next block.
  EXPECT_NE(
      ReportLineOf({.bytes = OverlongData(10, 15)}).find("Len: 00012, Speed: 097-101%, Checksum: OK, OverLen: 003"),
      std::string::npos);
}

TEST_F(BlockJudgeTest, DiagnosticsInOrderAndOnlyWhenNonZero) {
  // Three bytes on top of the 19 make OverLen: 003, which comes before the four counters in the
  // line.
  const Bytes header22 = Concat(HeaderBlock(3, "code", 4, 5), Bytes(3, 0));
  const std::string head = "01:02-01:04 Code: code          Start: 00005, Len: 00004" + std::string(kSpeedOk);
  struct Case {
    int32_t rest0, float0, mid0, mid1;
    Bytes bytes;
    std::string tail;
  } cases[] = {
      {0, 0, 0, 0, HeaderBlock(3, "code", 4, 5), ""},
      {1, 22, 333, 4444, header22, ", OverLen: 003, Rest0: 1, Float0: 22, Mid0: 333, Mid1: 4444"},
      {0, 0, 0, 7, HeaderBlock(3, "code", 4, 5), ", Mid1: 7"},
      {5, 0, 6, 0, HeaderBlock(3, "code", 4, 5), ", Rest0: 5, Mid0: 6"},
      {0, 9, 0, 0, header22, ", OverLen: 003, Float0: 9"},
  };
  for (const Case& c : cases) {
    const std::string line =
        ReportLineOf({.bytes = c.bytes, .rest0 = c.rest0, .float0 = c.float0, .mid0 = c.mid0, .mid1 = c.mid1});
    EXPECT_EQ(line, head + c.tail + "\n");
  }
}

TEST_F(BlockJudgeTest, SpeedFigures) {
  // The last case has quotients very near 32% and 37%. The figures are cut, not rounded, so the
  // precision of the division decides which whole number is shown.
  struct Case {
    float maxPeriod, minPeriod;
    const char* speed;
  } cases[] = {
      {0.0f, 100.0f, "000-023"},  // never measured: as reset at lock-on
      {23.4528f, 23.4528f, "100-100"},
      {46.9056f, 11.7264f, "050-200"},
      {23.8f, 23.2f, "098-101"},
      {0x1.2528f6p+6f, 0x1.fb166cp+5f, "032-036"},  // a single-precision ratio would give 031-037
  };
  for (const Case& c : cases) {
    const std::string line =
        ReportLineOf({.bytes = TapeBlock(0xFF, {1}), .maxPeriod = c.maxPeriod, .minPeriod = c.minPeriod});
    EXPECT_NE(line.find(std::string(", Speed: ") + c.speed + "%, Checksum: OK\n"), std::string::npos) << line;
  }
}

TEST_F(BlockJudgeTest, PauseLineOnlyForGapsLongerThanFourSeconds) {
  // 192000 samples are exactly 4 s and print nothing; one sample more is enough for the line,
  // which still shows 00:04.
  for (int32_t gap : {192000, 192001}) {
    // Each turn moves this position to its own end, so it is set back to keep the gap as given.
    S().Report.LastBlockEndPos = 10 * kSecond;
    const int32_t start = 10 * kSecond + gap;
    const std::string text = ReportLineOf({.bytes = TapeBlock(0xFF, {1}), .start = start, .end = start + kSecond});
    const std::string pause = gap > 192000 ? "\n00:10-00:14 *** Pause - 00:04 ***\n\n" : "";
    EXPECT_EQ(text, pause + "00:14-00:15" + kDataGap + "00003" + kSpeedOk + "\n") << "gap " << gap;
    EXPECT_EQ(S().Report.LastBlockEndPos, start + kSecond);
  }
}

TEST_F(BlockJudgeTest, TurnsWithoutWholeByte) {
  // With no whole byte there is no report line, and only the end of the data can bring a pause
  // line. It runs from the last block's end at 00:10 to the end of the turn: an end at 00:21 gives
  // 00:11, while one at 00:14 is a gap of exactly 4 s and gives none. Without an event the start
  // at 00:15 serves as the end.
  struct Case {
    const char* what;
    int result;
    uint8_t phase;
    int32_t extraBits;
    bool hasEvent;
    int32_t start, end;
    std::string log;
    int32_t blockStart;
  } cases[] = {
      {"7 bits, then a pause", CodeNoEvent, DataPhase, 7, true, 20 * kSecond, 21 * kSecond, "", 20 * kSecond},
      {"7 bits at the end of the data", CodeEndOfData, DataPhase, 7, true, 20 * kSecond, 21 * kSecond,
       "\n00:10-00:21 *** Pause - 00:11 ***\n\n", 21 * kSecond},
      {"data ends while tracking", CodeEndOfData, PilotTracking, 0, true, 20 * kSecond, 30 * kSecond,
       "\n00:10-00:30 *** Pause - 00:20 ***\n\n", 30 * kSecond},
      {"data ends while searching, short gap", CodeEndOfData, PilotSearch, 0, true, 11 * kSecond, 14 * kSecond, "",
       14 * kSecond},
      {"data ends, no event in the turn", CodeEndOfData, PilotSearch, 0, false, 15 * kSecond, 0,
       "\n00:10-00:15 *** Pause - 00:05 ***\n\n", 15 * kSecond},
  };
  for (const Case& c : cases) {
    S().Report.LastBlockEndPos = 10 * kSecond;
    const std::string text = ReportTurn({.bytes = {},
                                         .start = c.start,
                                         .end = c.end,
                                         .extraBits = c.extraBits,
                                         .result = c.result,
                                         .phase = c.phase,
                                         .hasEvent = c.hasEvent});
    EXPECT_EQ(text, c.log) << c.what;
    EXPECT_EQ(S().Report.BlockStartPos, c.blockStart) << c.what;
    // The last block's end moves on even when nothing is logged.
    EXPECT_EQ(S().Report.LastBlockEndPos, c.hasEvent ? c.end : c.start) << c.what;
    EXPECT_EQ(S().Decoder.Phase, PilotSearch) << c.what;
  }
  CloseFiles();
  // Turns without a whole byte must not create a TAP file, not even an empty one.
  EXPECT_TRUE(OutputFiles().empty());
}

TEST_F(BlockJudgeTest, DataCutOffByEndOfRecordingShowsEndTimeTwice) {
  // When the data ends inside a block, its start of 12 s is dropped and the end of 60 s stands for
  // both times. The pause is then counted from 10 s to 60 s, though the gap before the block was
  // only 2 s.
  S().Report.LastBlockEndPos = 10 * kSecond;
  const std::string text =
      ReportTurn({.bytes = TapeBlock(0xFF, {1}), .start = 12 * kSecond, .end = 60 * kSecond, .result = CodeEndOfData});
  EXPECT_EQ(text, "\n00:10-01:00 *** Pause - 00:50 ***\n\n\nFilename: 000_Noname.tap\n01:00-01:00" +
                      std::string(kDataGap) + "00003" + kSpeedOk + "\n");
}

TEST_F(BlockJudgeTest, MinutesOfHundredOrMore) {
  const int32_t start = 100 * kMinute + 5 * kSecond;
  // Without this the gap from 01:00 would put a pause line in front of the expected text.
  S().Report.LastBlockEndPos = start;
  EXPECT_EQ(ReportLineOf({.bytes = TapeBlock(0xFF, {1}), .start = start, .end = start + 2 * kSecond}),
            std::string("100:05-100:07") + kDataGap + "00003" + kSpeedOk + "\n");
  // The columns after the times keep their widths.
  EXPECT_EQ(ReportLineOf({.bytes = HeaderBlock(0, "demo", 1, 10), .start = start, .end = 745 * kMinute + 30 * kSecond}),
            std::string("100:05-745:30 Program: demo       Start: 00010, Len: 00001") + kSpeedOk + "\n");
  EXPECT_EQ(ReportLineOf({.bytes = HeaderBlock(0, "0123456789", 1, 10), .start = start, .end = start + kSecond}),
            std::string("100:05-100:06 Program: 0123456789 Start: 00010, Len: 00001") + kSpeedOk + "\n");
  EXPECT_EQ(ReportLineOf({.bytes = HeaderBlock(3, "abc", 1, 10), .start = 59 * kMinute, .end = 100 * kMinute}),
            std::string("59:00-100:00 Code: abc           Start: 00010, Len: 00001") + kSpeedOk + "\n");
  S().Report.LastBlockEndPos = 5 * kSecond;
  const std::string text = ReportLineOf({.bytes = TapeBlock(0xFF, {1}), .start = start, .end = start});
  // 38 characters are exactly the pause line with the line feed before it and the two after it.
  EXPECT_EQ(text.substr(0, 38), "\n00:05-100:05 *** Pause - 100:00 ***\n\n");
}

// Blocks in order: data, program "prog", data, bytes "code", data, data.
class TapNamingTest : public BlockJudgeTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    // The mode is stored before the base SetUp, so it is already in settings_ when LoadBytes runs.
    settings_.TapNamingMode = static_cast<int8_t>(GetParam());
    BlockJudgeTest::SetUp();
  }
};

TEST_P(TapNamingTest, FilesAndRecordsByNamingMode) {
  const std::vector<Bytes> blocks = {TapeBlock(0xFF, {1, 2, 3}), HeaderBlock(0, "prog", 3, 10),
                                     TapeBlock(0xFF, {4, 5, 6}), HeaderBlock(3, "code", 3, 32768),
                                     TapeBlock(0xFF, {7, 8, 9}), TapeBlock(0xFF, {10, 11, 12})};
  // Every turn uses the default times, which is why the log check below can look for 01:02-01:04
  // after each file name.
  for (const Bytes& block : blocks) ReportTurn({.bytes = block});
  CloseFiles();

  std::map<std::string, std::vector<Bytes>> expected;
  // Zero and below put everything in one file. With 1 a program header opens a new file but a code
  // header doesn't; with 3 each block gets its own, and a data block's file is called Noname even
  // right after a header. Other values act like 2: each header opens a file, and the data blocks
  // after it go there too.
  const int mode = GetParam();
  if (mode <= 0) {
    expected["000_Noname.tap"] = blocks;
  } else if (mode == 1) {
    expected["000_Noname.tap"] = {blocks[0]};
    expected["001_prog.tap"] = std::vector<Bytes>(blocks.begin() + 1, blocks.end());
  } else if (mode == 3) {
    const char* names[] = {"000_Noname.tap", "001_prog.tap",   "002_Noname.tap",
                           "003_code.tap",   "004_Noname.tap", "005_Noname.tap"};
    for (size_t i = 0; i < blocks.size(); ++i) expected[names[i]] = {blocks[i]};
  } else {
    expected["000_Noname.tap"] = {blocks[0]};
    expected["001_prog.tap"] = {blocks[1], blocks[2]};
    expected["002_code.tap"] = {blocks[3], blocks[4], blocks[5]};
  }
  std::vector<std::string> names;
  // A map is walked in key order, so the three-digit number in front puts the names in the order
  // the files were opened.
  for (const auto& [name, records] : expected) names.push_back(name);
  EXPECT_EQ(OutputFiles(), names);
  for (const auto& [name, records] : expected) EXPECT_EQ(TapRecords(ReadOutputFile(name)), records) << name;

  // Every file's line is in the log, right before the report line of its first block.
  const std::string log = WithoutCarriageReturns(LogText());
  for (const auto& [name, records] : expected) {
    const bool program = records[0][0] == 0 && records[0][1] == 0;
    // File line and report line are searched for as one text, so the check fails if anything comes
    // between them.
    const std::string next = "\nFilename: " + name + "\n01:02-01:04 " +
                             (records[0][0] != 0 ? "<data>"
                              : program          ? "Program: "
                                                 : "Code: ");
    EXPECT_NE(log.find(next), std::string::npos) << name;
  }
}

// -1 shares the branch of 0, 4 and 127 that of 2; 127 is also the largest value an int8_t holds.
INSTANTIATE_TEST_SUITE_P(Modes, TapNamingTest, ::testing::Values(-1, 0, 1, 2, 3, 4, 127));

}  // namespace
