// Decoder settings: defaults, setting by name, and the errors for unknown
// names, malformed values and values outside the ranges that keep the
// decoder's divisions and ring look-backs defined.
#include "core/settings.h"
#include "display/canvas_layout.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Every field as text, for comparing whole settings tables (padding aside).
std::string FieldsText(const DecoderSettings& s, const CanvasLayout& l) {
  std::ostringstream out;
  // Nine significant digits are enough to tell any two different floats apart; at the stream's
  // usual six, a small change in a field could print the same text and go unnoticed.
  out.precision(9);
  // The unary plus turns byte-sized fields into int, so they print as numbers and not as raw
  // characters. The list is kept by hand: a field left out here can change without Unchanged()
  // seeing it.
  out << " SearchRunRatio=" << +s.SearchRunRatio << " OneRunMax=" << +s.OneRunMax;
  out << " DataZeroRunMax=" << +s.DataZeroRunMax << " DataMidZeroRatio=" << +s.DataMidZeroRatio;
  out << " DataMidOneRatio=" << +s.DataMidOneRatio << " AmplitudeDropRatio=" << +s.AmplitudeDropRatio;
  out << " PilotLockCount=" << +s.PilotLockCount << " PilotIntervalMin=" << +s.PilotIntervalMin;
  out << " PilotIntervalMax=" << +s.PilotIntervalMax << " PilotMinAmplitude=" << +s.PilotMinAmplitude;
  out << " PilotMinCycles=" << +s.PilotMinCycles << " PilotToOneRatio=" << +s.PilotToOneRatio;
  out << " NominalZeroCycle=" << +s.NominalZeroCycle << " SpeedRatioMin=" << +s.SpeedRatioMin;
  out << " SpeedRatioMax=" << +s.SpeedRatioMax << " SyncOffsetRatio=" << +s.SyncOffsetRatio;
  out << " HalfCycleFactor=" << +s.HalfCycleFactor << " PeriodAverageSpan=" << +s.PeriodAverageSpan;
  out << " HoldDataPeriod=" << +s.HoldDataPeriod << " PilotEndEnabled=" << +s.PilotEndEnabled;
  out << " PilotEndCount=" << +s.PilotEndCount << " PilotEndWindowMin=" << +s.PilotEndWindowMin;
  out << " PilotEndWindowMax=" << +s.PilotEndWindowMax << " PauseLogThreshold=" << +s.PauseLogThreshold;
  out << " OverLenTolerance=" << +s.OverLenTolerance << " TapNamingMode=" << +s.TapNamingMode;
  out << " SweepBandBottom=" << +l.SweepBandBottom << " SweepBandTop=" << +l.SweepBandTop;
  out << " SignalBandBase=" << +l.SignalBandBase << " SignalBandHeight=" << +l.SignalBandHeight;
  out << " ScoreBandBase=" << +l.ScoreBandBase << " BarBandBase=" << +l.BarBandBase;
  out << " BarBandHeight=" << +l.BarBandHeight << " ChartBase=" << +l.ChartBase;
  out << " ChartHeight=" << +l.ChartHeight << " PreviewLeft=" << +l.PreviewLeft;
  out << " PreviewTop=" << +l.PreviewTop;
  return out.str();
}

// googletest builds a new fixture for each test, so both tables start at their defaults. Within a
// test they keep what was set, and a loop that sets accepted values has to reset them itself.
class SettingsTest : public ::testing::Test {
 protected:
  // Compares with the defaults, not with the state before the last call, so it means "nothing was
  // written" only if both tables held their defaults beforehand.
  bool Unchanged() const { return FieldsText(settings_, layout_) == FieldsText(defaults_, CanvasLayout{}); }
  // As --set does: a layout setting, or else a decoder setting.
  bool Set(const std::string& name, const std::string& value, std::string& error) {
    // A name that is no layout setting goes to the decoder's setter, so the message for an unknown
    // name comes from there.
    return IsCanvasLayoutSetting(name) ? SetCanvasLayoutByName(layout_, name, value, error)
                                       : SetSettingByName(settings_, name, value, error);
  }
  DecoderSettings settings_;
  CanvasLayout layout_;
  const DecoderSettings defaults_{};
};

