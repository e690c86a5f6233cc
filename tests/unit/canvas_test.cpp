// Canvas primitives, marker shapes, the period chart, the sweep with its
// status panel, and the screen preview, pixel by pixel.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/lock_on.h"
#include "core/pulse_detector.h"
#include "core/sample_window.h"
#include "core/session.h"
#include "display/canvas.h"
#include "display/canvas_observer.h"
#include "display/text.h"
#include "support/core_fixture.h"
#include "support/signal_gen.h"

namespace {

constexpr Colour kInk = 0x123456;

class CanvasTest : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    LoadBytes({});
    Clear();
  }
  void Clear() { canvas_.FillBox(CanvasHeight - 1, 0, 0, CanvasWidth - 1, BackgroundColour); }
  uint32_t AtRow(int32_t x, int32_t row) { return canvas_.Pixels()[row * CanvasWidth + x]; }
  // Raster rows of column x that hold `colour`.
  std::vector<int32_t> RowsOf(int32_t x, Colour colour) {
    std::vector<int32_t> rows;
    for (int32_t row = 0; row < CanvasHeight; ++row)
      if (AtRow(x, row) == colour) rows.push_back(row);
    return rows;
  }
  int CountOf(Colour colour) {
    int count = 0;
    for (int32_t i = 0; i < CanvasPixelCount; ++i) count += canvas_.Pixels()[i] == colour;
    return count;
  }
  static std::vector<int32_t> Span(int32_t first, int32_t last) {
    std::vector<int32_t> rows;
    for (int32_t row = first; row <= last; ++row) rows.push_back(row);
    return rows;
  }
  // A pulse event of `kind` (0: green marker, 1: blue) shown at canvas `column`.
  void ShowEvent(int32_t column, uint8_t kind) {
    PulseEvent event{};
    event.Kind = kind;
    event.Position = View().ViewPosition() + column;
    View().OnEvent(S(), event, false);
  }
};

TEST_F(CanvasTest, FillBoxCoversItsHeightsAsRows) {
  canvas_.FillBox(218, 0, 0, 129, kInk);
  EXPECT_EQ(CountOf(kInk), 130 * 219);
  EXPECT_EQ(RowsOf(0, kInk), Span(461, 679));
  EXPECT_EQ(RowsOf(129, kInk), Span(461, 679));
  EXPECT_TRUE(RowsOf(130, kInk).empty());
}

TEST_F(CanvasTest, SegmentsIncludeBothEndsAndAreClipped) {
  canvas_.UsePen(kInk);
  canvas_.DrawSegment(10, 400, 10, 677);
  EXPECT_EQ(RowsOf(10, kInk), Span(2, 279));
  Clear();
  canvas_.DrawSegment(5, 5, 5, 5);
  EXPECT_EQ(CountOf(kInk), 1);
  EXPECT_EQ(canvas_.Pixel(5, 5), kInk);
  Clear();
  canvas_.DrawSegment(20, 600, 20, 900);   // beyond the top
  canvas_.DrawSegment(-3, 10, 4, 10);      // from left of the canvas
  canvas_.DrawSegment(795, 20, 805, 20);   // beyond the right edge
  canvas_.DrawSegment(30, 5, 30, -10);     // below the bottom
  canvas_.FillBox(700, -10, 670, 10, kInk);
  EXPECT_EQ(RowsOf(20, kInk), Span(0, 79));
  EXPECT_EQ(CountOf(kInk), 80 + 5 + 5 + 6 + 11 * 10 - 0);
  EXPECT_EQ(canvas_.Pixel(0, 10), kInk);
  EXPECT_EQ(canvas_.Pixel(799, 20), kInk);
}

// The start of a zero run: a red arrow at the bit boundary, a green one at
// the first zero.
TEST_F(CanvasTest, ArrowMarkerHasFiveRows) {
  View().ViewOrigin = 4 * 1000;
  View().OnZeroRunStart(S(), 1100, 1300);  // columns 100 and 300, tips at height 513
  const struct {
    int32_t column;
    Colour colour;
  } arrows[] = {{100, 0xFF0000}, {300, 0x00FF00}};
  for (const auto& arrow : arrows) {
    for (int32_t row = 0; row < 5; ++row) {
      for (int32_t x = arrow.column - 10; x <= arrow.column + 10; ++x) {
        const bool inside = x >= arrow.column - row && x <= arrow.column + row;
        EXPECT_EQ(canvas_.Pixel(x, 513 - row) == arrow.colour, inside) << "x " << x << " height " << 513 - row;
      }
    }
    EXPECT_EQ(CountOf(arrow.colour), 1 + 3 + 5 + 7 + 9) << arrow.column;
  }
}

