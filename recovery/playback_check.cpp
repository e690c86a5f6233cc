// The self-check of a tape image: a walk over the recording's pulses, each
// set against the image's pulse at the same time of the same stretch.
#include "recovery/playback_check.h"

#include <algorithm>
#include <cmath>

#include "core/rom_timing.h"
#include "recovery/turbo_reader.h"

namespace {

// Signal between the stretches: pulses at least this share of the tape's
// level (the peak of the pulses the image plays back), at least
// kSignalPulses of them with no silence longer than kSignalGap between. The
// rest is the noise of a pause, or a click, which the image's silence plays
// back as well as anything.
constexpr double kSignalShare = 0.25;
constexpr int kSignalPulses = 16;
constexpr double kSignalGap = 2400;  // samples

bool SameLength(double recorded, double image) {
  return std::fabs(recorded - image) <= std::max(kPulseShare * image, kPulseFloor);
}

// The mean peak of the pulses in the first second of the first stretch, so
// that the signal before it is told from noise too; 0 without a stretch.
double TapeLevel(SampleArchive& archive, const std::vector<SampleSpan>& stretches) {
  if (stretches.empty()) return 0;
  const SampleSpan& first = stretches.front();
  double sum = 0;
  int count = 0;
  FollowPulses(archive, first.From, std::min(first.To, first.From + 48000), [&](const HeardPulse& p) {
    sum += p.Peak;
    ++count;
  });
  return count > 0 ? sum / count : 0;
}

class Comparer {
 public:
  // `level`: the peak of the tape's pulses, as far as it is known (0: not).
  Comparer(const std::vector<SampleSpan>& stretches, ImagePulses& image, PlaybackCheck& check, double level)
      : stretches_(stretches), image_(image), check_(check), level_(level), levelPulses_(level > 0 ? 64 : 0) {}

  void Hear(const HeardPulse& pulse) {
    // A level held as long as a pause is a silence, as the image's is.
    if (pulse.Length > kLongestImagePulse) return;
    while (stretch_ < stretches_.size() && pulse.Start >= stretches_[stretch_].To) {
      if (InTail(pulse)) return;
      EndStretch();
    }
    if (stretch_ < stretches_.size() && pulse.Start >= stretches_[stretch_].From)
      InStretch(pulse);
    else
      InGap(pulse);
  }

  void Finish() {
    while (stretch_ < stretches_.size()) EndStretch();
    CloseGapSignal();
  }

 private:
  // Where a stretch is in its leading tone: before it (fewer than
  // kTonePulses pulses of one length played back), in it, or past it.
  enum class Tone { Before, Leading, Past };
  static constexpr int kTonePulses = 16;
  static constexpr size_t kMostHeld = 64;

  // An image pulse in hand, with where it starts in the image's time.
  struct Drawn {
    ImagePulse Pulse;
    double Start = 0;
    bool Valid = false;
  };

  // The image's next pulse of signal (its silences passed over), kept in hand
  // until it is used up.
  Drawn& ImageNow() {
    while (!now_.Valid && !imageEnded_) {
      ImagePulse next;
      if (!image_.Next(next)) {
        imageEnded_ = true;
        break;
      }
      const double start = clock_;
      clock_ += next.Length;
      if (next.Length > kLongestImagePulse || next.Stretch < 0) continue;
      // Member by member: a whole Drawn built and copied in is read back
      // across the flag just stored, which stalls at every pulse.
      now_.Pulse = next;
      now_.Start = start;
      now_.Valid = true;
    }
    return now_;
  }
  void UseImagePulse() { now_.Valid = false; }
  bool ImageHasPulseHere() { return ImageNow().Valid && now_.Pulse.Stretch == static_cast<int>(stretch_); }

  void InStretch(const HeardPulse& r) {
    CloseGapSignal();
    // Image pulses of the stretches before, which the recording did not reach.
    while (ImageNow().Valid && now_.Pulse.Stretch < static_cast<int>(stretch_)) UseImagePulse();
    ++here_.Pulses;
    level_ += (r.Peak - level_) / std::min(++levelPulses_, 64);
    if (!aligned_ && ImageHasPulseHere()) {
      // The stretch and the image's item start together.
      offset_ = r.Start - now_.Start;
      aligned_ = true;
    }
    if (tone_ == Tone::Leading)
      InLeadingTone(r);
    else
      Walk(r);
  }

  // The recording's pulse against the image's at the same time.
  void Walk(const HeardPulse& r) {
    while (ImageHasPulseHere()) {
      if (SameLength(r.Length, now_.Pulse.Length)) {
        NoteMatch(now_.Pulse.Length);
        offset_ = r.Start - now_.Start;
        UseImagePulse();
        return;
      }
      // The one that ends first is passed over.
      if (r.Start + r.Length <= now_.Start + offset_ + now_.Pulse.Length) break;
      UseImagePulse();
    }
    Differs(r, ImageHasPulseHere() ? now_.Pulse.Length : 0);
  }

  void NoteMatch(double imageLength) {
    if (tone_ != Tone::Before) return;
    if (toneRun_ == 0 || !SameLength(imageLength, toneLength_)) {
      if (toneRun_ > 0) tone_ = Tone::Past;  // the stretch starts with no tone
      toneLength_ = imageLength;
    }
    if (++toneRun_ == kTonePulses) tone_ = Tone::Leading;
  }

