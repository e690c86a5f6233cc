// Decoder settings: defaults, and the by-name setter used by `--set`.
#include "core/settings.h"

#include <cstdio>
#include <iterator>

namespace {

// Ranges keep every division and ring look-back of the decoder well defined.
const SettingEntry kEntries[] = {
    FLOAT_SETTING(DecoderSettings, SearchRunRatio, 0.0, 10.0,
                  "every run threshold at a block start, times the window length (no zero pulses while the pilot is sought)"),
    FLOAT_SETTING(DecoderSettings, OneRunMax, 0.0, 10.0,
                  "longest run of a one pulse, times the window length"),
    FLOAT_SETTING(DecoderSettings, DataZeroRunMax, 0.0, 10.0,
                  "longest zero run in the data, times the window length; a one run is longer"),
    FLOAT_SETTING(DecoderSettings, DataMidZeroRatio, 0.0, 10.0,
                  "a zero run longer than this (times the window length) counts as a doubtful zero (Mid0)"),
    FLOAT_SETTING(DecoderSettings, DataMidOneRatio, 0.0, 10.0,
                  "a one run shorter than this (times the window length) counts as a doubtful one (Mid1)"),
    FLOAT_SETTING(DecoderSettings, AmplitudeDropRatio, 0.001, 1e6,
                  "a pulse is refused when its amplitude is below the reference amplitude divided by this"),
    INT_SETTING(DecoderSettings, PilotLockCount, 1, 255,
                  "regular pilot intervals in a row that lock the pilot, and those averaged for the bit period"),
    FLOAT_SETTING(DecoderSettings, PilotIntervalMin, 0.0, 10.0,
                  "least ratio of a pilot interval to the one before it"),
    FLOAT_SETTING(DecoderSettings, PilotIntervalMax, 0.0, 10.0,
                  "greatest ratio of a pilot interval to the one before it"),
    FLOAT_SETTING(DecoderSettings, PilotMinAmplitude, 0.0, 1e6,
                  "least pulse amplitude while the pilot is tracked, in sample units; lower it for quiet recordings"),
    INT_SETTING(DecoderSettings, PilotMinCycles, 0, 1000000,
                  "least pilot intervals before a block's data may start"),
    FLOAT_SETTING(DecoderSettings, PilotToOneRatio, 0.01, 100.0,
                  "length of a pilot cycle over a one-bit cycle"),
    FLOAT_SETTING(DecoderSettings, NominalZeroCycle, 0.01, 1000.0,
                  "samples of a zero-bit cycle at the standard tape speed: the reference of speed figures"),
    FLOAT_SETTING(DecoderSettings, SpeedRatioMin, 0.0, 100.0,
                  "slowest tape speed accepted on the pilot, as a fraction of the standard speed"),
    FLOAT_SETTING(DecoderSettings, SpeedRatioMax, 0.0, 100.0,
                  "fastest tape speed accepted on the pilot, as a fraction of the standard speed"),
    FLOAT_SETTING(DecoderSettings, SyncOffsetRatio, -100.0, 100.0,
                  "enters the offset from the last pilot pulse to the first bit boundary"),
    FLOAT_SETTING(DecoderSettings, HalfCycleFactor, 0.01, 100.0,
                  "rounding and spacing factor of the bit clock, in zero-bit cycles"),
    INT_SETTING(DecoderSettings, PeriodAverageSpan, 1, 255,
                  "steps over which the bit period is estimated again"),
    BYTE_SETTING(DecoderSettings, HoldDataPeriod, 0, 1,
                  "1: the bit period is held during the data (zero runs still adjust it); 0: it follows every bit"),
    BYTE_SETTING(DecoderSettings, PilotEndEnabled, 0, 1,
                  "1: a run of pilot-like pulses ends a block's data; 0: it does not"),
    INT_SETTING(DecoderSettings, PilotEndCount, 1, 1000000,
                  "pilot-like pulses in a row that end a block's data"),
    FLOAT_SETTING(DecoderSettings, PilotEndWindowMin, 0.0, 100.0,
                  "lower factor of the pilot-like interval window"),
    FLOAT_SETTING(DecoderSettings, PilotEndWindowMax, 0.0, 100.0,
                  "upper factor of the pilot-like interval window"),
    INT_SETTING(DecoderSettings, PauseLogThreshold, 0, 2147483647.0,
                  "a gap between blocks longer than this, in samples (48000 a second), gets a pause line in the log"),
    FLOAT_SETTING(DecoderSettings, OverLenTolerance, 0.0, 131072.0,
                  "a block longer than its header announced by at most this many bytes is cut to that length"),
    {"TapNamingMode", SettingType::SignedByte, offsetof(DecoderSettings, TapNamingMode), -128, 127,
     "which blocks start a TAP file: 0 or below none (one file), 1 program headers, 2 or 4 and above every header, 3 every block"},
};

}  // namespace

// Ties the decoder's own table to the generic setter. The row whose name matches supplies the
// type, the limits and the field's offset, so a new setting takes a member in DecoderSettings and
// a row in kEntries, with nothing to change here. A member without a row cannot be set by name.
bool SetSettingByName(DecoderSettings& settings, const std::string& name, const std::string& value,
                      std::string& error) {
  // The struct goes in as an untyped pointer and the rows hold offsets measured from the start of
  // DecoderSettings, so this table may only be paired with that struct; the compiler would not
  // notice another one. Each row's type must also fit its member: PilotLockCount is an int32_t and
  // goes with Int, HoldDataPeriod a uint8_t with Byte, and TapNamingMode an int8_t with
  // SignedByte.
  return SetTableSetting(std::begin(kEntries), std::end(kEntries), &settings, name, value, error);
}

// Joins three parts: the introduction, one heading row, and the entry lines made from the same
// table that SetSettingByName searches, so the list and the accepted names cannot drift apart.
std::string SettingsHelpText() {
  // A fresh struct holds its member initialisers, such as 200 for PilotMinAmplitude, so the help
  // shows the built-in defaults even when --set has changed the settings in use.
  const DecoderSettings defaults{};
  std::string text =
      "Decoder settings, changed for one call with --set NAME=VALUE (or --set=NAME=VALUE).\n"
      "Each is shown with its type, default and accepted range, then its meaning.\n"
      "Window lengths and cycles are in samples of the 48 kHz time base.\n\n";
  // Ample for the heading: three padded columns with their spaces take 45 characters, RANGE and
  // the line end 6 more, then the terminating zero.
  char line[256];
  // The widths are minimums and left-justified. The longest names of the table, such as
  // PilotMinAmplitude, have 17 characters and fit the first column of 20. The heading stands over
  // its columns only as long as SettingLines pads to the same widths, so change both together.
  std::snprintf(line, sizeof line, "%-20s %-12s %-10s %s\n", "NAME", "TYPE", "DEFAULT", "RANGE");
  text += line;
  return text + SettingLines(std::begin(kEntries), std::end(kEntries), &defaults);
}

// Builds a new vector at every call, so a caller may sort or extend its copy without touching the
// table.
std::vector<SettingRange> SettingRanges() {
  std::vector<SettingRange> ranges;
  AppendSettingRanges(std::begin(kEntries), std::end(kEntries), ranges);
  return ranges;
}

// The halving is integer division and rounds down, and the result is held at 1 or more: a peak of
// 20001 gives 10000, while peaks of 3 and of 0 both give 1. Silence therefore still yields a
// threshold above zero. Peaks up to 2000001 stay within the 1e6 that the table accepts for
// PilotMinAmplitude.
int SuggestedPilotMinAmplitude(int peak) { return peak / 2 > 1 ? peak / 2 : 1; }