TEST_F(CanvasTest, AmplitudeBarHeights) {
  struct Case {
    float amplitude;
    int32_t top;
  } cases[] = {{60.0f, 320}, {3000.0f, 369}, {100000.0f, 369}};
  for (const Case& c : cases) {
    Clear();
    S().Detector.ScaledRunAmplitude = c.amplitude;
    S().Detector.EventIndex = 1;  // no chart point
    ShowEvent(200, 0);
    for (int32_t x : {199, 200, 201}) {
      std::vector<int32_t> heights;
      for (int32_t h = 310; h < 400; ++h)
        if (canvas_.Pixel(x, h) == 0xFF64E6) heights.push_back(h);
      ASSERT_FALSE(heights.empty()) << c.amplitude;
      EXPECT_EQ(heights.front(), 320) << c.amplitude;
      EXPECT_EQ(heights.back(), c.top) << c.amplitude;
    }
  }
}

// The chart point of a 32nd event, and the block's speed range, which the
// detector takes at the same events from the same value.
TEST_F(CanvasTest, ChartPointsAndExtremes) {
  struct Case {
    uint8_t phase;
    float bitPeriod;
    int32_t height;
  } cases[] = {{DataPhase, 23.4528f, 260}, {DataPhase, 24.0f, 255}, {DataPhase, 30.0f, 220},
               {DataPhase, 15.0f, 300},    {PilotTracking, 48.0f, 255}};
  SignalBuilder signal;
  signal.Silence(1000).Cycles(20, 12, 12).Silence(2000);
  // Detector calls until one records an event, each call the `index`th event;
  // true when one did.
  const auto recordEventAs = [&](uint8_t phase, float bitPeriod, uint8_t index) {
    Load(signal.samples);
    S().Decoder.Phase = phase;
    S().Decoder.BitPeriod = bitPeriod;
    S().Correlator.WindowLength = 24;
    for (int call = 0; call < 10; ++call) {
      S().Detector.EventIndex = static_cast<uint8_t>(index - 1);  // the call moves it on by one
      NextPulseEvent(S());
      if (LookAheadEvent(S().Detector).Kind <= 1) return true;
    }
    return false;
  };
  for (const Case& c : cases) {
    View().ClearPeriodChart(S());
    S().Decoder.Phase = c.phase;
    S().Decoder.BitPeriod = c.bitPeriod;
    S().Detector.EventIndex = 64;
    ShowEvent(400, 1);
    const Colour point = c.phase == DataPhase ? 0x0000C8 : 0x009600;
    EXPECT_EQ(canvas_.Pixel(0, c.height), point) << c.bitPeriod;
    EXPECT_EQ(View().ChartX, 1);

    ASSERT_TRUE(recordEventAs(c.phase, c.bitPeriod, 64)) << c.bitPeriod;
    const float u = c.phase == DataPhase ? c.bitPeriod : c.bitPeriod * 0.5f;
    EXPECT_EQ(S().Speed.MaxBitPeriod, u);
    EXPECT_EQ(S().Speed.MinBitPeriod, u);
  }
  // Nothing is plotted or measured while the pilot is searched for.
  View().ClearPeriodChart(S());
  S().Decoder.Phase = PilotSearch;
  S().Detector.EventIndex = 64;
  ShowEvent(400, 1);
  EXPECT_EQ(View().ChartX, 0);
  ASSERT_TRUE(recordEventAs(PilotSearch, 30.0f, 64));
  EXPECT_EQ(S().Speed.MaxBitPeriod, 0.0f);
  // Nor at events in between.
  ASSERT_TRUE(recordEventAs(DataPhase, 24.0f, 65));
  EXPECT_EQ(S().Speed.MaxBitPeriod, 0.0f);
  EXPECT_EQ(S().Speed.MinBitPeriod, 100.0f);
}

