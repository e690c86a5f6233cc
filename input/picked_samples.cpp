// Rounding to 16 bits, in vector lanes (built with -fno-trapping-math,
// which changes no value).
#include "input/picked_samples.h"

namespace {

// A sample as signed 16-bit, rounded to the nearest (ties to even, as
// lrint rounds) and clipped; NaN in a float file is silence. Adding and
// taking away 1.5 * 2^23 rounds a float of magnitude below 2^22 to a whole
// number in the default rounding mode, in a loop the compiler can vectorise.
int16_t Rounded16(float sample) {
  constexpr float kRoundingOffset = 12582912.0f;
  float v = sample * 32768.0f;
  v = v == v ? v : 0.0f;
  v = v < -32768.0f ? -32768.0f : v;
  v = v > 32767.0f ? 32767.0f : v;
  return static_cast<int16_t>(static_cast<int32_t>((v + kRoundingOffset) - kRoundingOffset));
}

}  // namespace

void AppendRounded(const float* samples, size_t count, std::vector<int16_t>& out) {
  const size_t at = out.size();
  out.resize(at + count);
  int16_t* rounded = out.data() + at;
  for (size_t i = 0; i < count; ++i) rounded[i] = Rounded16(samples[i]);
}

std::vector<int16_t>& Picked::Rounded() {
  if (!shortsHeld_) {
    shorts_.clear();
    AppendRounded(floats_.data(), floats_.size(), shorts_);
  }
  return shorts_;
}

std::vector<float>& Picked::AsFloats() {
  if (shortsHeld_) {
    floats_.resize(shorts_.size());
    for (size_t i = 0; i < shorts_.size(); ++i) floats_[i] = static_cast<float>(shorts_[i]) * kShortScale;
  }
  return floats_;
}
