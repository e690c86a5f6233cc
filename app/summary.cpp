// Summary: the summary line, the earlier run's files, the stopped line.
#include "app/summary.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "output/log_lines.h"
#include "platform/run_files.h"

namespace {

// A length of audio as minutes and seconds: "0:21".
std::string LengthText(int64_t samples) {
  // Whole seconds only, the rest cut off: 95999 samples read "0:01". Minutes don't roll over into
  // hours, so an hour reads "60:00".
  const long long seconds = samples / 48000;
  char length[32];
  std::snprintf(length, sizeof length, "%lld:%02lld", seconds / 60, seconds % 60);
  return length;
}

// How many blocks were found, or why none were; `fragments` (of the blocks
// counted apart) are said after them.
std::string BlocksText(int blocks, int failed, int fragments, const SignalMeasure& signal,
                       const DecoderSettings& settings) {
  const std::string length = LengthText(signal.Samples);
  char text[256];
  // Fragments alone are enough for the counting form: two of them and no block give "0 blocks, 0
  // OK, 0 failed (2 fragments)". The order of the next tests matters: an empty recording also has
  // a peak of 0, so it must be caught before the silent case, and both before the logarithm, which
  // has no finite value at 0.
  if (blocks > 0 || fragments > 0) {
    char apart[48] = "";
    if (fragments > 0) std::snprintf(apart, sizeof apart, " (%d fragment%s)", fragments, fragments == 1 ? "" : "s");
    // The OK count is a difference, so `blocks` and `failed` must both leave out the fragments, or
    // both include them.
    std::snprintf(text, sizeof text, "%d block%s, %d OK, %d failed%s, %s of audio", blocks, blocks == 1 ? "" : "s",
                  blocks - failed, failed, apart, length.c_str());
  } else if (signal.Samples == 0) {
    std::snprintf(text, sizeof text, "no blocks found: the recording is empty");
  } else if (signal.Peak == 0) {
    std::snprintf(text, sizeof text, "no blocks found in %s of audio (silent: every sample is 0)", length.c_str());
  } else {
    const int suggested = SuggestedPilotMinAmplitude(signal.Peak);
    // Level against full scale: a peak of 32768 is 0.0 dBFS, 16384 about -6.0.
    const double peak = 20.0 * std::log10(signal.Peak / 32768.0);
    // The setting is named only if the suggested value lies below the one in force; otherwise the
    // line just gives the peak.
    if (suggested < settings.PilotMinAmplitude)
      std::snprintf(text, sizeof text,
                    "no blocks found in %s of audio (peak %.1f dBFS: a recording this quiet may need "
                    "--set PilotMinAmplitude=%d)",
                    length.c_str(), peak, suggested);
    else
      std::snprintf(text, sizeof text, "no blocks found in %s of audio (peak %.1f dBFS, no tape signal recognised)",
                    length.c_str(), peak);
  }
  return text;
}

// "; 0:21 of signal no reader decoded at 00:44" and `kept`, or nothing without such signal.
std::string SignalText(const SignalStretches& stretches, const std::string& kept) {
  if (stretches.Count == 0) return "";
  // One stretch gives " at 00:44", three give " in 3 stretches from 00:44".
  const std::string where = stretches.Count == 1 ? " at " + TimeText(stretches.First)
                                                 : " in " + std::to_string(stretches.Count) + " stretches from " +
                                                       TimeText(stretches.First);
  // Under a second LengthText would say "0:00", as if there were no signal.
  const std::string length = stretches.Samples < 48000 ? "under 0:01" : LengthText(stretches.Samples);
  return "; " + length + " of signal no reader decoded" + where + kept;
}

// "; the weakest failed block, at 01:05: 12 dB below the noise for 40 ms, about 50 bits", or nothing.
std::string WeakestText(const std::optional<WeakestLoss>& weakest) {
  if (!weakest) return "";
  return "; the weakest failed block, at " + TimeText(weakest->BlockStart) + ": " + WeakStretchText(weakest->Stretch);
}

}  // namespace

std::string SummaryLine(const std::string& recording, int blocks, int failed, const SignalMeasure& signal,
                        const std::string& folder, const DecoderSettings& settings, const std::string& played) {
  // This form has no separate count of fragments; the 0 keeps the bracket out of the text.
  return recording + ": " + BlocksText(blocks, failed, 0, signal, settings) + played + " -> " + folder;
}

std::string SummaryLine(const std::string& recording, const WrittenCounts& counts, const SignalMeasure& signal,
                        const std::string& folder, const DecoderSettings& settings, const std::string& played,
                        const std::optional<WeakestLoss>& weakest) {
  // Fragments come off both totals: 10 blocks with 2 fragments, and 3 failed with 1 of them a
  // fragment, read "8 blocks, 6 OK, 2 failed (2 fragments)".
  const std::string blocks = BlocksText(counts.Blocks - counts.Fragments, counts.Failed - counts.FailedFragments,
                                        counts.Fragments, signal, settings);
  const std::string unconfirmed =
      counts.Unconfirmed > 0 ? "; " + std::to_string(counts.Unconfirmed) + " of the OK ones unconfirmed (see the log)" : "";
  // Each optional part brings its own leading "; " or is empty, so any mix of them joins cleanly.
  // `played` is added as it stands and must bring its own separator.
  return recording + ": " + blocks + unconfirmed + WeakestText(weakest) + SignalText(counts.Raw, ", kept raw") + SignalText(counts.LeftOut, "") + played + " -> " + folder;
}

std::string RecordingName(const std::string& recording) { return recording == "-" ? "standard input" : recording; }

std::string StoppedLine(const SignalMeasure& measure) {
  // The 64-bit count is capped before it is narrowed: beyond INT32_MAX samples, about 12 h 25 min,
  // the line names that limit instead of a wrapped, negative position.
  const int32_t position = static_cast<int32_t>(std::min<int64_t>(measure.Samples, INT32_MAX));
  return "\n*** Stopped at " + TimeText(position) + ": the rest of the recording was not read ***\n";
}

std::string Listed(const std::vector<std::string>& names) {
  std::string text;
  // The limit of 3 here and in the test below must change together. Five names a to e give "a, b,
  // c and 2 more"; an empty list gives an empty text.
  for (size_t i = 0; i < names.size() && i < 3; ++i) text += (i > 0 ? ", " : "") + names[i];
  if (names.size() > 3) text += " and " + std::to_string(names.size() - 3) + " more";
  return text;
}

std::string EarlierRunText(RunFiles& files) {
  // Separate statements fix the order, Settle before the query for what is left; as operands of
  // one expression they could run either way round.
  const std::vector<std::string> kept = files.Settle();
  const std::vector<std::string> left = files.EarlierFilesLeft();
  std::string text;
  if (!kept.empty())
    text += "; an earlier run's file" + std::string(kept.size() == 1 ? " replaced by other bytes is" : "s replaced by other bytes are") +
            " kept as " + Listed(kept);
  if (!left.empty())
    text += "; " + std::to_string(left.size()) + " other file" + (left.size() == 1 ? "" : "s") +
            " of an earlier run left in the folder: " + Listed(left);
  return text;
}