TEST_F(CanvasTest, ChartWrapsAfterItsLastColumn) {
  S().Decoder.Phase = DataPhase;
  S().Decoder.BitPeriod = 24.0f;
  S().Detector.EventIndex = 0;
  for (int i = 0; i < 799; ++i) ShowEvent(400, 1);
  EXPECT_EQ(View().ChartX, 799);
  EXPECT_EQ(canvas_.Pixel(798, 255), 0x0000C8);
  ShowEvent(400, 1);  // the 800th point, at column 799, clears the strip
  EXPECT_EQ(View().ChartX, 0);
  EXPECT_EQ(canvas_.Pixel(798, 255), 0x9BE6FF);
  EXPECT_EQ(canvas_.Pixel(0, 260), 0x0064C8);
  EXPECT_EQ(canvas_.Pixel(1, 260), 0x9BE6FF);
}

TEST_F(CanvasTest, PreviewAddresses) {
  struct Case {
    int32_t index;
    int32_t column;
    int32_t height;
  } cases[] = {{0, 130, 192},    {255, 385, 192},  {256, 130, 184},
               {2048, 130, 191}, {16384, 130, 128}, {49151, 385, 1}};
  for (const Case& c : cases) {
    Clear();
    S().Report.HeaderSeen = 0;
    View().OnBit(S(), 1, c.index);
    EXPECT_EQ(CountOf(0x0064FF), 1) << c.index;
    EXPECT_EQ(canvas_.Pixel(c.column, c.height), 0x0064FF) << c.index;
  }
  Clear();
  View().OnBit(S(), 0, 49152);
  EXPECT_EQ(CountOf(0x80FFFF), 0);
  EXPECT_EQ(canvas_.PenColour(), 0x80FFFF);

  S().Report.HeaderSeen = 1;
  for (int32_t index = 0; index < 8; ++index) View().OnBit(S(), 1, index);
  EXPECT_EQ(CountOf(0x0064FF), 0);
  View().OnBit(S(), 1, 8);
  EXPECT_EQ(canvas_.Pixel(130, 192), 0x0064FF);
}

// The status panel after a wrap: compare each text with the same text drawn
// on a fresh canvas.
TEST_F(CanvasTest, SweepWrapsAt800AndRedrawsTheStatusPanel) {
  if (TextLineHeight() == 0) GTEST_SKIP() << "no font on this machine";
  Session& s = S();
  s.BitAssembly.BitCount = 15;
  s.BitClock.FloatZeroCount = 3;
  s.BitAssembly.MaxZeroSize = 0.5f;
  s.Detector.MinOneSize = 0.92f;
  s.Detector.MidZeroCount = 4;
  s.Detector.MidOneCount = 5;
  s.BitAssembly.RestZeroCount = 6;
  s.SampleWindow.ReadCursor = IndexOfPosition(s.SampleWindow, 2880000);
  View().SweepX = 798;
  EXPECT_TRUE(View().OnSteps(s, 1));
  EXPECT_EQ(View().SweepX, 799);
  EXPECT_EQ(View().ViewOrigin, 0);
  EXPECT_TRUE(View().OnSteps(s, 1));
  EXPECT_EQ(View().SweepX, 0);
  EXPECT_EQ(View().ViewOrigin, 4 * 2880000);
  EXPECT_TRUE(View().OnSteps(s, 1));
  EXPECT_EQ(View().SweepX, 1);

  const std::vector<uint32_t> drawn(canvas_.Pixels(), canvas_.Pixels() + CanvasPixelCount);
  struct Line {
    const char* text;
    int32_t height;
  } lines[] = {{"Byte: 1", 50},           {"Float-Zeros: 3", 180},       {"Max '0' Size: 0.50", 163},
               {"Min '1' Size: 0.92", 146}, {"Mid '0' Ctr: 4", 129},       {"Mid '1' Ctr: 5", 112},
               {"Rest '0' Ctr: 6", 95},     {"TimeStamp: 01:00", 33},      {"Disp: 2880000", 16}};
  Clear();
  for (const Line& line : lines) canvas_.DrawText(0, line.height, line.text);
  for (const Line& line : lines) {
    const int32_t top = CanvasHeight - line.height - 1;
    for (int32_t row = top; row < top + TextLineHeight(); ++row)
      for (int32_t x = 0; x < TextWidth(line.text) + 8; ++x)
        ASSERT_EQ(drawn[row * CanvasWidth + x], AtRow(x, row)) << line.text << " at x " << x << " row " << row;
  }
}

