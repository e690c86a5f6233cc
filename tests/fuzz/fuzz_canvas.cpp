// Fuzz target: the canvas observer. An input (fuzz_input.h: settings, then
// samples) is decoded with the run shown on the canvas, as a snapshot run or
// the window shows it: a CanvasObserver watching, a TapeRecorder keeping the
// tape. The settings choose the layout of the bands, the chart and
// the preview as well as the decoding. The first byte's upper bits choose how
// the canvas is watched (counted from the lowest of them, its bit 3):
//   bits 0-2  7: a canvas that draws nothing (the primitives keep only their
//             colours); else a drawn one, its texts in the canvas font
//   bits 3-4  at every wrap of the sweep: 0 no handler, 1 the changed rows
//             taken as a window shell paints them, 2 a stop asked at the
//             second wrap, 3 every fill painting every pixel (no fast clears)
// A run to its end must record the tape that the same run unseen records.
#include <cstdint>
#include <vector>

#include "core/session.h"
#include "core/tape.h"
#include "display/canvas.h"
#include "display/canvas_observer.h"
#include "fuzz/fuzz_input.h"
#include "support/memory_ports.h"

namespace {

// About 2.7 s of recording; libFuzzer's -max_len keeps most inputs shorter.
constexpr size_t kMaxSamples = 1 << 17;

bool SameTape(const Tape& a, const Tape& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const TapeItem& x = a[i];
    const TapeItem& y = b[i];
    if (x.IsBlock() != y.IsBlock() || x.IsPause() != y.IsPause()) return false;
    if (!x.IsBlock()) {
      if (x.From() != y.From() || x.To() != y.To()) return false;
      continue;
    }
    const CopiedBlock first{x.Block().Info, x.Block().Bytes}, second{y.Block().Info, y.Block().Bytes};
    if (!(first == second) || x.Block().Doubtful != y.Block().Doubtful) return false;
  }
  return true;
}

int32_t g_tops[CanvasWidth], g_bottoms[CanvasWidth];
Canvas* g_canvas = nullptr;  // one for every input, made before the first

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // The canvas font is loaded once per process, before any input.
  g_canvas = new Canvas(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzInput input = ReadFuzzInput(data, size, kMaxSamples);
  const bool drawing = (input.Choices & 7) != 7;
  const int onWrap = (input.Choices >> 3) & 3;

  Canvas& canvas = *g_canvas;
  canvas.UseFastClears(onWrap != 3);
  canvas.Reset(drawing);
  canvas.FillBox(CanvasHeight - 1, 0, 0, CanvasWidth - 1, BackgroundColour);
  int wraps = 0;
  CanvasObserver::WrapHandler handler;
  if (onWrap == 1) handler = [&canvas] { return canvas.TakeChangedRows(g_tops, g_bottoms) >= 0; };
  if (onWrap == 2) handler = [&wraps] { return ++wraps < 2; };
  if (onWrap == 3) handler = [] { return true; };
  CanvasObserver view(canvas, {}, handler);

  MemorySource source(input.Samples);
  TapeRecorder recorder;
  Session session(input.Settings, source, recorder, &view);
  if (session.Run() == SessionEnd::Stopped) return 0;
  // The sweep and the chart stay on the canvas.
  if (view.SweepX < 0 || view.SweepX >= CanvasWidth || view.ChartX < 0 || view.ChartX >= CanvasWidth) __builtin_trap();

  MemorySource again(input.Samples);
  TapeRecorder unseen;
  Session plain(input.Settings, again, unseen);
  plain.Run();
  if (!SameTape(recorder.Recorded(), unseen.Recorded())) __builtin_trap();
  return 0;
}
