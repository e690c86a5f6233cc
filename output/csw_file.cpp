// CSW files: the header, then each pulse as one byte of samples, or a zero
// byte and four bytes for a pulse of 256 samples or more.
#include "output/csw_file.h"

#include <cstring>

#include "core/rom_timing.h"

namespace {

void PutLittle(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

void CswPulses::Put(std::vector<uint8_t>& runs, uint64_t samples) {
  if (samples < 256) {
    runs.push_back(static_cast<uint8_t>(samples));
    return;
  }
  runs.push_back(0);
  PutLittle(runs, static_cast<uint32_t>(samples > UINT32_MAX ? UINT32_MAX : samples), 4);
}

void CswPulses::Add(uint64_t tstates) {
  tstates_ += tstates;
  const uint64_t clock = static_cast<uint64_t>(Rom::ClockHz);
  const uint64_t until = (tstates_ * kCswRate + clock / 2) / clock;
  const uint64_t samples = until - samples_;
  samples_ = until;
  if (samples == 0) {
    // Two changes of level in one sample are none: the pulses either side join.
    joins_ = !joins_;
    return;
  }
  if (joins_ && pending_ > 0) {
    pending_ += samples;
    joins_ = false;
    return;
  }
  joins_ = false;
  if (pending_ > 0) {
    Put(runs_, pending_);
    ++count_;
  }
  pending_ = samples;
}

std::vector<uint8_t> CswPulses::File() const {
  static const char kSignature[] = "Compressed Square Wave\x1a";
  std::vector<uint8_t> file(kSignature, kSignature + std::strlen(kSignature));
  file.push_back(2);  // version 2.0
  file.push_back(0);
  PutLittle(file, kCswRate, 4);
  PutLittle(file, Count(), 4);
  file.push_back(1);  // run-length encoding
  file.push_back(0);  // flags: the first pulse low
  file.push_back(0);  // no header extension
  const char kApplication[16] = "Morvane 2.0";
  file.insert(file.end(), kApplication, kApplication + sizeof kApplication);
  file.insert(file.end(), runs_.begin(), runs_.end());
  if (pending_ > 0) Put(file, pending_);
  return file;
}