TEST_F(CanvasTest, TextsSeventeenPixelsApartDoNotOverlap) {
  if (TextLineHeight() == 0) GTEST_SKIP() << "no font on this machine";
  EXPECT_LE(TextLineHeight(), 17);
  EXPECT_GE(TextLineHeight(), 14);
  canvas_.SetTextColour(kInk);
  canvas_.DrawText(0, 100, "gjpqy|");
  canvas_.DrawText(0, 83, "ABCDEF");
  // The lower text's box must leave the upper text's pixels alone.
  Clear();
  canvas_.DrawText(0, 100, "gjpqy|");
  const std::vector<uint32_t> upper(canvas_.Pixels(), canvas_.Pixels() + CanvasPixelCount);
  canvas_.DrawText(0, 83, "ABCDEF");
  for (int32_t row = CanvasHeight - 101; row < CanvasHeight - 84; ++row)
    for (int32_t x = 0; x < 60; ++x) ASSERT_EQ(AtRow(x, row), upper[row * CanvasWidth + x]) << x << "," << row;
}

}  // namespace

namespace {

// A canvas observer that notes the fewest steps it ever let pass.
class BudgetProbe : public CanvasObserver {
 public:
  using CanvasObserver::CanvasObserver;
  int32_t StepBudget(const Session& s) const override {
    const int32_t budget = CanvasObserver::StepBudget(s);
    fewest = std::min(fewest, budget);
    return budget;
  }
  mutable int32_t fewest = INT32_MAX;
};

}  // namespace

// A first data bit placed far ahead of the pilot (SyncOffsetRatio at the top
// of its range) moves the sweep beyond the canvas: the view follows it, and
// the detector is never given an empty stretch to step over.
TEST(CanvasObserverTest, AFirstBitBeyondTheCanvasKeepsTheSweepOnIt) {
  for (float ratio : {10.0f, 100.0f}) {
    SignalBuilder signal;
    signal.Silence(24000).StandardBlock(TapeBlock(0xFF, std::vector<uint8_t>(200, 0x5A))).Silence(24000);
    DecoderSettings settings;
    settings.SyncOffsetRatio = ratio;
    MemorySampleSource source(signal.samples.data(), signal.samples.size());
    struct NoSink : BlockSink {
      void OnPause(int32_t, int32_t) override {}
      void OnBlock(const FinishedBlock&) override {}
    } sink;
    Canvas canvas;
    BudgetProbe view(canvas);
    Session session(settings, source, sink, &view);
    EXPECT_EQ(session.Run(), SessionEnd::Finished) << ratio;
    EXPECT_GE(view.fewest, 1) << ratio;
    EXPECT_GE(view.SweepX, 0) << ratio;
    EXPECT_LT(view.SweepX, CanvasWidth) << ratio;
  }
}

namespace {

// The picture of a session over `signal` on a canvas of its own.
std::vector<uint32_t> DrawnPicture(const SignalBuilder& signal) {
  struct NoSink : BlockSink {
    void OnPause(int32_t, int32_t) override {}
    void OnBlock(const FinishedBlock&) override {}
  } sink;
  const DecoderSettings settings;
  MemorySampleSource source(signal.samples.data(), signal.samples.size());
  Canvas canvas;
  canvas.FillBox(CanvasHeight - 1, 0, 0, CanvasWidth - 1, BackgroundColour);
  CanvasObserver view(canvas);
  Session session(settings, source, sink, &view);
  EXPECT_EQ(session.Run(), SessionEnd::Finished);
  return std::vector<uint32_t>(canvas.Pixels(), canvas.Pixels() + CanvasPixelCount);
}

}  // namespace

// Two canvases drawn on two threads at once: each gets the picture it gets alone.
TEST(CanvasObserverTest, CanvasesOnTwoThreadsGiveThePicturesOfEachAlone) {
  SignalBuilder signals[2];
  signals[0].Silence(2000).StandardBlock(HeaderBlock(0, "first", 300, 10)).Silence(20000);
  signals[1].Silence(9000).StandardBlock(TapeBlock(0xFF, std::vector<uint8_t>(600, 0xA5))).Silence(30000);
  const std::vector<uint32_t> alone[2] = {DrawnPicture(signals[0]), DrawnPicture(signals[1])};
  ASSERT_NE(alone[0], alone[1]);
  std::vector<uint32_t> together[2];
  std::thread other([&] { together[1] = DrawnPicture(signals[1]); });
  together[0] = DrawnPicture(signals[0]);
  other.join();
  EXPECT_EQ(together[0], alone[0]);
  EXPECT_EQ(together[1], alone[1]);
}
