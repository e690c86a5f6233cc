// Setting tables: parsing, range checks and the help lines.
#include "core/setting_table.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Accepts text only if all of it is one number: "12x" fails, and so does "1.5" for a whole-number
// type, since parsing stops at the point. `value` may be overwritten even when the result is
// false.
bool ParseNumber(const std::string& text, SettingType type, double& value) {
  if (text.empty()) return false;
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  if (type == SettingType::Float) {
    value = std::strtod(begin, &end);
    // strtod also reads "nan" and "inf"; a NaN would pass the caller's range check, because both
    // of its comparisons would be false.
    if (!std::isfinite(value)) return false;
  } else {
    long long whole = std::strtoll(begin, &end, 10);
    value = static_cast<double>(whole);
  }
  // errno, cleared above, catches numbers too large for the parse itself; the narrower field types
  // are left to the caller's range check.
  return errno == 0 && end != begin && *end == '\0';
}

const char* TypeName(SettingType type) {
  switch (type) {
    case SettingType::Float: return "float";
    case SettingType::Int: return "int";
    case SettingType::Byte: return "byte";
    case SettingType::SignedByte: return "signed byte";
  }
  return "";
}

// The value of `entry`'s field in `settings`.
double FieldValue(const void* settings, const SettingEntry& entry) {
  // `offset` counts bytes from the start of the settings struct, and `type` must match the field's
  // real type, since the cast relies on it.
  const char* field = static_cast<const char*>(settings) + entry.offset;
  switch (entry.type) {
    case SettingType::Float: return *reinterpret_cast<const float*>(field);
    case SettingType::Int: return *reinterpret_cast<const int32_t*>(field);
    case SettingType::Byte: return *reinterpret_cast<const uint8_t*>(field);
    case SettingType::SignedByte: return *reinterpret_cast<const int8_t*>(field);
  }
  return 0.0;
}

// A value as --set accepts it back: a float by its shortest plain decimal
// that rounds to the same single-precision value.
std::string NumberText(double value, SettingType type) {
  char text[64];
  if (type != SettingType::Float) {
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
  }
  // Tries more digits until the text reads back as the same float. 100 gives "1e+02" at one and
  // two digits, refused for its exponent, then "100" at three.
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtof(text, nullptr) == static_cast<float>(value) && std::strchr(text, 'e') == nullptr) return text;
  }
  // Reached when every precision needed an exponent, as for very small values; nine digits still
  // identify any float.
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

}  // namespace

// Linear search by exact, case-sensitive name; the first match wins, and the result points into
// the caller's table.
const SettingEntry* FindSetting(const SettingEntry* begin, const SettingEntry* end, const std::string& name) {
  for (const SettingEntry* entry = begin; entry != end; ++entry)
    if (name == entry->name) return entry;
  return nullptr;
}

// The field is written only after name, text and range have passed, so a failure leaves `settings`
// unchanged and sets `error`; success leaves `error` alone.
bool SetTableSetting(const SettingEntry* begin, const SettingEntry* end, void* settings, const std::string& name,
                     const std::string& value, std::string& error) {
  const SettingEntry* found = FindSetting(begin, end, name);
  if (found == nullptr) {
    error = "Unknown setting: " + name + " (--help-settings lists them)";
    return false;
  }
  const SettingEntry& entry = *found;
  double number = 0.0;
  if (!ParseNumber(value, entry.type, number)) {
    error = "Bad value for " + name + ": \"" + value + "\" is not " +
            (entry.type == SettingType::Float ? "a number" : "a whole number");
    return false;
  }
  // Both bounds are inclusive and compared as doubles before narrowing: 300 cast to a byte first
  // would become 44.
  if (number < entry.min || number > entry.max) {
    error = "Value for " + name + " out of range: " + value + " (accepted: " + NumberText(entry.min, entry.type) +
            " to " + NumberText(entry.max, entry.type) + ")";
    return false;
  }
  char* field = static_cast<char*>(settings) + entry.offset;
  switch (entry.type) {
    case SettingType::Float: *reinterpret_cast<float*>(field) = static_cast<float>(number); break;
    case SettingType::Int: *reinterpret_cast<int32_t*>(field) = static_cast<int32_t>(number); break;
    case SettingType::Byte: *reinterpret_cast<uint8_t*>(field) = static_cast<uint8_t>(number); break;
    case SettingType::SignedByte: *reinterpret_cast<int8_t*>(field) = static_cast<int8_t>(number); break;
  }
  return true;
}

std::string SettingLines(const SettingEntry* begin, const SettingEntry* end, const void* defaults) {
  std::string text;
  char line[256];
  for (const SettingEntry* entry = begin; entry != end; ++entry) {
    // The temporary string from NumberText lives until the end of this statement, so its c_str()
    // stays valid for the call.
    std::snprintf(line, sizeof line, "%-20s %-12s %-10s %.10g to %.10g\n", entry->name, TypeName(entry->type),
                  NumberText(FieldValue(defaults, *entry), entry->type).c_str(), entry->min, entry->max);
    text += line;
    // Appended outside `line`, so the meaning's length is not bound by that buffer.
    text += std::string("    ") + entry->meaning + "\n";
  }
  return text;
}

// Adds to `ranges` without clearing it, so several tables can be gathered in one list; the second
// member is true for whole-number settings.
void AppendSettingRanges(const SettingEntry* begin, const SettingEntry* end, std::vector<SettingRange>& ranges) {
  for (const SettingEntry* entry = begin; entry != end; ++entry)
    ranges.push_back({entry->name, entry->type != SettingType::Float, entry->min, entry->max});
}
