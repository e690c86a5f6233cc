// Decoder settings: defaults, and the by-name setter used by `--set`.
#include "core/settings.h"

#include <cerrno>
#include <cstddef>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// How a field is stored in DecoderSettings. FieldValue and SetSettingByName cast the field's
// address by this tag, so it must match the field's real type: float, int32_t, uint8_t or int8_t.
enum class Type { Float, Int, Byte, SignedByte };

// One row per setting that can be reached by name. Parsing, range checks, the help text and
// SettingRanges all work from these rows, so a new setting needs a row and no further code unless
// its type is new.
struct SettingEntry {
  const char* name;
  Type type;
  size_t offset;
  // Bounds of every type are held as double, which represents each int32_t exactly, so one
  // comparison serves whole numbers and floats alike.
  double min;  // inclusive range of accepted values
  double max;
  const char* meaning;  // for --help-settings
};

// The name and the offset both come from the one argument n, so the text accepted by --set is the
// field's own identifier and a misspelt field fails to compile.
#define FLOAT_SETTING(n, lo, hi, meaning) {#n, Type::Float, offsetof(DecoderSettings, n), lo, hi, meaning}
#define INT_SETTING(n, lo, hi, meaning) {#n, Type::Int, offsetof(DecoderSettings, n), lo, hi, meaning}
#define BYTE_SETTING(n, lo, hi, meaning) {#n, Type::Byte, offsetof(DecoderSettings, n), lo, hi, meaning}

// Ranges keep every division and ring look-back of the decoder well defined.
const SettingEntry kEntries[] = {
    FLOAT_SETTING(SearchRunRatio, 0.0, 10.0,
                  "every run threshold at a block start, times the window length (no zero pulses while the pilot is sought)"),
    FLOAT_SETTING(OneRunMax, 0.0, 10.0,
                  "longest run of a one pulse, times the window length"),
    FLOAT_SETTING(DataZeroRunMax, 0.0, 10.0,
                  "longest zero run in the data, times the window length; a one run is longer"),
    FLOAT_SETTING(DataMidZeroRatio, 0.0, 10.0,
                  "a zero run longer than this (times the window length) counts as a doubtful zero (Mid0)"),
    FLOAT_SETTING(DataMidOneRatio, 0.0, 10.0,
                  "a one run shorter than this (times the window length) counts as a doubtful one (Mid1)"),
    FLOAT_SETTING(AmplitudeDropRatio, 0.001, 1e6,
                  "a pulse is refused when its amplitude is below the reference amplitude divided by this"),
    INT_SETTING(PilotLockCount, 1, 255,
                  "regular pilot intervals in a row that lock the pilot, and those averaged for the bit period"),
    FLOAT_SETTING(PilotIntervalMin, 0.0, 10.0,
                  "least ratio of a pilot interval to the one before it"),
    FLOAT_SETTING(PilotIntervalMax, 0.0, 10.0,
                  "greatest ratio of a pilot interval to the one before it"),
    FLOAT_SETTING(PilotMinAmplitude, 0.0, 1e6,
                  "least pulse amplitude while the pilot is tracked, in sample units; lower it for quiet recordings"),
    INT_SETTING(PilotMinCycles, 0, 1000000,
                  "least pilot intervals before a block's data may start"),
    FLOAT_SETTING(PilotToOneRatio, 0.01, 100.0,
                  "length of a pilot cycle over a one-bit cycle"),
    FLOAT_SETTING(NominalZeroCycle, 0.01, 1000.0,
                  "samples of a zero-bit cycle at the standard tape speed: the reference of speed figures"),
    FLOAT_SETTING(SpeedRatioMin, 0.0, 100.0,
                  "slowest tape speed accepted on the pilot, as a fraction of the standard speed"),
    FLOAT_SETTING(SpeedRatioMax, 0.0, 100.0,
                  "fastest tape speed accepted on the pilot, as a fraction of the standard speed"),
    FLOAT_SETTING(SyncOffsetRatio, -100.0, 100.0,
                  "enters the offset from the last pilot pulse to the first bit boundary"),
    FLOAT_SETTING(HalfCycleFactor, 0.01, 100.0,
                  "rounding and spacing factor of the bit clock, in zero-bit cycles"),
    INT_SETTING(PeriodAverageSpan, 1, 255,
                  "steps over which the bit period is estimated again"),
    BYTE_SETTING(HoldDataPeriod, 0, 1,
                  "1: the bit period is held during the data (zero runs still adjust it); 0: it follows every bit"),
    BYTE_SETTING(PilotEndEnabled, 0, 1,
                  "1: a run of pilot-like pulses ends a block's data; 0: it does not"),
    INT_SETTING(PilotEndCount, 1, 1000000,
                  "pilot-like pulses in a row that end a block's data"),
    FLOAT_SETTING(PilotEndWindowMin, 0.0, 100.0,
                  "lower factor of the pilot-like interval window"),
    FLOAT_SETTING(PilotEndWindowMax, 0.0, 100.0,
                  "upper factor of the pilot-like interval window"),
    INT_SETTING(PauseLogThreshold, 0, 2147483647.0,
                  "a gap between blocks longer than this, in samples (48000 a second), gets a pause line in the log"),
    FLOAT_SETTING(OverLenTolerance, 0.0, 131072.0,
                  "a block longer than its header announced by at most this many bytes is cut to that length"),
    {"TapNamingMode", Type::SignedByte, offsetof(DecoderSettings, TapNamingMode), -128, 127,
     "which blocks start a TAP file: 0 or below none (one file), 1 program headers, 2 or 4 and above every header, 3 every block"},
    INT_SETTING(SweepBandBottom, -10000, 10000,
                  "canvas: lowest height of the band cleared at every sweep"),
    INT_SETTING(SweepBandTop, -10000, 10000,
                  "canvas: highest height of the band cleared at every sweep"),
    INT_SETTING(SignalBandBase, -10000, 10000,
                  "canvas: base of the pulse markers"),
    INT_SETTING(SignalBandHeight, -10000, 10000,
                  "canvas: height of the pulse markers"),
    INT_SETTING(ScoreBandBase, -10000, 10000,
                  "canvas: where the marker lines and dip bars begin"),
    INT_SETTING(BarBandBase, -10000, 10000,
                  "canvas: where the amplitude bars rise from"),
    INT_SETTING(BarBandHeight, 1, 10000,
                  "canvas: full scale of the amplitude bars"),
    INT_SETTING(ChartBase, -10000, 10000,
                  "canvas: lowest height of the period chart"),
    INT_SETTING(ChartHeight, 0, 10000,
                  "canvas: height of the period chart"),
    INT_SETTING(PreviewLeft, -10000, 10000,
                  "canvas: column of the screen preview's left edge"),
    INT_SETTING(PreviewTop, -10000, 10000,
                  "canvas: height of the screen preview's top row"),
};

