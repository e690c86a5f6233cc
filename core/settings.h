// Decoder settings: the named tuning constants of the decoder, the block
// output and the display layout. A session keeps its own copy; the command
// line fills one by name before any session starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DecoderSettings {
  // Pulse classification (factors of WindowLength).
  float SearchRunRatio = 0.2f;
  float OneRunMax = 2.0f;
  float DataZeroRunMax = 0.7f;
  float DataMidZeroRatio = 0.65f;
  float DataMidOneRatio = 0.75f;
  float AmplitudeDropRatio = 5.0f;

  // Pilot and sync.
  int32_t PilotLockCount = 10;
  float PilotIntervalMin = 0.9f;
  float PilotIntervalMax = 1.1f;
  float PilotMinAmplitude = 200.0f;
  int32_t PilotMinCycles = 50;
  float PilotToOneRatio = 1.268f;
  float NominalZeroCycle = 23.4528f;
  float SpeedRatioMin = 0.6f;
  float SpeedRatioMax = 1.8f;
  float SyncOffsetRatio = 0.41f;

  // Data phase.
  float HalfCycleFactor = 0.5f;
  int32_t PeriodAverageSpan = 15;
  uint8_t HoldDataPeriod = 1;
  uint8_t PilotEndEnabled = 1;
  int32_t PilotEndCount = 10;
  float PilotEndWindowMin = 0.95f;
  float PilotEndWindowMax = 1.05f;

  // Block output.
  int32_t PauseLogThreshold = 192000;
  float OverLenTolerance = 20.0f;
  int8_t TapNamingMode = 1;

  // Display layout (heights count upward from the bottom row).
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

// Sets one setting of `settings` by name from its text value, range-checked.
// Returns false with a message in `error` for an unknown name or a bad value.
bool SetSettingByName(DecoderSettings& settings, const std::string& name, const std::string& value,
                      std::string& error);

// Every setting with its type, default, accepted range and meaning, one
// entry per setting of the table, for --help-settings.
std::string SettingsHelpText();

// A setting's name and the range of values it accepts.
struct SettingRange {
  const char* name;
  bool whole;  // a whole number (else any number)
  double min, max;
};
std::vector<SettingRange> SettingRanges();
