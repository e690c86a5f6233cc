// Decoder settings: defaults, and the by-name setter used by `--set`.
#include "core/settings.h"

#include <cerrno>
#include <cstddef>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

enum class Type { Float, Int, Byte, SignedByte };

struct SettingEntry {
  const char* name;
  Type type;
  size_t offset;
  double min;  // inclusive range of accepted values
  double max;
};

#define FLOAT_SETTING(n, lo, hi) {#n, Type::Float, offsetof(DecoderSettings, n), lo, hi}
#define INT_SETTING(n, lo, hi) {#n, Type::Int, offsetof(DecoderSettings, n), lo, hi}
#define BYTE_SETTING(n, lo, hi) {#n, Type::Byte, offsetof(DecoderSettings, n), lo, hi}

// Ranges keep every division and ring look-back of the decoder well defined.
const SettingEntry kEntries[] = {
    FLOAT_SETTING(SearchRunRatio, 0.0, 10.0),
    FLOAT_SETTING(OneRunMax, 0.0, 10.0),
    FLOAT_SETTING(DataZeroRunMax, 0.0, 10.0),
    FLOAT_SETTING(DataMidZeroRatio, 0.0, 10.0),
    FLOAT_SETTING(DataMidOneRatio, 0.0, 10.0),
    FLOAT_SETTING(AmplitudeDropRatio, 0.001, 1e6),
    INT_SETTING(PilotLockCount, 1, 255),
    FLOAT_SETTING(PilotIntervalMin, 0.0, 10.0),
    FLOAT_SETTING(PilotIntervalMax, 0.0, 10.0),
    FLOAT_SETTING(PilotMinAmplitude, 0.0, 1e6),
    INT_SETTING(PilotMinCycles, 0, 1000000),
    FLOAT_SETTING(PilotToOneRatio, 0.01, 100.0),
    FLOAT_SETTING(NominalZeroCycle, 0.01, 1000.0),
    FLOAT_SETTING(SpeedRatioMin, 0.0, 100.0),
    FLOAT_SETTING(SpeedRatioMax, 0.0, 100.0),
    FLOAT_SETTING(SyncOffsetRatio, -100.0, 100.0),
    FLOAT_SETTING(HalfCycleFactor, 0.01, 100.0),
    INT_SETTING(PeriodAverageSpan, 1, 255),
    BYTE_SETTING(HoldDataPeriod, 0, 1),
    BYTE_SETTING(PilotEndEnabled, 0, 1),
    INT_SETTING(PilotEndCount, 1, 1000000),
    FLOAT_SETTING(PilotEndWindowMin, 0.0, 100.0),
    FLOAT_SETTING(PilotEndWindowMax, 0.0, 100.0),
    INT_SETTING(PauseLogThreshold, 0, 2147483647.0),
    FLOAT_SETTING(OverLenTolerance, 0.0, 131072.0),
    {"TapNamingMode", Type::SignedByte, offsetof(DecoderSettings, TapNamingMode), -128, 127},
    INT_SETTING(SweepBandBottom, -10000, 10000),
    INT_SETTING(SweepBandTop, -10000, 10000),
    INT_SETTING(SignalBandBase, -10000, 10000),
    INT_SETTING(SignalBandHeight, -10000, 10000),
    INT_SETTING(ScoreBandBase, -10000, 10000),
    INT_SETTING(BarBandBase, -10000, 10000),
    INT_SETTING(BarBandHeight, 1, 10000),
    INT_SETTING(ChartBase, -10000, 10000),
    INT_SETTING(ChartHeight, 0, 10000),
    INT_SETTING(PreviewLeft, -10000, 10000),
    INT_SETTING(PreviewTop, -10000, 10000),
};

bool ParseNumber(const std::string& text, Type type, double& value) {
  if (text.empty()) return false;
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  if (type == Type::Float) {
    value = std::strtod(begin, &end);
    if (!std::isfinite(value)) return false;
  } else {
    long long whole = std::strtoll(begin, &end, 10);
    value = static_cast<double>(whole);
  }
  return errno == 0 && end != begin && *end == '\0';
}

}  // namespace

bool SetSettingByName(DecoderSettings& settings, const std::string& name, const std::string& value,
                      std::string& error) {
  for (const SettingEntry& entry : kEntries) {
    if (name != entry.name) continue;
    double number = 0.0;
    if (!ParseNumber(value, entry.type, number)) {
      error = "Bad value for " + name + ": \"" + value + "\" is not " +
              (entry.type == Type::Float ? "a number" : "a whole number");
      return false;
    }
    if (number < entry.min || number > entry.max) {
      error = "Value for " + name + " out of range: " + value;
      return false;
    }
    char* field = reinterpret_cast<char*>(&settings) + entry.offset;
    switch (entry.type) {
      case Type::Float: *reinterpret_cast<float*>(field) = static_cast<float>(number); break;
      case Type::Int: *reinterpret_cast<int32_t*>(field) = static_cast<int32_t>(number); break;
      case Type::Byte: *reinterpret_cast<uint8_t*>(field) = static_cast<uint8_t>(number); break;
      case Type::SignedByte: *reinterpret_cast<int8_t*>(field) = static_cast<int8_t>(number); break;
    }
    return true;
  }
  error = "Unknown setting: " + name;
  return false;
}

std::string SettingNamesText() {
  std::string text;
  for (const SettingEntry& entry : kEntries) {
    if (!text.empty()) text += ", ";
    text += entry.name;
  }
  return text;
}

std::vector<SettingRange> SettingRanges() {
  std::vector<SettingRange> ranges;
  for (const SettingEntry& entry : kEntries) ranges.push_back({entry.name, entry.type != Type::Float, entry.min, entry.max});
  return ranges;
}
