// Summary: the summary line, the earlier run's files, the stopped line.
#include "app/summary.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "output/log_lines.h"
#include "platform/run_files.h"

std::string SummaryLine(const std::string& recording, int blocks, int failed, const SignalMeasure& signal,
                        const std::string& folder, const DecoderSettings& settings) {
  const long long seconds = signal.Samples / 48000;
  char length[32];
  std::snprintf(length, sizeof length, "%lld:%02lld", seconds / 60, seconds % 60);
  char text[256];
  if (blocks > 0) {
    std::snprintf(text, sizeof text, "%d block%s, %d OK, %d failed, %s of audio", blocks, blocks == 1 ? "" : "s",
                  blocks - failed, failed, length);
  } else if (signal.Samples == 0) {
    std::snprintf(text, sizeof text, "no blocks found: the recording is empty");
  } else if (signal.Peak == 0) {
    std::snprintf(text, sizeof text, "no blocks found in %s of audio (silent: every sample is 0)", length);
  } else {
    const int suggested = SuggestedPilotMinAmplitude(signal.Peak);
    const double peak = 20.0 * std::log10(signal.Peak / 32768.0);
    if (suggested < settings.PilotMinAmplitude)
      std::snprintf(text, sizeof text,
                    "no blocks found in %s of audio (peak %.1f dBFS: a recording this quiet may need "
                    "--set PilotMinAmplitude=%d)",
                    length, peak, suggested);
    else
      std::snprintf(text, sizeof text, "no blocks found in %s of audio (peak %.1f dBFS, no tape signal recognised)",
                    length, peak);
  }
  return recording + ": " + text + " -> " + folder;
}

std::string RecordingName(const std::string& recording) { return recording == "-" ? "standard input" : recording; }

std::string StoppedLine(const SignalMeasure& measure) {
  const int32_t position = static_cast<int32_t>(std::min<int64_t>(measure.Samples, INT32_MAX));
  return "\n*** Stopped at " + TimeText(position) + ": the rest of the recording was not read ***\n";
}

std::string Listed(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size() && i < 3; ++i) text += (i > 0 ? ", " : "") + names[i];
  if (names.size() > 3) text += " and " + std::to_string(names.size() - 3) + " more";
  return text;
}

std::string EarlierRunText(RunFiles& files) {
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
