// Sweep refresh, status panel and screen preview.
#include "display/sweep.h"

#include <cstdio>

#include "app/settings.h"
#include "app/window_shell.h"
#include "decode/bit_assembly.h"
#include "decode/bit_clock.h"
#include "detect/pulse_detector.h"
#include "display/canvas.h"
#include "input/sample_window.h"
#include "output/block_report.h"

// Steps a drawing column across the canvas and, at the right edge, starts a new pass: the window
// is served, the band cleared, the view moved to the reader's position and the counters rewritten.
// Decoded bits are plotted separately, by their index in the block, into a preview with the
// Spectrum's screen layout.
SweepState Sweep;

namespace {

constexpr Colour kPreviewOneColour = 0x0064FF;
constexpr Colour kPreviewZeroColour = 0x80FFFF;
constexpr int32_t kScreenBits = 6144 * 8;

void DrawStatusNumber(const char* format, int value, int32_t height) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  DrawText(0, height, text);
}

void DrawStatusSize(const char* format, float value, int32_t height) {
  char text[64];
  std::snprintf(text, sizeof text, format, static_cast<double>(value));
  DrawText(0, height, text);
}

void DrawStatusPanel() {
  if (!Canvas.DrawingEnabled) return;  // nothing to format for
  DrawStatusNumber("Byte: %d", BitAssembly.BitCount / 8, 50);
  DrawStatusNumber("Float-Zeros: %d", BitClock.FloatZeroCount, 180);
  DrawStatusSize("Max '0' Size: %.2f", BitAssembly.MaxZeroSize, 163);
  DrawStatusSize("Min '1' Size: %.2f", Detector.MinOneSize, 146);
  DrawStatusNumber("Mid '0' Ctr: %d", Detector.MidZeroCount, 129);
  DrawStatusNumber("Mid '1' Ctr: %d", Detector.MidOneCount, 112);
  DrawStatusNumber("Rest '0' Ctr: %d", BitAssembly.RestZeroCount, 95);
}

void WrapSweep() {
  // Refreshed before the fill below, so the finished band is shown before it is erased.
  WindowShell->RefreshWindow();
  WindowShell->PumpOneMessage();
  FillBox(Settings.SweepBandTop, 0, Settings.SweepBandBottom, CanvasWidth - 1, BackgroundColour);
  Sweep.SweepX = 0;
  DrawStatusPanel();
  // Moved before the time stamp and Disp are written, so both describe the new pass.
  Sweep.ViewOrigin = 4 * static_cast<int64_t>(PositionOfIndex(SampleWindow.ReadCursor));
  char time[16];
  FormatTimeText(time, ViewPosition());
  char text[64];
  std::snprintf(text, sizeof text, "TimeStamp: %s", time);
  DrawText(0, 33, text);
  DrawStatusNumber("Disp: %d", ViewPosition(), 16);
}

}  // namespace

void ResetSweep() { Sweep = SweepState{}; }

// Needs room for 16 characters. At 48000 samples a second, 3000000 gives 01:02; minutes run on
// past 59.
void FormatTimeText(char* text, int32_t position) {
  std::snprintf(text, 16, "%02d:%02d", position / 2880000, (position / 48000) % 60);
}

void AdvanceSweep() {
  if (++Sweep.SweepX < CanvasWidth) return;
  WrapSweep();
}

void PlotPreviewBit(int bit, int32_t index) {
  UsePen(bit ? kPreviewOneColour : kPreviewZeroColour);
  // Skips HeaderSeen leading bytes; bits before or beyond the bitmap are not drawn.
  const int32_t i = index - 8 * Report.HeaderSeen;
  if (i < 0 || i >= kScreenBits) return;
  const int32_t sx = i % 256;
  // Undoes the interleaving of rows: bit 256 starts row 8, bit 2048 row 1 and bit 16384 row 64.
  const int32_t sy = ((i / 256) & 0xC0) | ((i / 2048) & 0x07) | ((i / 32) & 0x38);
  PlotPixel(Settings.PreviewLeft + sx, Settings.PreviewTop - sy);
}
