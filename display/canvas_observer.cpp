// Canvas observer: the sweep, its markers, the period chart, the status
// panel, the screen preview and the verdict strip.
#include "display/canvas_observer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/session.h"
#include "display/text.h"
#include "output/log_lines.h"

namespace {

// Pulse events and their doubts.
constexpr Colour kZeroColour = 0x00C864;
constexpr Colour kMidZeroColour = 0xF0F000;
constexpr Colour kOneColour = 0x00C8FA;
constexpr Colour kMidOneColour = 0xF096F0;
constexpr Colour kAmplitudeBarColour = 0xFF64E6;
constexpr Colour kPairColour = 0x64C840;
constexpr Colour kDipColour = 0x0080F0;
constexpr Colour kRefillColour = 0xFF0000;
// Lock-on.
constexpr Colour kLockColour = 0xFF9646;
constexpr Colour kTrackColour = 0xFFF0F0;
// The data phase.
constexpr Colour kRescanLineColour = 0xFF9646;
constexpr Colour kBoundaryArrowColour = 0xFF0000;
constexpr Colour kRescanArrowColour = 0xFF8040;
constexpr Colour kFirstZeroArrowColour = 0x00FF00;
constexpr Colour kClosingOneArrowColour = 0xFF80C8;
constexpr Colour kLastZeroArrowColour = 0x0080FF;
constexpr Colour kAmbiguousTextColour = 0xFF0000;
constexpr Colour kInsertedZeroColour = 0xFF8040;
// The period chart.
constexpr Colour kChartColour = 0x9BE6FF;
constexpr Colour kCentreLineColour = 0x0064C8;
constexpr Colour kDataPointColour = 0x0000C8;
constexpr Colour kLockPointColour = 0x009600;
// The preview and the verdict.
constexpr Colour kPreviewOneColour = 0x0064FF;
constexpr Colour kPreviewZeroColour = 0x80FFFF;
constexpr Colour kGoodColour = 0x00C800;
constexpr Colour kBadColour = 0xFF0000;

// One bit per pixel of a 256 x 192 screen, 49152 in all. The attribute bytes that follow the
// bitmap in a Spectrum screen lie beyond this and are not previewed.
constexpr int32_t kScreenBits = 6144 * 8;
// An amplitude of 3000 fills the bar band.
constexpr double kAmplitudeScale = static_cast<double>(0.00033333333f);
// The chart's point of an event, as the speed meter samples it.
constexpr int kChartEvery = 32;

}  // namespace

// Filled triangle pointing up, tip at height `tip`, 9 pixels wide at its base.
void CanvasObserver::DrawArrow(int32_t x, int32_t tip) {
  // Heights count upward, so the rows go down from the tip: a tip at 513 fills heights 513 to 509,
  // widening from 1 to 9 columns.
  for (int32_t row = 0; row < 5; ++row) canvas_.DrawSegment(x - row, tip - row, x + row, tip - row);
}

// Texts of the status panel, at the left edge, stay left of the preview.
void CanvasObserver::DrawStatusText(int32_t height, const char* text) {
  canvas_.DrawFittedText(0, height, text, layout_.PreviewLeft);
}

// `format` must take exactly one int. The text is cut at 63 characters.
void CanvasObserver::DrawStatusNumber(const char* format, int value, int32_t height) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  DrawStatusText(height, text);
}

void CanvasObserver::DrawStatusSize(const char* format, float value, int32_t height) {
  char text[64];
  std::snprintf(text, sizeof text, format, static_cast<double>(value));
  DrawStatusText(height, text);
}

// ---- The sweep ----------------------------------------------------------------

void CanvasObserver::OnStart(const Session& s) {
  SweepX = 0;
  ChartX = 0;
  goOn_ = true;
  // The cast comes before the multiplication, so the product is formed in 64 bits. This file only
  // sets or moves ViewOrigin in multiples of 4, which keeps the division in ColumnOfPosition
  // exact.
  ViewOrigin = 4 * static_cast<int64_t>(PositionOfIndex(s.SampleWindow, s.SampleWindow.ReadCursor));
  ClearPeriodChart(s);
}

// The sweep wraps at the step that reaches the canvas's right edge, with the
// read cursor just past it.
int32_t CanvasObserver::StepBudget(const Session& /*s*/) const { return CanvasWidth - SweepX; }

// Once the wrap handler has refused, goOn_ stays false until the next OnStart. SweepX is then left
// at or past the right edge, so StepBudget returns zero or less.
bool CanvasObserver::OnSteps(const Session& s, int32_t count) {
  SweepX += count;
  if (SweepX >= CanvasWidth) WrapSweep(s);
  return goOn_;
}

