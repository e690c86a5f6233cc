// Canvas layout: defaults, ranges and the by-name setter used by `--set`.
#include "display/canvas_layout.h"

#include <iterator>

namespace {

// Ties each canvas setting to a range and a help line in one table, and answers every by-name
// request from it. The lookup, the setter, the help text and the range list all read this same
// table, so an entry added here reaches all four. A CanvasLayout field without an entry still has
// its default but can't be set by name.
const SettingEntry kEntries[] = {
    INT_SETTING(CanvasLayout, SweepBandBottom, -10000, 10000,
                  "canvas: lowest height of the band cleared at every sweep"),
    INT_SETTING(CanvasLayout, SweepBandTop, -10000, 10000,
                  "canvas: highest height of the band cleared at every sweep"),
    INT_SETTING(CanvasLayout, SignalBandBase, -10000, 10000,
                  "canvas: base of the pulse markers"),
    INT_SETTING(CanvasLayout, SignalBandHeight, -10000, 10000,
                  "canvas: height of the pulse markers"),
    INT_SETTING(CanvasLayout, ScoreBandBase, -10000, 10000,
                  "canvas: where the marker lines and dip bars begin"),
    INT_SETTING(CanvasLayout, BarBandBase, -10000, 10000,
                  "canvas: where the amplitude bars rise from"),
    INT_SETTING(CanvasLayout, BarBandHeight, 1, 10000,
                  "canvas: full scale of the amplitude bars"),
    INT_SETTING(CanvasLayout, ChartBase, -10000, 10000,
                  "canvas: lowest height of the period chart"),
    INT_SETTING(CanvasLayout, ChartHeight, 0, 10000,
                  "canvas: height of the period chart"),
    INT_SETTING(CanvasLayout, PreviewLeft, -10000, 10000,
                  "canvas: column of the screen preview's left edge"),
    INT_SETTING(CanvasLayout, PreviewTop, -10000, 10000,
                  "canvas: height of the screen preview's top row"),
};

}  // namespace

bool IsCanvasLayoutSetting(const std::string& name) {
  return FindSetting(std::begin(kEntries), std::end(kEntries), name) != nullptr;
}

// The entries are all made for CanvasLayout, so the object passed beside the table must be one
// too.
bool SetCanvasLayoutByName(CanvasLayout& layout, const std::string& name, const std::string& value,
                           std::string& error) {
  return SetTableSetting(std::begin(kEntries), std::end(kEntries), &layout, name, value, error);
}

std::string CanvasLayoutHelpText() {
  // A fresh layout carries the struct's initialisers, so the help is built from the defaults and
  // not from values changed by --set.
  const CanvasLayout defaults{};
  return SettingLines(std::begin(kEntries), std::end(kEntries), &defaults);
}

std::vector<SettingRange> CanvasLayoutRanges() {
  std::vector<SettingRange> ranges;
  AppendSettingRanges(std::begin(kEntries), std::end(kEntries), ranges);
  return ranges;
}