// Accepts a text only if the whole of it is one number of the given type. For a whole-number type
// "12" passes, while "1.5" stops at the point and "12x" at the x, and both are refused. The range
// is left to the caller.
bool ParseNumber(const std::string& text, Type type, double& value) {
  if (text.empty()) return false;
  const char* begin = text.c_str();
  char* end = nullptr;
  // The strto functions set errno on a range error but do not clear it on success, so an older
  // error would otherwise refuse a good number.
  errno = 0;
  if (type == Type::Float) {
    value = std::strtod(begin, &end);
    // strtod also reads "inf" and "nan". NaN has to stop here: it compares false with both bounds
    // and would pass the caller's range test.
    if (!std::isfinite(value)) return false;
  } else {
    // Base 10 is fixed, so "010" is ten and not an octal eight.
    long long whole = std::strtoll(begin, &end, 10);
    value = static_cast<double>(whole);
  }
  // Refuses a value out of the conversion's range, a text with no digits and a text with something
  // left after the number.
  return errno == 0 && end != begin && *end == '\0';
}

const char* TypeName(Type type) {
  switch (type) {
    case Type::Float: return "float";
    case Type::Int: return "int";
    case Type::Byte: return "byte";
    case Type::SignedByte: return "signed byte";
  }
  return "";
}