void CanvasObserver::WrapSweep(const Session& s) {
  // The handler runs first because the finished band is still on the canvas. On a refusal the
  // band, the panel and the view stay as they were.
  if (onWrap_ && !onWrap_()) {
    goOn_ = false;
    return;
  }
  canvas_.FillBox(layout_.SweepBandTop, 0, layout_.SweepBandBottom, CanvasWidth - 1, BackgroundColour);
  SweepX = 0;
  DrawStatusPanel(s);
  // This must precede the two texts below, which read the new view through ViewPosition: they show
  // the position at column 0 of the sweep now starting.
  ViewOrigin = 4 * static_cast<int64_t>(PositionOfIndex(s.SampleWindow, s.SampleWindow.ReadCursor));
  const std::string text = "TimeStamp: " + TimeText(ViewPosition());
  DrawStatusText(33, text.c_str());
  DrawStatusNumber("Disp: %d", ViewPosition(), 16);
}

void CanvasObserver::DrawStatusPanel(const Session& s) {
  if (!canvas_.DrawingEnabled()) return;  // nothing to format for
  // Whole bytes only: 23 bits show as 2. Lines of the panel lie 17 heights apart, and 33 and 16
  // below this one are written by WrapSweep.
  DrawStatusNumber("Byte: %d", s.BitAssembly.BitCount / 8, 50);
  DrawStatusNumber("Float-Zeros: %d", s.BitClock.FloatZeroCount, 180);
  DrawStatusSize("Max '0' Size: %.2f", s.BitAssembly.MaxZeroSize, 163);
  DrawStatusSize("Min '1' Size: %.2f", s.Detector.MinOneSize, 146);
  DrawStatusNumber("Mid '0' Ctr: %d", s.Detector.MidZeroCount, 129);
  DrawStatusNumber("Mid '1' Ctr: %d", s.Detector.MidOneCount, 112);
  DrawStatusNumber("Rest '0' Ctr: %d", s.BitAssembly.RestZeroCount, 95);
}

void CanvasObserver::OnRefill(const Session& /*s*/) {
  canvas_.UsePen(kRefillColour);
  DrawArrow(SweepX, layout_.SignalBandBase - 2);
}

// ---- Markers ------------------------------------------------------------------

void CanvasObserver::DrawMarkerLine(int32_t column) {
  // With the default layout the line runs from 400 to 677, inside the sweep band of 305 to 680, so
  // the next wrap clears it.
  canvas_.DrawSegment(column, layout_.ScoreBandBase, column, layout_.SignalBandBase + layout_.SignalBandHeight);
}

void CanvasObserver::DrawMarkerLineAt(int32_t position, Colour colour) {
  canvas_.UsePen(colour);
  DrawMarkerLine(ColumnOfPosition(position));
}

void CanvasObserver::DrawArrowMarker(int32_t position, Colour colour) {
  canvas_.UsePen(colour);
  DrawArrow(ColumnOfPosition(position), layout_.SignalBandBase - 2);
}

void CanvasObserver::DrawEventMarker(const Session& s, int32_t column, Colour colour) {
  canvas_.UsePen(colour);
  DrawMarkerLine(column);
  DrawArrow(column, layout_.BarBandBase - 2);

  const double amplitude = s.Detector.ScaledRunAmplitude;
  // With the default height of 50, an amplitude of 1530 gives 25.5, cut to 25. An amplitude of
  // 6000 would give about 100 and is held at 49, so that the bar, counting its base row, fills at
  // most 50 rows.
  int32_t bar = static_cast<int32_t>(layout_.BarBandHeight * amplitude * kAmplitudeScale);
  if (bar >= layout_.BarBandHeight) bar = layout_.BarBandHeight - 1;
  canvas_.UsePen(kAmplitudeBarColour);
  for (int32_t x : {column, column - 1, column + 1}) canvas_.DrawSegment(x, layout_.BarBandBase, x, layout_.BarBandBase + bar);

  if (s.Detector.EventIndex % kChartEvery == 0) PlotChartPoint(s);
}

void CanvasObserver::OnEvent(const Session& s, const PulseEvent& event, bool mid) {
  const int32_t column = ColumnOfPosition(event.Position);
  DrawEventMarker(s, column, event.Kind == 0 ? kZeroColour : kOneColour);
  // The second pass draws over the same column, so the line and arrow of a mid event end up in the
  // mid colour.
  if (mid) DrawEventMarker(s, column, event.Kind == 0 ? kMidZeroColour : kMidOneColour);
}