  // In the leading tone the two need not hold as many pulses of it: the
  // recording's tone goes on while its pulses are the tone's, and the
  // image's is passed over at the recording's first other pulse. The two
  // are aligned again at the recording's first pulse as long as the image's
  // first after its tone, or at the first of kMostHeld other pulses in a
  // row; fewer are noise or a dropout in the tone.
  void InLeadingTone(const HeardPulse& r) {
    if (SameLength(r.Length, toneLength_)) {
      for (const HeardPulse& noise : held_) Differs(noise, toneLength_);
      held_.clear();
      if (ImageHasPulseHere() && SameLength(now_.Pulse.Length, toneLength_)) UseImagePulse();
      return;
    }
    while (ImageHasPulseHere() && SameLength(now_.Pulse.Length, toneLength_)) UseImagePulse();
    if (ImageHasPulseHere() && SameLength(r.Length, now_.Pulse.Length)) {
      held_.push_back(r);
      LeaveTone();
      return;
    }
    held_.push_back(r);
    if (held_.size() >= kMostHeld) LeaveTone();
  }
  void LeaveTone() {
    tone_ = Tone::Past;
    while (ImageHasPulseHere() && SameLength(now_.Pulse.Length, toneLength_)) UseImagePulse();
    std::vector<HeardPulse> held;
    held.swap(held_);
    if (!held.empty() && ImageHasPulseHere()) offset_ = held.front().Start - now_.Start;
    for (const HeardPulse& r : held) Walk(r);
  }

  void Differs(const HeardPulse& r, double imageLength) {
    if (here_.Differing++ == 0) {
      here_.FirstAt = static_cast<int32_t>(r.Start);
      here_.TapeTStates = Rom::TStatesOf(r.Length);
      here_.ImageTStates = Rom::TStatesOf(imageLength);
    }
    here_.Unplayed += static_cast<int64_t>(std::lround(r.Length));
  }

  // A pulse just after the stretch that is the last the image plays of it:
  // where a reader put a block's end is not where its signal ends to the sample.
  bool InTail(const HeardPulse& r) {
    const bool beforeNext = stretch_ + 1 == stretches_.size() || r.Start < stretches_[stretch_ + 1].From;
    if (!beforeNext || !ImageHasPulseHere() || !SameLength(r.Length, now_.Pulse.Length)) return false;
    ++here_.Pulses;
    UseImagePulse();
    return true;
  }

  // The stretch ends: what the image plays on after it falls in the silence
  // before the next stretch (as much of it as that silence lasts).
  void EndStretch() {
    CloseGapSignal();
    if (!held_.empty()) LeaveTone();
    const SampleSpan& span = stretches_[stretch_];
    const int32_t silenceEnd = stretch_ + 1 < stretches_.size() ? stretches_[stretch_ + 1].From : check_.Samples;
    double runsOn = 0;
    while (ImageHasPulseHere()) {
      runsOn += now_.Pulse.Length;
      UseImagePulse();
    }
    here_.ImageRunsOn = static_cast<int32_t>(std::min<double>(std::lround(runsOn), std::max(0, silenceEnd - span.To)));
    here_.Unplayed += here_.ImageRunsOn;
    if (here_.Unplayed > 0) {
      here_.From = span.From;
      here_.To = span.To;
      Keep(here_);
    }
    here_ = {};
    aligned_ = false;
    tone_ = Tone::Before;
    toneRun_ = 0;
    toneLength_ = 0;
    ++stretch_;
  }

  void InGap(const HeardPulse& r) {
    if (level_ > 0 && r.Peak < kSignalShare * level_) return;
    // The lead-in of the next stretch's tone, which a reader placed after
    // the tone began: the image plays it as that tone.
    if (ImageHasPulseHere() && SameLength(r.Length, now_.Pulse.Length)) return;
    if (gap_.Pulses > 0 && r.Start - gapEnd_ > kSignalGap) CloseGapSignal();
    if (gap_.Pulses++ == 0) gap_.From = static_cast<int32_t>(r.Start);
    gapEnd_ = r.Start + r.Length;
    gap_.To = static_cast<int32_t>(std::ceil(gapEnd_));
  }
  void CloseGapSignal() {
    if (gap_.Pulses >= kSignalPulses) {
      gap_.InGap = true;
      gap_.Unplayed = gap_.To - gap_.From;
      Keep(gap_);
    }
    gap_ = {};
  }

  void Keep(const PlaybackDifference& difference) {
    check_.Unplayed += difference.Unplayed;
    check_.Differences.push_back(difference);
  }

  const std::vector<SampleSpan>& stretches_;
  ImagePulses& image_;
  PlaybackCheck& check_;
  size_t stretch_ = 0;
  Drawn now_;
  bool imageEnded_ = false;
  double clock_ = 0;   // the image's time, in samples
  double offset_ = 0;  // the recording's time less the image's, in the stretch
  bool aligned_ = false;
  Tone tone_ = Tone::Before;
  int toneRun_ = 0;
  double toneLength_ = 0;
  std::vector<HeardPulse> held_;  // in the leading tone: the pulses since its last
  PlaybackDifference here_;  // of the stretch in hand
  PlaybackDifference gap_;   // signal between stretches, in hand
  double gapEnd_ = 0;
  double level_;  // the peak of the stretches' pulses, followed
  int levelPulses_;
};

}  // namespace

PlaybackCheck CheckPlayback(SampleArchive& archive, const std::vector<SampleSpan>& stretches, ImagePulses& image) {
  PlaybackCheck check;
  check.Samples = archive.Size();
  Comparer comparer(stretches, image, check, TapeLevel(archive, stretches));
  check.Done = FollowPulses(archive, 0, archive.Size(), [&comparer](const HeardPulse& p) { comparer.Hear(p); });
  comparer.Finish();
  return check;
}