// The value of `entry`'s field in `settings`.
double FieldValue(const DecoderSettings& settings, const SettingEntry& entry) {
  // The offset counts bytes, so it is added to a char pointer before the cast to the field's type.
  const char* field = reinterpret_cast<const char*>(&settings) + entry.offset;
  switch (entry.type) {
    case Type::Float: return *reinterpret_cast<const float*>(field);
    case Type::Int: return *reinterpret_cast<const int32_t*>(field);
    case Type::Byte: return *reinterpret_cast<const uint8_t*>(field);
    // Read as signed, so that a stored -1 comes back as -1 and not 255.
    case Type::SignedByte: return *reinterpret_cast<const int8_t*>(field);
  }
  return 0.0;
}

// A value as --set accepts it back: a float by its shortest plain decimal
// that rounds to the same single-precision value.
std::string NumberText(double value, Type type) {
  char text[64];
  // The format has no decimals and no exponent, so 2147483647 is written in full.
  if (type != Type::Float) {
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
  }
  // Tries ever more digits until the text reads back as the same float. The float nearest 0.35 is
  // slightly below it as a double: one digit gives 0.3, which fails, and two give 0.35, which
  // matches. Nine significant digits are enough for any float.
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    // Texts with an exponent are passed over even when exact: 1000000 comes out as 1e+06 up to six
    // digits and in plain form at seven.
    if (std::strtof(text, nullptr) == static_cast<float>(value) && std::strchr(text, 'e') == nullptr) return text;
  }
  // Reached when no plain form was found within nine digits, as for 0.00001; the text may then
  // have an exponent, which ParseNumber still reads for a float.
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

}  // namespace

// Returns true once the value is stored. On a false return the settings are unchanged and error
// holds a message; on success error is left as it was. Names must match exactly, including case.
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
    // Compared before narrowing to the field's type: 256 for HoldDataPeriod is refused here,
    // whereas a cast to a byte first would turn it into an acceptable 0. Both bounds themselves
    // are accepted.
    if (number < entry.min || number > entry.max) {
      error = "Value for " + name + " out of range: " + value + " (accepted: " + NumberText(entry.min, entry.type) +
              " to " + NumberText(entry.max, entry.type) + ")";
      return false;
    }
    char* field = reinterpret_cast<char*>(&settings) + entry.offset;
    // The casts cannot overflow as long as each row's range fits its type, which a new row must
    // keep to.
    switch (entry.type) {
      case Type::Float: *reinterpret_cast<float*>(field) = static_cast<float>(number); break;
      case Type::Int: *reinterpret_cast<int32_t*>(field) = static_cast<int32_t>(number); break;
      case Type::Byte: *reinterpret_cast<uint8_t*>(field) = static_cast<uint8_t>(number); break;
      case Type::SignedByte: *reinterpret_cast<int8_t*>(field) = static_cast<int8_t>(number); break;
    }
    return true;
  }
  error = "Unknown setting: " + name + " (--help-settings lists them)";
  return false;
}

std::string SettingsHelpText() {
  // Defaults are read from a freshly made DecoderSettings, so a changed default shows in the help
  // without an edit here.
  const DecoderSettings defaults{};
  std::string text =
      "Decoder settings, changed for one call with --set NAME=VALUE (or --set=NAME=VALUE).\n"
      "Each is shown with its type, default and accepted range, then its meaning.\n"
      "Window lengths and cycles are in samples of the 48 kHz time base.\n\n";
  char line[256];
  std::snprintf(line, sizeof line, "%-20s %-12s %-10s %s\n", "NAME", "TYPE", "DEFAULT", "RANGE");
  text += line;
  for (const SettingEntry& entry : kEntries) {
    // The column widths repeat those of the heading line and must change together with it. Ten
    // significant digits are just enough to show the bound 2147483647 without an exponent.
    std::snprintf(line, sizeof line, "%-20s %-12s %-10s %.10g to %.10g\n", entry.name, TypeName(entry.type),
                  NumberText(FieldValue(defaults, entry), entry.type).c_str(), entry.min, entry.max);
    text += line;
    // Appended as a string and not through line, so a long meaning is not cut at the size of that
    // buffer.
    text += std::string("    ") + entry.meaning + "\n";
  }
  return text;
}

// Gives the ranges in table order, the same order as the help text. The flag is true for the three
// whole-number types and false for floats.
std::vector<SettingRange> SettingRanges() {
  std::vector<SettingRange> ranges;
  for (const SettingEntry& entry : kEntries) ranges.push_back({entry.name, entry.type != Type::Float, entry.min, entry.max});
  return ranges;
}
