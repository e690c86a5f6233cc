// One block of one channel (or the mean of all) as the file holds it, and
// its rounding to signed 16 bits. A block holds either 16-bit samples or
// floats of full scale 1 (Picked::Hold says which), never both at once;
// rounding is to the nearest, ties to even, clipped, NaN as silence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Appends `samples` to `out`, rounded to 16 bits.
void AppendRounded(const float* samples, size_t count, std::vector<int16_t>& out);

// One block of one channel (or the mean of all), as the file holds it:
// 16-bit samples for files of 16 bits or fewer, else floats.
class Picked {
 public:
  std::vector<float>& Floats() { return floats_; }
  std::vector<int16_t>& Shorts() { return shorts_; }
  void Hold(bool shorts) { shortsHeld_ = shorts; }
  size_t Count() const { return shortsHeld_ ? shorts_.size() : floats_.size(); }

  // The samples rounded to 16 bits.
  std::vector<int16_t>& Rounded();
  // The samples as floats of full scale 1.
  std::vector<float>& AsFloats();

  static constexpr float kShortScale = 1.0f / 32768.0f;

 private:
  std::vector<float> floats_;
  std::vector<int16_t> shorts_;
  bool shortsHeld_ = false;
};