// The comparisons are exact, so the float literals need their f suffix: the double 0.2 is not
// equal to the float nearest to 0.2.
TEST_F(SettingsTest, Defaults) {
  const DecoderSettings& d = defaults_;
  EXPECT_EQ(d.SearchRunRatio, 0.2f);
  EXPECT_EQ(d.OneRunMax, 2.0f);
  EXPECT_EQ(d.DataZeroRunMax, 0.7f);
  EXPECT_EQ(d.DataMidZeroRatio, 0.65f);
  EXPECT_EQ(d.DataMidOneRatio, 0.75f);
  EXPECT_EQ(d.AmplitudeDropRatio, 5.0f);
  EXPECT_EQ(d.PilotLockCount, 10);
  EXPECT_EQ(d.PilotIntervalMin, 0.9f);
  EXPECT_EQ(d.PilotIntervalMax, 1.1f);
  EXPECT_EQ(d.PilotMinAmplitude, 200.0f);
  EXPECT_EQ(d.PilotMinCycles, 50);
  EXPECT_EQ(d.PilotToOneRatio, 1.268f);
  EXPECT_EQ(d.NominalZeroCycle, 23.4528f);
  EXPECT_EQ(d.SpeedRatioMin, 0.6f);
  EXPECT_EQ(d.SpeedRatioMax, 1.8f);
  EXPECT_EQ(d.SyncOffsetRatio, 0.41f);
  EXPECT_EQ(d.HalfCycleFactor, 0.5f);
  EXPECT_EQ(d.PeriodAverageSpan, 15);
  EXPECT_EQ(d.HoldDataPeriod, 1);
  EXPECT_EQ(d.PilotEndEnabled, 1);
  EXPECT_EQ(d.PilotEndCount, 10);
  EXPECT_EQ(d.PilotEndWindowMin, 0.95f);
  EXPECT_EQ(d.PilotEndWindowMax, 1.05f);
  // Counted in samples: 4 s at 48000 samples a second make 192000.
  EXPECT_EQ(d.PauseLogThreshold, 192000);
  EXPECT_EQ(d.OverLenTolerance, 20.0f);
  EXPECT_EQ(d.TapNamingMode, 1);
  const CanvasLayout l{};
  EXPECT_EQ(l.SweepBandBottom, 305);
  EXPECT_EQ(l.SweepBandTop, 680);
  EXPECT_EQ(l.SignalBandBase, 515);
  EXPECT_EQ(l.SignalBandHeight, 162);
  EXPECT_EQ(l.ScoreBandBase, 400);
  EXPECT_EQ(l.BarBandBase, 320);
  EXPECT_EQ(l.BarBandHeight, 50);
  EXPECT_EQ(l.ChartBase, 220);
  EXPECT_EQ(l.ChartHeight, 80);
  EXPECT_EQ(l.PreviewLeft, 130);
  EXPECT_EQ(l.PreviewTop, 192);
}

// The names are written out by hand, so a setting added to or dropped from either table fails here
// until this list follows.
TEST_F(SettingsTest, NamesListsEverySettingOnce) {
  const std::set<std::string> expected = {
      "SearchRunRatio",     "OneRunMax",         "DataZeroRunMax",    "DataMidZeroRatio",  "DataMidOneRatio",
      "AmplitudeDropRatio", "PilotLockCount",    "PilotIntervalMin",  "PilotIntervalMax",  "PilotMinAmplitude",
      "PilotMinCycles",     "PilotToOneRatio",   "NominalZeroCycle",  "SpeedRatioMin",     "SpeedRatioMax",
      "SyncOffsetRatio",    "HalfCycleFactor",   "PeriodAverageSpan", "HoldDataPeriod",    "PilotEndEnabled",
      "PilotEndCount",      "PilotEndWindowMin", "PilotEndWindowMax", "PauseLogThreshold", "OverLenTolerance",
      "TapNamingMode",      "SweepBandBottom",   "SweepBandTop",      "SignalBandBase",    "SignalBandHeight",
      "ScoreBandBase",      "BarBandBase",       "BarBandHeight",     "ChartBase",         "ChartHeight",
      "PreviewLeft",        "PreviewTop"};
  // A multiset keeps duplicates. Comparing as sets finds missing and surplus names; comparing the
  // sizes then finds a name listed twice, within one table or across both, as 38 entries against
  // 37 names.
  std::multiset<std::string> listed;
  for (const SettingRange& range : SettingRanges()) listed.insert(range.name);
  for (const SettingRange& range : CanvasLayoutRanges()) listed.insert(range.name);
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected);
  EXPECT_EQ(listed.size(), expected.size());
}