void CanvasObserver::OnPair(const Session& /*s*/, int32_t laterPos, int32_t earlierPos) {
  const int32_t base = layout_.BarBandBase;
  canvas_.UsePen(kPairColour);
  // The two rows lie just below the event arrows: with the base at 320 an arrow covers 318 to 314
  // and the pair mark 312 and 311.
  for (int32_t position : {laterPos, earlierPos}) {
    const int32_t x = ColumnOfPosition(position);
    canvas_.DrawSegment(x - 4, base - 8, x + 4, base - 8);
    canvas_.DrawSegment(x - 4, base - 9, x + 4, base - 9);
  }
}

void CanvasObserver::OnDip(const Session& /*s*/, int32_t laterPos, int32_t earlierPos, float dip) {
  const int32_t base = layout_.ScoreBandBase;
  canvas_.UsePen(kDipColour);
  // Halfway between the two events: positions 1000 and 960 put the bar 20 columns left of the
  // later one. A dip of 30 then reaches from 400 down to 370, as a positive dip lowers `top`.
  const int32_t x = ColumnOfPosition(laterPos) - (laterPos - earlierPos) / 2;
  const int32_t top = static_cast<int32_t>(base - static_cast<double>(dip));
  canvas_.DrawSegment(x, base, x, top);
  canvas_.DrawSegment(x + 1, base, x + 1, top);
}

void CanvasObserver::OnPilotCycle(const Session& /*s*/, int32_t pos, bool tracking) {
  DrawMarkerLineAt(pos, tracking ? kTrackColour : kLockColour);
}

void CanvasObserver::OnRescan(const Session& /*s*/, int32_t firstPos) {
  // The sweep returns to the first bit's column, and the band from there to the right edge is
  // wiped because the sweep will cross it again.
  SweepX = ColumnOfPosition(firstPos);
  canvas_.FillBox(layout_.SweepBandTop, SweepX, layout_.SweepBandBottom, CanvasWidth - 1, BackgroundColour);
  // A first bit left of column 0 moves the view back by whole canvas widths. At column -50 SweepX
  // becomes 750 and ViewOrigin drops by 3200, so ColumnOfPosition gives 750 for that position too.
  // Changing one without the other would misplace all later markers.
  while (SweepX < 0) {
    SweepX += CanvasWidth;
    ViewOrigin -= 4 * CanvasWidth;
  }
  // A first bit beyond the canvas's right edge (a large SyncOffsetRatio puts
  // it far ahead): the view moves on to it, as at a wrap of the sweep.
  while (SweepX >= CanvasWidth) {
    SweepX -= CanvasWidth;
    ViewOrigin += 4 * CanvasWidth;
    canvas_.FillBox(layout_.SweepBandTop, SweepX, layout_.SweepBandBottom, CanvasWidth - 1, BackgroundColour);
  }
}

void CanvasObserver::OnDataStart(const Session& s, int32_t firstPos) {
  canvas_.UsePen(kRescanLineColour);
  DrawMarkerLine(ColumnOfPosition(firstPos));
  // DrawArrowMarker sets its own pen, so the line above must be drawn first to keep its colour.
  // Where the two arrows overlap, the later one stays on top.
  DrawArrowMarker(s.Decoder.LastBitPos, kBoundaryArrowColour);
  DrawArrowMarker(firstPos, kRescanArrowColour);
}

void CanvasObserver::OnZeroRunStart(const Session& /*s*/, int32_t boundaryPos, int32_t firstZeroPos) {
  DrawArrowMarker(boundaryPos, kBoundaryArrowColour);
  DrawArrowMarker(firstZeroPos, kFirstZeroArrowColour);
}

void CanvasObserver::OnGapClosed(const Session& /*s*/, int32_t onePos, int32_t lastZeroPos, double shownZeros,
                                 bool ambiguous) {
  DrawArrowMarker(onePos, kClosingOneArrowColour);
  DrawArrowMarker(lastZeroPos, kLastZeroArrowColour);
  if (ambiguous) canvas_.SetTextColour(kAmbiguousTextColour);
  // Besides the formatting, this skips TextWidth, which may load the pictures module on its first
  // use.
  if (canvas_.DrawingEnabled()) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", shownZeros);
    // 50 columns left of the closing event, moved only as far as keeps it whole on the canvas.
    const int32_t rightmost = std::max(0, CanvasWidth - TextWidth(text));
    // With a text 60 wide the rightmost start is 740: an event at column 799 asks for 749 and gets
    // 740, one at column 30 asks for -20 and gets 0. The max above keeps the upper bound from
    // falling below 0, since std::clamp is undefined when its bounds cross.
    const int32_t x = std::clamp(ColumnOfPosition(onePos) - 50, 0, rightmost);
    canvas_.DrawText(x, layout_.SignalBandBase - 20, text);
  }
  // The text colour persists on the canvas, so it is put back here for the texts that follow.
  canvas_.SetTextColour(Black);
}

