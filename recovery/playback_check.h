// The self-check of a tape image: the pulses an image (a TZX or CSW file)
// plays, set against the pulses the recording holds, stretch by stretch.
// Each stretch is one tape item the image plays (a block, raw signal): its
// span [From, To) of the recording against the image's pulses of that item,
// the two aligned at the item's first pulse. Between the stretches the image
// is silent (a block's pause): signal the recording holds there is signal the
// image does not play back, and pulses the image plays on past a stretch's
// end into that silence are too.
//
// A pulse plays back when the image's pulse lasts as long as the recording's
// within kPulseShare of its length (at least kPulseFloor samples). The image
// may play a block's leading tone (its pilot) longer or shorter than the
// recording holds it: a loader counts a pilot's cycles up to a minimum, not
// exactly, and a block read after its pilot began starts in the middle of it.
//
// The recording's pulses are heard one at a time and the image's are drawn
// as they are needed, so that neither is held whole.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ports.h"
#include "recovery/splice.h"

// A pulse as the image plays it: its length in samples of the recording, and
// the stretch (an index into the stretches checked) whose item plays it;
// -1 for none. A pulse longer than kLongestImagePulse is a silence.
struct ImagePulse {
  double Length = 0;
  int Stretch = -1;
};

// The image's pulses, in the order it plays them.
class ImagePulses {
 public:
  virtual ~ImagePulses() = default;
  // The next pulse; false at the image's end.
  virtual bool Next(ImagePulse& pulse) = 0;
};

// Where the image does not play the recording back.
struct PlaybackDifference {
  int32_t From = 0, To = 0;  // the stretch of the recording
  bool InGap = false;        // signal between the image's stretches, which the image plays as silence
  // In a stretch: the recording's pulses, and those the image does not play back.
  int Pulses = 0, Differing = 0;
  // The first of them: where it starts, its length, and the length of the
  // image's pulse there (0: the image plays none), in T-states.
  int32_t FirstAt = 0;
  int32_t TapeTStates = 0, ImageTStates = 0;
  // Samples of pulses the image plays after the stretch, where the recording is silent.
  int32_t ImageRunsOn = 0;
  int64_t Unplayed = 0;  // samples of the recording the image does not play back here
};

struct PlaybackCheck {
  bool Done = false;     // false: the recording could not be read again
  int64_t Samples = 0;   // compared: the whole recording
  int64_t Unplayed = 0;  // of them, those the image does not play back
  std::vector<PlaybackDifference> Differences;  // in order

  // The share of the recording the image plays back, 0 to 1.
  double PlayedShare() const { return Samples > 0 ? 1.0 - static_cast<double>(Unplayed) / Samples : 1.0; }
};

// The tolerance of a pulse. A loader tells its pulse lengths apart at a
// threshold between them; the closest two lengths the reader of other timings
// takes for two symbols are 1.3 times apart, the threshold between them 15 %
// above the shorter (and 11.5 % below the longer): a pulse within 15 % of the
// image's is read as the image's. The floor is the recording's resolution: a
// square wave's edge lands on either side of a sample.
constexpr double kPulseShare = 0.15;
constexpr double kPulseFloor = 1.0;          // samples
constexpr double kLongestImagePulse = 96.0;  // samples (7000 T-states), as the pulse follower hears a silence

// The image's pulses against those of the recording in `archive`; `stretches`
// are the spans of the items the image plays, in order, without overlap.
PlaybackCheck CheckPlayback(SampleArchive& archive, const std::vector<SampleSpan>& stretches, ImagePulses& image);