TEST_F(SettingsTest, SetsEachTypeAtItsOwnWidth) {
  std::string error;
  // Compared with 0.3f, so the text has to end up as the float nearest to 0.3.
  ASSERT_TRUE(Set("SearchRunRatio", "0.3", error)) << error;
  EXPECT_EQ(settings_.SearchRunRatio, 0.3f);
  ASSERT_TRUE(Set("NominalZeroCycle", "2.5e1", error)) << error;
  EXPECT_EQ(settings_.NominalZeroCycle, 25.0f);
  // The largest 32-bit value has no exact float: the nearest is 2147483648, so a whole number read
  // by way of a float would fail here.
  ASSERT_TRUE(Set("PauseLogThreshold", "2147483647", error)) << error;
  EXPECT_EQ(settings_.PauseLogThreshold, 2147483647);
  // The lowest value of a signed byte; taken as unsigned it would come back as 128.
  ASSERT_TRUE(Set("TapNamingMode", "-128", error)) << error;
  EXPECT_EQ(settings_.TapNamingMode, -128);
  ASSERT_TRUE(Set("HoldDataPeriod", "0", error)) << error;
  EXPECT_EQ(settings_.HoldDataPeriod, 0);
  // Only the named field changes.
  DecoderSettings expected{};
  // The same values assigned directly to a fresh table. Comparing all fields shows a write that
  // also reached a neighbouring field, which the single checks above would miss.
  expected.SearchRunRatio = 0.3f;
  expected.NominalZeroCycle = 25.0f;
  expected.PauseLogThreshold = 2147483647;
  expected.TapNamingMode = -128;
  expected.HoldDataPeriod = 0;
  EXPECT_EQ(FieldsText(settings_, layout_), FieldsText(expected, CanvasLayout{}));
}

// Messages are compared in full. Names are case-sensitive, the whole text has to be a number (a
// trailing space or letter is refused), and text that is no finite number is refused as malformed,
// not as out of range. NaN needs this, since it compares false with both limits.
TEST_F(SettingsTest, RejectsUnknownNamesAndBadValuesLeavingSettingsUnchanged) {
  struct Case {
    const char* name;
    const char* value;
    const char* error;
  } cases[] = {
      {"NoSuchSetting", "1", "Unknown setting: NoSuchSetting (--help-settings lists them)"},
      {"tapnamingmode", "1", "Unknown setting: tapnamingmode (--help-settings lists them)"},
      {"", "1", "Unknown setting:  (--help-settings lists them)"},
      {"TapNamingMode", "", "Bad value for TapNamingMode: \"\" is not a whole number"},
      {"TapNamingMode", "three", "Bad value for TapNamingMode: \"three\" is not a whole number"},
      {"TapNamingMode", "2.5", "Bad value for TapNamingMode: \"2.5\" is not a whole number"},
      {"PilotLockCount", "10x", "Bad value for PilotLockCount: \"10x\" is not a whole number"},
      {"PilotLockCount", "99999999999999999999",
       "Bad value for PilotLockCount: \"99999999999999999999\" is not a whole number"},
      {"SearchRunRatio", "0.2 ", "Bad value for SearchRunRatio: \"0.2 \" is not a number"},
      {"SearchRunRatio", "nan", "Bad value for SearchRunRatio: \"nan\" is not a number"},
      {"SearchRunRatio", "inf", "Bad value for SearchRunRatio: \"inf\" is not a number"},
      {"SearchRunRatio", "1e999", "Bad value for SearchRunRatio: \"1e999\" is not a number"},
  };
  for (const Case& c : cases) {
    // Empty for each case, so that a message left from the case before cannot pass for this one.
    std::string error;
    EXPECT_FALSE(Set(c.name, c.value, error)) << c.name << "=" << c.value;
    EXPECT_EQ(error, c.error);
    // No reset is needed between cases, because each of them has to be refused and so leaves the
    // defaults in place.
    EXPECT_TRUE(Unchanged()) << c.name << "=" << c.value;
  }
}

