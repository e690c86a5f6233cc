// CSW files: the header, then each pulse as one byte of samples, or a zero
// byte and four bytes for a pulse of 256 samples or more.
#include "output/csw_file.h"

#include <cstring>

#include "core/rom_timing.h"

namespace {

// Turns pulse lengths in T-states into run-length bytes for a sink. Add rounds the running total
// to samples and holds the latest pulse back, because a following pulse of zero samples makes the
// one after it join; Put encodes a settled pulse into the buffer, which Flush hands to the sink.
// Finish must come last: it settles the held pulse and fills in the header's count.
void PutLittle(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> Header(uint32_t count) {
  static const char kSignature[] = "Compressed Square Wave\x1a";
  std::vector<uint8_t> header(kSignature, kSignature + std::strlen(kSignature));
  header.push_back(2);  // version 2.0
  header.push_back(0);
  PutLittle(header, kCswRate, 4);
  PutLittle(header, count, 4);
  header.push_back(1);  // run-length encoding
  header.push_back(0);  // flags: the first pulse low
  header.push_back(0);  // no header extension
  const char kApplication[16] = "Morvane 2.0";
  header.insert(header.end(), kApplication, kApplication + sizeof kApplication);
  return header;
}

}  // namespace

bool CswInMemory::Append(const uint8_t* bytes, size_t size) {
  File.insert(File.end(), bytes, bytes + size);
  return true;
}

bool CswInMemory::Overwrite(size_t at, const uint8_t* bytes, size_t size) {
  if (at + size > File.size()) return false;
  std::memcpy(File.data() + at, bytes, size);
  return true;
}

CswPulses::CswPulses(CswSink& sink) : sink_(sink) {
  buffer_ = Header(0);
  buffer_.reserve(kBufferBytes);
}

void CswPulses::Put(uint64_t samples) {
  if (samples < 256) {
    buffer_.push_back(static_cast<uint8_t>(samples));
  } else {
    buffer_.push_back(0);
    // 300 samples become the bytes 0, 44, 1, 0, 0.
    PutLittle(buffer_, static_cast<uint32_t>(samples > UINT32_MAX ? UINT32_MAX : samples), 4);
  }
  ++count_;
  if (buffer_.size() + 5 > kBufferBytes) Flush();
}

void CswPulses::Flush() {
  // After a failure nothing more is appended, but the buffer is still emptied so that it cannot
  // grow.
  if (!failed_ && !buffer_.empty()) failed_ = !sink_.Append(buffer_.data(), buffer_.size());
  buffer_.clear();
}

void CswPulses::Add(uint64_t tstates) {
  tstates_ += tstates;
  const uint64_t clock = static_cast<uint64_t>(Rom::ClockHz);
  // Rounds the total, not the pulse: at 20 T-states a sample, two pulses of 2168 end at samples
  // 108 and 217, so they take 108 and 109.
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
  if (pending_ > 0) Put(pending_);
  pending_ = samples;
}

bool CswPulses::Finish() {
  if (pending_ > 0) {
    Put(pending_);
    Put(kCswClosingSamples);
  }
  // Otherwise Count() would count this pulse twice.
  pending_ = 0;
  Flush();
  const std::vector<uint8_t> header = Header(count_);
  // Needs the flush above: CswInMemory refuses to overwrite bytes it does not hold yet.
  if (!failed_) failed_ = !sink_.Overwrite(kCswCountAt, header.data() + kCswCountAt, 4);
  return !failed_;
}

size_t CswWholeRuns(const uint8_t* data, size_t size) {
  size_t at = 0;
  while (at < size) {
    const size_t run = data[at] != 0 ? 1 : 5;
    // A run cut short is left out: 10, 0, 44, 1 returns 1.
    if (at + run > size) break;
    at += run;
  }
  return at;
}
