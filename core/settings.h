// Decoder settings: the named tuning constants of the decoder and the block
// output. A session keeps its own copy; the command
// line fills one by name before any session starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/setting_table.h"

// The PilotMinAmplitude that a recording of `peak` (the largest magnitude
// of its samples) needs: a tape's pulses measure about two thirds of its
// peak, and half of it leaves room for a pilot a little below that.
int SuggestedPilotMinAmplitude(int peak);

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
};

// Sets one setting of `settings` by name from its text value, range-checked.
// Returns false with a message in `error` for an unknown name or a bad value.
bool SetSettingByName(DecoderSettings& settings, const std::string& name, const std::string& value,
                      std::string& error);

// The heading of --help-settings, then every decoder setting with its type,
// default, accepted range and meaning, one entry per setting of the table.
std::string SettingsHelpText();

// The decoder's settings and their ranges.
std::vector<SettingRange> SettingRanges();
