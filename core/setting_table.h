// Setting tables: the named numeric fields of a settings struct, each with
// its type, accepted range and meaning, set by name from text (--set) and
// listed for --help-settings.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

enum class SettingType { Float, Int, Byte, SignedByte };

struct SettingEntry {
  const char* name;
  SettingType type;
  size_t offset;  // of the field in its struct
  double min;     // inclusive range of accepted values
  double max;
  const char* meaning;  // for --help-settings
};

#define FLOAT_SETTING(S, n, lo, hi, meaning) {#n, SettingType::Float, offsetof(S, n), lo, hi, meaning}
#define INT_SETTING(S, n, lo, hi, meaning) {#n, SettingType::Int, offsetof(S, n), lo, hi, meaning}
#define BYTE_SETTING(S, n, lo, hi, meaning) {#n, SettingType::Byte, offsetof(S, n), lo, hi, meaning}

// A setting's name and the range of values it accepts.
struct SettingRange {
  const char* name;
  bool whole;  // a whole number (else any number)
  double min, max;
};

// The table's entry named `name`, or none.
const SettingEntry* FindSetting(const SettingEntry* begin, const SettingEntry* end, const std::string& name);

// Sets the field `name` of `settings`, a struct of the table, from its text
// value, range-checked; false with a message in `error` for an unknown name
// or a bad value.
bool SetTableSetting(const SettingEntry* begin, const SettingEntry* end, void* settings, const std::string& name,
                     const std::string& value, std::string& error);

// The --help-settings lines of the entries, with the defaults in `defaults`.
std::string SettingLines(const SettingEntry* begin, const SettingEntry* end, const void* defaults);

void AppendSettingRanges(const SettingEntry* begin, const SettingEntry* end, std::vector<SettingRange>& ranges);
