// The self-check of an image: the TZX module's player as the image's pulses,
// the file itself played, a TZX or a CSW.
#include "app/image_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/rom_timing.h"
#include "output/log_lines.h"
#ifdef MORVANE_HAVE_TZX
#include "output/tzx_file.h"
#include "platform/module_loader.h"
#endif

namespace {

#ifdef MORVANE_HAVE_TZX
// The pulses of an image file, each with the stretch that plays it: for a
// TZX the stretch whose blocks play it, for a CSW (one block) the stretch
// whose pulses it is one of.
class PlayedImage : public ImagePulses {
 public:
  PlayedImage(const TzxModule& module, ImagePlayer* player, const WrittenImage& image)
      : module_(module), player_(player), firsts_(image.FirstBlocks), byPulse_(image.Csw) {}
  ~PlayedImage() override { module_.Close(player_); }
  PlayedImage(const PlayedImage&) = delete;
  PlayedImage& operator=(const PlayedImage&) = delete;

  bool Next(ImagePulse& pulse) override {
    uint64_t tstates = 0;
    int block = 0;
    if (!module_.Next(player_, tstates, block)) return false;
    pulse.Length = static_cast<double>(tstates) * Rom::SamplesPerTState;
    pulse.Stretch = StretchOf(byPulse_ ? played_ : block);
    ++played_;
    return true;
  }

 private:
  // The last stretch whose first block (or pulse) is at most `first`, -1 for
  // none. The image plays its blocks in order, so the search goes on from
  // the last pulse's stretch; a jump back starts it again.
  int StretchOf(int first) {
    if (stretch_ >= 0 && first < firsts_[stretch_]) stretch_ = -1;
    while (stretch_ + 1 < static_cast<int>(firsts_.size()) && firsts_[stretch_ + 1] <= first) ++stretch_;
    return stretch_;
  }

  const TzxModule& module_;
  ImagePlayer* player_;
  const std::vector<int>& firsts_;
  bool byPulse_;
  int played_ = 0;
  int stretch_ = -1;  // of the last pulse
};
#endif

// A length of the recording: "1.2 s", or under a second "35 ms".
std::string Seconds(int64_t samples) {
  char text[32];
  if (samples < 48000)
    std::snprintf(text, sizeof text, "%lld ms", static_cast<long long>(samples / 48));
  else
    std::snprintf(text, sizeof text, "%.1f s", samples / 48000.0);
  return text;
}

std::string Percent(const PlaybackCheck& check) {
  char text[32];
  // Rounded down, so that 100 % means all of it.
  std::snprintf(text, sizeof text, "%.1f %%", std::floor(check.PlayedShare() * 1000) / 10);
  return text;
}

std::string DifferenceLine(const PlaybackDifference& d, const std::string& kind) {
  std::string line = TimeText(d.From) + "-" + TimeText(d.To) + " ";
  if (d.InGap) return line + Seconds(d.To - d.From) + " of signal that the " + kind + " plays as silence";
  line += "does not play back: ";
  if (d.Differing > 0) {
    line += std::to_string(d.Differing) + " of " + std::to_string(d.Pulses) + " pulses differ, the first at " +
            TimeText(d.FirstAt) + ": " + std::to_string(d.TapeTStates) + " T on the tape, ";
    line += d.ImageTStates > 0 ? std::to_string(d.ImageTStates) + " T in the " + kind : "none in the " + kind;
  }
  if (d.ImageRunsOn > 0)
    line += std::string(d.Differing > 0 ? "; " : "") + "the " + kind + " plays " + Seconds(d.ImageRunsOn) +
            " of pulses on after it, where the recording is silent";
  return line;
}

}  // namespace

PlaybackCheck CheckImage(const WrittenImage& image, SampleArchive& archive, std::string& error) {
#ifdef MORVANE_HAVE_TZX
  const auto* module = LoadModuleTable<TzxModule>(kTzxModuleFile, kTzxModuleEntry, error);
  if (module == nullptr) return {};
  ImagePlayer* player = image.Csw ? module->OpenCsw(image.Path, error) : module->Open(image.File, error);
  if (player == nullptr) return {};
  PlayedImage pulses(*module, player, image);
  std::vector<SampleSpan> stretches;
  stretches.reserve(image.Stretches.size());
  for (const WrittenImage::Stretch& stretch : image.Stretches) stretches.push_back({stretch.From, stretch.To});
  PlaybackCheck check = CheckPlayback(archive, stretches, pulses);
  if (!check.Done) error = "the recording could not be read again";
  return check;
#else
  (void)image;
  (void)archive;
  error = "this build has no TZX module";
  return {};
#endif
}

std::string PlaybackText(const PlaybackCheck& check, const std::string& kind) {
  std::string text = "\n*** The " + kind + " plays back " + Percent(check) +
                     " of the recording, each pulse within " + std::to_string(std::lround(kPulseShare * 100)) +
                     " % ***\n";
  for (const PlaybackDifference& difference : check.Differences) text += DifferenceLine(difference, kind) + "\n";
  return text;
}

std::string PlayedBackSummary(const PlaybackCheck& check, const std::string& kind) {
  return "; the " + kind + " plays back " + Percent(check) + " of the recording";
}
