// Progress: the line on standard error, the share read, the peak.
#include "app/progress.h"

#include <algorithm>
#include <cstdio>

namespace {

// Hands on the inner source's samples unchanged while it measures them, publishes the share read
// and redraws a terminal line. Measure must run before position_ advances, since it takes
// position_ as the index of the block's first sample. After EndLine no line is drawn, but
// measuring and sharing go on.
constexpr int64_t kProgressEverySamples = 48000 * 30;

}  // namespace

void ProgressSource::EndLine() {
  if (shown_) std::fputs("\n", stderr);
  shown_ = false;
  show_ = false;
}

size_t ProgressSource::Read(int16_t* out, size_t count) {
  const size_t got = inner_.Read(out, count);
  if (measure_ != nullptr) Measure(out, got);
  position_ += static_cast<int64_t>(got);
  if (share_ != nullptr && position_ - lastShared_ >= kShareEverySamples) {
    lastShared_ = position_;
    const double fraction = recording_.ReadFraction();
    // Stored in thousandths, 0.25 as 250; a negative fraction leaves the last value standing.
    if (fraction >= 0) share_->store(static_cast<int>(1000 * std::min(fraction, 1.0)));
  }
  if (show_ && position_ - lastShown_ >= kProgressEverySamples) {
    lastShown_ = position_;
    const double fraction = recording_.ReadFraction();
    if (fraction >= 0) {
      std::fprintf(stderr, "\r%s: %3.0f%%%s", name_.c_str(), fraction > 1 ? 100.0 : 100.0 * fraction,
                   stage_.empty() ? "" : (" (" + stage_ + ")").c_str());
      std::fflush(stderr);
      shown_ = true;
    }
  }
  return got;
}

void ProgressSource::Measure(const int16_t* samples, size_t count) {
  const int64_t header = recording_.HeaderSamples();
  // The largest and smallest sample, in a loop the compiler vectorises
  // in 16-bit lanes; the peak magnitude from them.
  int16_t most = 0, least = 0;
  // Header samples stay out of the peak: with header 600, position 480 and count 480, the loop
  // starts at 120.
  for (size_t i = position_ < header ? static_cast<size_t>(std::min<int64_t>(header - position_, count)) : 0;
       i < count; ++i) {
    most = std::max(most, samples[i]);
    least = std::min(least, samples[i]);
  }
  // Widened to int before negating, as 32768 does not fit in 16 bits.
  measure_->Peak = std::max({measure_->Peak, static_cast<int>(most), -static_cast<int>(least)});
  measure_->Samples = std::max(measure_->Samples, position_ + static_cast<int64_t>(count));
}

void ShowStage(const JobOptions& options, const std::string& stage) {
  if (!options.ShowProgress) return;
  std::fprintf(stderr, "%s: %s\n", RecordingName(options.Recording).c_str(), stage.c_str());
  std::fflush(stderr);
}