void CanvasObserver::OnInsertedZero(const Session& /*s*/, double pos) {
  canvas_.UsePen(kInsertedZeroColour);
  DrawMarkerLine(static_cast<int32_t>(pos - ViewPosition()));
}

// ---- The period chart -----------------------------------------------------------

void CanvasObserver::ClearPeriodChart(const Session& /*s*/) {
  canvas_.FillBox(layout_.ChartBase + layout_.ChartHeight, 0, layout_.ChartBase, CanvasWidth - 1, kChartColour);
  ChartX = 0;
  canvas_.UsePen(kCentreLineColour);
  // Every second column gets a dot, at height 260 with the default layout.
  for (int32_t x = 0; x < CanvasWidth; x += 2) canvas_.PlotPixel(x, ChartCentre());
}

void CanvasObserver::PlotChartPoint(const Session& s) {
  const DecoderSettings& settings = s.Settings;
  const DecoderState& decoder = s.Decoder;
  canvas_.UsePen(decoder.Phase == DataPhase ? kDataPointColour : kLockPointColour);
  // While searching for a pilot there is no point to plot, and ChartX stays put, so the chart has
  // no gap for that time.
  if (decoder.Phase == PilotSearch) return;
  const float value = decoder.Phase == PilotTracking ? decoder.BitPeriod * 0.5f : decoder.BitPeriod;
  // Eight rows per unit, with longer periods lower: 2 above the nominal cycle gives 260 - 16 =
  // 244. At 6 above, 212 falls outside the chart and is held at its base, 220.
  double height = std::trunc(ChartCentre() - (static_cast<double>(value) - settings.NominalZeroCycle) * 8);
  if (height < layout_.ChartBase) height = layout_.ChartBase;
  if (height > layout_.ChartBase + layout_.ChartHeight) height = layout_.ChartBase + layout_.ChartHeight;
  canvas_.PlotPixel(ChartX, static_cast<int32_t>(height));
  ++ChartX;
  // The chart starts afresh as soon as its last column is plotted, so ChartX is always a valid
  // column on entry.
  if (ChartX >= CanvasWidth) ClearPeriodChart(s);
}

// ---- The preview and the verdict ------------------------------------------------

// Bit `index` of the block at its place in a Spectrum screen's bitmap (a
// header's flag byte shifts it by 8), so that a Screen$ builds up as it loads.
void CanvasObserver::OnBit(const Session& s, int bit, int32_t index) {
  canvas_.UsePen(bit ? kPreviewOneColour : kPreviewZeroColour);
  const int32_t i = index - 8 * s.Report.HeaderSeen;
  // With HeaderSeen at 1 the eight flag bits get -8 to -1 and are dropped here, as is whatever
  // follows the bitmap.
  if (i < 0 || i >= kScreenBits) return;
  const int32_t sx = i % 256;
  // Spectrum bitmaps store rows interleaved: the top two bits of the row pick the screen third,
  // the low three the line within a character, the middle three the character row. So i = 256
  // lands on row 8, i = 2048 on row 1 and i = 16384 on row 64.
  const int32_t sy = ((i / 256) & 0xC0) | ((i / 2048) & 0x07) | ((i / 32) & 0x38);
  canvas_.PlotPixel(layout_.PreviewLeft + sx, layout_.PreviewTop - sy);
}

void CanvasObserver::OnBlock(const Session& /*s*/, const FinishedBlock& block) {
  // The boxes clear the status column and the strip at heights 200 to 218. With the default layout
  // the preview's top row is at 192, so the picture stays, while the counters return at the next
  // wrap.
  canvas_.FillBox(218, 0, 0, layout_.PreviewLeft - 1, BackgroundColour);
  canvas_.FillBox(218, 0, 200, CanvasWidth - 1, BackgroundColour);
  const bool good = block.ChecksumOk();
  canvas_.SetTextColour(good ? kGoodColour : kBadColour);
  DrawStatusText(200, good ? "Checksum OK!" : "Checksum ERROR!");
  canvas_.SetTextColour(Black);
  canvas_.DrawFittedText(0, 218, BlockLine(block).c_str(), CanvasWidth);
}
