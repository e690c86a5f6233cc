// Event markers and the period chart: the shapes that annotate the sweep,
// and the chart step that records the bit-period extremes of a block.
#pragma once

#include <cstdint>

#include "display/canvas.h"

struct PeriodChartState {
  int32_t ChartX = 0;
  float MaxBitPeriod = 0.0f;
  float MinBitPeriod = 100.0f;
};

extern PeriodChartState PeriodChart;

void ResetPeriodChart();
void ClearPeriodChart();

// Vertical marker line at a canvas column in the current pen.
void DrawMarkerLine(int32_t column);
// Marker line at the column of a sample position in the given colour.
void DrawMarkerLineAt(int32_t position, Colour colour);
void DrawArrowMarker(int32_t position, Colour colour);
void DrawEventMarker(int32_t column, Colour colour);
void DrawPairMarks(int32_t laterPosition, int32_t earlierPosition);
void DrawDipBar(int32_t laterPosition, int32_t earlierPosition, float dip);
void DrawRefillMarker();
