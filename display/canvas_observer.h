// Canvas observer: shows a session on the canvas. The sweep moves one column
// per correlator step across the upper band, where pulse events, pairs, dips,
// bit boundaries and inserted zeros are marked; the period chart plots the
// bit period of every 32nd event; the status panel shows the block's
// counters at every wrap of the sweep; the preview lays the decoded bits out
// as a Spectrum screen; the strip shows the verdict and line of each block.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/ports.h"
#include "display/canvas.h"
#include "display/canvas_layout.h"

class CanvasObserver : public Observer {
 public:
  // Called at every wrap of the sweep, after the band is drawn and before it
  // is cleared (a window refreshes and serves its messages there); false asks
  // the session to stop.
  using WrapHandler = std::function<bool()>;

  // Draws on `canvas`, which outlives the observer, as `layout` places it.
  explicit CanvasObserver(Canvas& canvas, const CanvasLayout& layout = {}, WrapHandler onWrap = nullptr)
      : canvas_(canvas), layout_(layout), onWrap_(std::move(onWrap)) {}

  Canvas& DrawnCanvas() const { return canvas_; }
  const CanvasLayout& Layout() const { return layout_; }

  void OnStart(const Session& s) override;
  int32_t StepBudget(const Session& s) const override;
  bool OnSteps(const Session& s, int32_t count) override;
  void OnRefill(const Session& s) override;
  void OnEvent(const Session& s, const PulseEvent& event, bool mid) override;
  void OnPair(const Session& s, int32_t laterPos, int32_t earlierPos) override;
  void OnDip(const Session& s, int32_t laterPos, int32_t earlierPos, float dip) override;
  void OnPilotCycle(const Session& s, int32_t pos, bool tracking) override;
  void OnRescan(const Session& s, int32_t firstPos) override;
  void OnDataStart(const Session& s, int32_t firstPos) override;
  void OnZeroRunStart(const Session& s, int32_t boundaryPos, int32_t firstZeroPos) override;
  void OnGapClosed(const Session& s, int32_t onePos, int32_t lastZeroPos, double shownZeros, bool ambiguous) override;
  void OnInsertedZero(const Session& s, double pos) override;
  void OnBit(const Session& s, int bit, int32_t index) override;
  void OnBlock(const Session& s, const FinishedBlock& block) override;

  // Canvas column of a sample position.
  int32_t ColumnOfPosition(int32_t position) const { return static_cast<int32_t>(position - ViewOrigin / 4); }
  // The sample position shown at column 0.
  int32_t ViewPosition() const { return static_cast<int32_t>(ViewOrigin / 4); }

  int32_t SweepX = 0;  // canvas column of the sweep
  // Four times the sample position shown at column 0; wider than a position,
  // which four times over would overflow in recordings beyond 3 hours.
  int64_t ViewOrigin = 0;
  int32_t ChartX = 0;  // next column of the period chart

  // Clears the period chart and draws its dotted centre line.
  void ClearPeriodChart(const Session& s);
  // The chart's point of the bit period now, at every 32nd event.
  void PlotChartPoint(const Session& s);

 private:
  void WrapSweep(const Session& s);
  void DrawStatusPanel(const Session& s);
  void DrawMarkerLine(int32_t column);
  void DrawMarkerLineAt(int32_t position, Colour colour);
  void DrawArrowMarker(int32_t position, Colour colour);
  void DrawEventMarker(const Session& s, int32_t column, Colour colour);

  void DrawArrow(int32_t x, int32_t tip);
  void DrawStatusText(int32_t height, const char* text);
  void DrawStatusNumber(const char* format, int value, int32_t height);
  void DrawStatusSize(const char* format, float value, int32_t height);
  int32_t ChartCentre() const { return layout_.ChartBase + layout_.ChartHeight / 2; }

  Canvas& canvas_;
  CanvasLayout layout_;
  WrapHandler onWrap_;
  bool goOn_ = true;
};
