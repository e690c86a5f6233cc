// Canvas layout: where the canvas observer draws its bands, chart and
// preview. Heights count upward from the bottom row. Set by name with --set
// like the decoder's settings, and listed after them by --help-settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/setting_table.h"

struct CanvasLayout {
  int32_t SweepBandBottom = 305;
  int32_t SweepBandTop = 680;
  int32_t SignalBandBase = 515;
  int32_t SignalBandHeight = 162;
  int32_t ScoreBandBase = 400;
  int32_t BarBandBase = 320;
  int32_t BarBandHeight = 50;
  int32_t ChartBase = 220;
  int32_t ChartHeight = 80;
  int32_t PreviewLeft = 130;
  int32_t PreviewTop = 192;
};

// Whether `name` is a layout setting.
bool IsCanvasLayoutSetting(const std::string& name);
// Sets one layout setting by name from its text value, range-checked; false
// with a message in `error` for an unknown name or a bad value.
bool SetCanvasLayoutByName(CanvasLayout& layout, const std::string& name, const std::string& value,
                           std::string& error);
// The --help-settings entries of the layout settings.
std::string CanvasLayoutHelpText();
std::vector<SettingRange> CanvasLayoutRanges();
