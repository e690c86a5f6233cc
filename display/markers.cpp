// Event markers and the period chart.
#include "display/markers.h"

#include <cmath>

#include "app/settings.h"
#include "decode/lock_on.h"
#include "detect/pulse_detector.h"
#include "display/sweep.h"

// Annotates the sweep and keeps a chart of the bit period. Marks land on the canvas column of a
// sample position, while the chart advances its own ChartX by one for every plotted point. Drawing
// relies on one shared current pen: DrawMarkerLine and DrawArrow use whatever pen is set, so their
// callers choose the colour first. DrawEventMarker drives the chart, which also records the
// extremes of the bit period.
PeriodChartState PeriodChart;

namespace {

constexpr Colour kAmplitudeBarColour = 0xFF64E6;
constexpr Colour kPairColour = 0x64C840;
constexpr Colour kDipColour = 0x0080F0;
constexpr Colour kChartColour = 0x9BE6FF;
constexpr Colour kCentreLineColour = 0x0064C8;
constexpr Colour kDataPointColour = 0x0000C8;
constexpr Colour kLockPointColour = 0x009600;
constexpr Colour kRefillColour = 0xFF0000;
constexpr double kAmplitudeScale = static_cast<double>(0.00033333333f);

// Filled triangle pointing up, tip at height `tip`, 9 pixels wide at its base.
void DrawArrow(int32_t x, int32_t tip) {
  for (int32_t row = 0; row < 5; ++row) DrawSegment(x - row, tip - row, x + row, tip - row);
}

int32_t ChartCentre() { return Settings.ChartBase + Settings.ChartHeight / 2; }

// Leaves its own pen selected, so a caller that draws afterwards must set its pen again. During
// PilotSearch it takes neither a point nor an extreme, and ChartX stays where it is.
void PlotChartPoint() {
  UsePen(Decoder.Phase == DataPhase ? kDataPointColour : kLockPointColour);
  if (Decoder.Phase == PilotSearch) return;
  // Halved while the pilot is tracked, so that both phases are measured against the same
  // NominalZeroCycle.
  const float value = Decoder.Phase == PilotTracking ? Decoder.BitPeriod * 0.5f : Decoder.BitPeriod;
  // Extremes are taken before the height is clamped, so they keep values that lie off the chart.
  if (value > PeriodChart.MaxBitPeriod) PeriodChart.MaxBitPeriod = value;
  if (value < PeriodChart.MinBitPeriod) PeriodChart.MinBitPeriod = value;
  // Eight pixels per unit, with longer periods lower: 2.5 above nominal lands 20 below the centre.
  double height = std::trunc(ChartCentre() - (static_cast<double>(value) - Settings.NominalZeroCycle) * 8);
  if (height < Settings.ChartBase) height = Settings.ChartBase;
  if (height > Settings.ChartBase + Settings.ChartHeight) height = Settings.ChartBase + Settings.ChartHeight;
  PlotPixel(PeriodChart.ChartX, static_cast<int32_t>(height));
  ++PeriodChart.ChartX;
  // Clearing as soon as the last column is used keeps ChartX inside the canvas.
  if (PeriodChart.ChartX >= CanvasWidth) ClearPeriodChart();
}

}  // namespace

void ResetPeriodChart() { PeriodChart = PeriodChartState{}; }

// Rewinds the chart but keeps the recorded extremes; ResetPeriodChart is what restores those.
void ClearPeriodChart() {
  FillBox(Settings.ChartBase + Settings.ChartHeight, 0, Settings.ChartBase, CanvasWidth - 1, kChartColour);
  PeriodChart.ChartX = 0;
  UsePen(kCentreLineColour);
  for (int32_t x = 0; x < CanvasWidth; x += 2) PlotPixel(x, ChartCentre());
}

void DrawMarkerLine(int32_t column) {
  DrawSegment(column, Settings.ScoreBandBase, column, Settings.SignalBandBase + Settings.SignalBandHeight);
}

void DrawMarkerLineAt(int32_t position, Colour colour) {
  UsePen(colour);
  DrawMarkerLine(ColumnOfPosition(position));
}

void DrawArrowMarker(int32_t position, Colour colour) {
  UsePen(colour);
  DrawArrow(ColumnOfPosition(position), Settings.SignalBandBase - 2);
}

void DrawEventMarker(int32_t column, Colour colour) {
  UsePen(colour);
  DrawMarkerLine(column);
  DrawArrow(column, Settings.BarBandBase - 2);

  // An amplitude near 3000 would fill the band; the cap below keeps the bar one pixel short of
  // that.
  int32_t bar = static_cast<int32_t>(Settings.BarBandHeight * static_cast<double>(Detector.ScaledRunAmplitude) * kAmplitudeScale);
  if (bar >= Settings.BarBandHeight) bar = Settings.BarBandHeight - 1;
  UsePen(kAmplitudeBarColour);
  for (int32_t x : {column, column - 1, column + 1})
    DrawSegment(x, Settings.BarBandBase, x, Settings.BarBandBase + bar);

  if (Detector.EventIndex % 32 == 0) PlotChartPoint();
}

void DrawPairMarks(int32_t laterPosition, int32_t earlierPosition) {
  UsePen(kPairColour);
  for (int32_t position : {laterPosition, earlierPosition}) {
    const int32_t x = ColumnOfPosition(position);
    DrawSegment(x - 4, Settings.BarBandBase - 8, x + 4, Settings.BarBandBase - 8);
    DrawSegment(x - 4, Settings.BarBandBase - 9, x + 4, Settings.BarBandBase - 9);
  }
}

void DrawDipBar(int32_t laterPosition, int32_t earlierPosition, float dip) {
  UsePen(kDipColour);
  // Midway between the two positions, counting one column per sample: 20 samples apart puts the
  // bar 10 columns left of the later one.
  const int32_t x = ColumnOfPosition(laterPosition) - (laterPosition - earlierPosition) / 2;
  // The dip is subtracted, so -12 reaches 12 above the band's base and a positive dip goes below
  // it.
  const int32_t top = static_cast<int32_t>(Settings.ScoreBandBase - static_cast<double>(dip));
  DrawSegment(x, Settings.ScoreBandBase, x, top);
  DrawSegment(x + 1, Settings.ScoreBandBase, x + 1, top);
}

void DrawRefillMarker() {
  UsePen(kRefillColour);
  DrawArrow(Sweep.SweepX, Settings.SignalBandBase - 2);
}
