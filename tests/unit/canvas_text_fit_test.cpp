// The canvas texts at their longest: no text box covers the screen preview
// or crosses an edge of the canvas.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/block_judge.h"
#include "core/sample_window.h"
#include "core/session.h"
#include "display/canvas.h"
#include "display/canvas_observer.h"
#include "output/log_lines.h"
#include "display/text.h"
#include "support/core_fixture.h"

namespace {

// The preview covers columns 130 .. 385 and heights 1 .. 192.
constexpr int32_t kPreviewRight = 130 + 256;
constexpr int32_t kPreviewTop = 192;
constexpr int32_t kPreviewBottom = 1;

class CanvasTextFitTest : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    LoadBytes({});
    canvas_.FillBox(CanvasHeight - 1, 0, 0, CanvasWidth - 1, BackgroundColour);
  }

  // Columns [first, last] holding anything but the background in the rows of
  // a text box whose top row is at height `top`, among columns [from, to).
  std::pair<int32_t, int32_t> InkedColumns(int32_t top, int32_t from, int32_t to) {
    int32_t first = to, last = from - 1;
    for (int32_t h = top; h > top - TextLineHeight(); --h) {
      for (int32_t x = from; x < to; ++x) {
        if (canvas_.Pixel(x, h) == BackgroundColour) continue;
        first = std::min(first, x);
        last = std::max(last, x);
      }
    }
    return {first, last};
  }

  std::vector<uint32_t> PreviewPixels() {
    std::vector<uint32_t> pixels;
    for (int32_t h = kPreviewTop; h >= kPreviewBottom; --h)
      for (int32_t x = 130; x < kPreviewRight; ++x) pixels.push_back(canvas_.Pixel(x, h));
    return pixels;
  }

  // Every pixel of the preview set, in a pattern of both bit colours.
  void FillPreview() {
    S().Report.HeaderSeen = 0;
    for (int32_t index = 0; index < 6144 * 8; ++index) View().OnBit(S(), (index * 7) % 3 == 0, index);
  }

  // Every counter at the largest value it can hold, sizes at theirs (runs
  // are accepted up to 10 window lengths), the view at the last position.
  void SetLargestCounters() {
    Session& s = S();
    s.BitAssembly.BitCount = INT32_MAX;
    s.BitClock.FloatZeroCount = INT32_MAX;
    s.BitAssembly.MaxZeroSize = 10.0f;
    s.Detector.MinOneSize = 1.0f;
    s.Detector.MidZeroCount = INT32_MAX;
    s.Detector.MidOneCount = INT32_MAX;
    s.BitAssembly.RestZeroCount = INT32_MAX;
    // The window at the end of the longest recording read (byte offsets are
    // int32): positions of ten digits, times of three-digit minutes.
    s.SampleWindow.BufferFileOffset = INT32_MAX - 1;
    s.SampleWindow.ReadCursor = RefillMark - 1;
  }
};

// An array header with the widest name, three-digit minutes and every
// diagnostic field at its largest: far wider than the canvas at the standard size.
FinishedBlock LongestBlock(std::vector<uint8_t>& bytes) {
  bytes.assign(19, 0xFF);
  bytes[0] = 0x00;
  bytes[1] = 1;  // Data Array: the longest type text
  std::memset(bytes.data() + 2, 'W', 10);
  FinishedBlock block;
  block.StartPos = INT32_MAX - 48000;
  block.EndPos = INT32_MAX;
  block.Bytes = bytes.data();
  block.Length = 19;
  block.IsHeader = true;
  block.Checksum = 1;  // "Error", "Checksum ERROR!"
  block.SpeedFromPercent = 999;
  block.SpeedToPercent = 999;
  block.OverLength = 131072;
  block.RestZeroCount = block.FloatZeroCount = block.MidZeroCount = block.MidOneCount = INT32_MAX;
  return block;
}