// The range limits, and above all those that keep divisions and ring
// look-backs defined: the last value accepted and the first one refused.
TEST_F(SettingsTest, RangeLimits) {
  // Values one past a byte's limits would wrap into the range if narrowed before the check: 256 to
  // 0 for PilotEndEnabled, 128 to -128 and -129 to 127 for TapNamingMode. Likewise 2147483648 has
  // to be read wider than 32 bits to be reported as out of range.
  struct Case {
    const char* name;
    const char* value;
    bool accepted;
  } cases[] = {
      {"PilotLockCount", "0", false},        {"PilotLockCount", "1", true},
      {"PilotLockCount", "255", true},       {"PilotLockCount", "256", false},
      {"PeriodAverageSpan", "0", false},     {"PeriodAverageSpan", "1", true},
      {"PeriodAverageSpan", "255", true},    {"PeriodAverageSpan", "256", false},
      {"PeriodAverageSpan", "-1", false},    {"PilotToOneRatio", "0", false},
      {"PilotToOneRatio", "-1.268", false},  {"PilotToOneRatio", "0.01", true},
      {"AmplitudeDropRatio", "0", false},    {"AmplitudeDropRatio", "-5", false},
      {"AmplitudeDropRatio", "0.001", true}, {"HalfCycleFactor", "0", false},
      {"HalfCycleFactor", "0.01", true},     {"NominalZeroCycle", "0", false},
      {"BarBandHeight", "0", false},         {"BarBandHeight", "1", true},
      {"TapNamingMode", "127", true},        {"TapNamingMode", "128", false},
      {"TapNamingMode", "-129", false},      {"HoldDataPeriod", "1", true},
      {"HoldDataPeriod", "2", false},        {"HoldDataPeriod", "-1", false},
      {"PilotEndEnabled", "256", false},     {"PauseLogThreshold", "0", true},
      {"PauseLogThreshold", "-1", false},    {"PauseLogThreshold", "2147483648", false},
  };
  // Two messages are checked to the end, one for a float and one for a whole number, since the
  // loop below compares only the part before the limits.
  std::string range;
  EXPECT_FALSE(Set("HalfCycleFactor", "0", range));
  EXPECT_EQ(range, "Value for HalfCycleFactor out of range: 0 (accepted: 0.01 to 100)");
  EXPECT_FALSE(Set("TapNamingMode", "128", range));
  EXPECT_EQ(range, "Value for TapNamingMode out of range: 128 (accepted: -128 to 127)");
  for (const Case& c : cases) {
    // An accepted case leaves its value behind, which would make Unchanged() fail for the next
    // refused one.
    settings_ = DecoderSettings{};
    layout_ = CanvasLayout{};
    std::string error;
    EXPECT_EQ(Set(c.name, c.value, error), c.accepted) << c.name << "=" << c.value;
    if (c.accepted) continue;
    // rfind with position 0 can match only at the start, so this is a test for a prefix.
    EXPECT_EQ(error.rfind(std::string("Value for ") + c.name + " out of range: " + c.value + " (accepted: ", 0), 0u)
        << error;
    EXPECT_TRUE(Unchanged()) << c.name << "=" << c.value;
  }
}

}  // namespace

// --help-settings: one entry per setting of the table, whose default is the
// field's default exactly (set back by name it changes nothing), whose range
// is the table's and whose meaning follows on its own line.
TEST_F(SettingsTest, HelpGivesEverySettingsDefaultTypeRangeAndMeaning) {
  // The groups are name, type, default, lowest and highest value.
  const std::regex entryLine(R"(^(\w+) +(float|int|byte|signed byte) +(\S+) +(\S+) to (\S+)$)");
  std::map<std::string, std::smatch> entries;
  std::map<std::string, std::string> meanings;
  std::stringstream text(SettingsHelpText() + CanvasLayoutHelpText());
  // A std::smatch points into the string it matched and copies nothing. All lines are therefore
  // read before the first match and kept to the end of the test: growing this vector later, or
  // matching a temporary string, would leave the entries dangling.
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::smatch match;
    // Skips lines that are no entry, the meanings among them.
    if (!std::regex_match(lines[i], match, entryLine)) continue;
    EXPECT_EQ(entries.count(match[1]), 0u) << "listed twice: " << match[1];
    entries[match[1]] = match;
    // Stops the test if an entry is the last line, before the read of the line after it.
    ASSERT_LT(i + 1, lines.size());
    meanings[match[1]] = lines[i + 1];
  }
  std::vector<SettingRange> table = SettingRanges();
  for (const SettingRange& range : CanvasLayoutRanges()) table.push_back(range);
  // With equal counts and each setting of the table found below, the help can have no entry for a
  // name outside the table.
  EXPECT_EQ(entries.size(), table.size());
  for (const SettingRange& setting : table) {
    SCOPED_TRACE(setting.name);
    ASSERT_EQ(entries.count(setting.name), 1u) << "not listed";
    const std::smatch& entry = entries[setting.name];
    // The three whole-number types, int, byte and signed byte, share the one flag.
    EXPECT_EQ(entry[2] != "float", setting.whole);
    std::string error;
    settings_ = DecoderSettings{};
    layout_ = CanvasLayout{};
    // The default is set back from its printed text, so a rounded one is caught: 23.45 for 23.4528
    // would change the field.
    ASSERT_TRUE(Set(setting.name, entry[3], error)) << error;
    EXPECT_TRUE(Unchanged()) << "default shown as " << entry[3];
    EXPECT_EQ(std::stod(entry[4]), setting.min);
    EXPECT_EQ(std::stod(entry[5]), setting.max);
    // Both limits belong to the range, so they have to be accepted just as printed. This comes
    // after Unchanged() because it overwrites the setting.
    EXPECT_TRUE(Set(setting.name, entry[4], error)) << error;
    EXPECT_TRUE(Set(setting.name, entry[5], error)) << error;
    const std::string& meaning = meanings[setting.name];
    // Four spaces of indent and at least 17 more characters. An entry without a meaning is caught
    // by the indent, as the next entry's line begins with its name.
    EXPECT_TRUE(meaning.rfind("    ", 0) == 0 && meaning.size() > 20) << "meaning: '" << meaning << "'";
  }
}