TEST_F(CanvasTextFitTest, LongestTextsStayOffThePreviewAndOnTheCanvas) {
  if (TextLineHeight() == 0) GTEST_SKIP() << "no font on this machine";
  FillPreview();
  const std::vector<uint32_t> preview = PreviewPixels();

  std::vector<uint8_t> bytes;
  const FinishedBlock block = LongestBlock(bytes);
  const std::string line = BlockLine(block);
  ASSERT_GT(TextWidth(line.c_str()), CanvasWidth) << line;
  SetLargestCounters();
  View().OnBlock(S(), block);
  View().SweepX = CanvasWidth - 1;
  View().OnSteps(S(), 1);  // the wrap draws the status panel

  EXPECT_EQ(PreviewPixels(), preview) << "a status text covers the preview";
  // The block line, above the preview, is whole and ends on the canvas.
  const auto [first, last] = InkedColumns(218, 0, CanvasWidth);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last + 1, FittedTextWidth(line.c_str(), CanvasWidth)) << line;
  EXPECT_LE(last + 1, CanvasWidth);
  // The status texts are whole, left of the preview.
  const struct {
    const char* text;
    int32_t top;
  } panel[] = {{"Checksum ERROR!", 200},         {"Float-Zeros: 2147483647", 180},
               {"Max '0' Size: 10.00", 163},     {"Min '1' Size: 1.00", 146},
               {"Mid '0' Ctr: 2147483647", 129}, {"Mid '1' Ctr: 2147483647", 112},
               {"Rest '0' Ctr: 2147483647", 95}, {"Byte: 268435455", 50},
               {"TimeStamp: 745:39", 33},        {"Disp: 2147482847", 16}};
  for (const auto& text : panel) {
    const int width = FittedTextWidth(text.text, 130);
    EXPECT_LE(width, 130) << text.text;
    EXPECT_EQ(InkedColumns(text.top, 0, 130).second + 1, width) << text.text;
  }
}

// The count label of a closed gap stands 50 columns left of the closing event
// and is moved only as far as keeps it whole on the canvas.
TEST_F(CanvasTextFitTest, GapLabelsStayOnTheCanvas) {
  if (TextLineHeight() == 0) GTEST_SKIP() << "no font on this machine";
  const char* label = "1234.50";
  const int width = TextWidth(label);
  const struct {
    int32_t column;  // of the closing event
    int32_t left;    // of the label
  } cases[] = {{-5000, 0}, {0, 0}, {49, 0}, {50, 0}, {51, 1}, {400, 350},
               {CanvasWidth + 50 - width, CanvasWidth - width}, {CanvasWidth - 1, CanvasWidth - width},
               {CanvasWidth + 5000, CanvasWidth - width}};
  View().ViewOrigin = 4 * 100000;
  for (const auto& c : cases) {
    canvas_.FillBox(CanvasHeight - 1, 0, 305, CanvasWidth - 1, BackgroundColour);
    View().OnGapClosed(S(), 100000 + c.column, 100000 + c.column - 20, 1234.5, c.column % 2 == 0);
    const auto [first, last] = InkedColumns(View().Layout().SignalBandBase - 20, 0, CanvasWidth);
    EXPECT_EQ(first, c.left) << "event at column " << c.column;
    EXPECT_EQ(last - first + 1, width) << "event at column " << c.column;
  }
}

// The texts that the layout was made for, in the Windows system font, fit
// at the standard size: these widths are within a few pixels of that font's.
TEST_F(CanvasTextFitTest, TextsOfTheWindowsLayoutFitAtTheStandardSize) {
  if (TextLineHeight() == 0) GTEST_SKIP() << "no font on this machine";
  const struct {
    const char* text;
    int room;
  } texts[] = {
      {"00:03-00:05 Program: ROBOMATRIX Start: 00010, Len: 04016, Speed: 100-101%, Checksum: OK, Rest0: 24, Mid1: 4",
       CanvasWidth},
      {"00:08-00:13 <data>                            Len: 00072, Speed: 107-108%, Checksum: Error, Rest0: 341, "
       "Float0: 14, Mid1: 13",
       CanvasWidth},
      {"Float-Zeros: 999999", 130}, {"Rest '0' Ctr: 999999", 130}, {"Max '0' Size: 10.00", 130},
      {"TimeStamp: 745:39", 130},   {"Disp: 2147483647", 130},     {"Checksum ERROR!", 130},
  };
  for (const auto& text : texts) {
    EXPECT_LE(TextWidth(text.text), text.room) << text.text;
    EXPECT_EQ(FittedTextWidth(text.text, text.room), TextWidth(text.text)) << text.text;
  }
}

}  // namespace
