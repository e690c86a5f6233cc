// Raw sample source: chunked reads, the byte limit, and whole-chunk conversion.
#include "input/raw_source.h"

#include <cstring>

RawSampleSource::RawSampleSource(FILE* file, int64_t byteLimit) : file_(file), byteLimit_(byteLimit) {}

void RawSampleSource::Prepend(const uint8_t* bytes, size_t count) {
  if (count > kChunkBytes - fill_) count = kChunkBytes - fill_;
  std::memcpy(chunk_ + fill_, bytes, count);
  fill_ += count;
  // They came from the file's start, so they count towards the byte limit.
  bytesRead_ += static_cast<int64_t>(count);
}

bool RawSampleSource::RestartAt(int64_t offset) {
  if (file_ == nullptr || offset < 0 || offset > byteLimit_) return false;
  if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return false;
  // A seek leaves the stream's error flag set, and Fill would take it for a new failure.
  std::clearerr(file_);
  pos_ = fill_ = 0;
  // Counted from the file's start, so the limit stays at the same byte.
  bytesRead_ = offset;
  readFailed_ = stoppedAtLimit_ = false;
  return true;
}

bool RawSampleSource::Fill() {
  // Called from Read, this is at most one byte: the low half of a sample, moved to the front so
  // that its high half lands right behind it.
  const size_t kept = fill_ - pos_;
  std::memmove(chunk_, chunk_ + pos_, kept);
  pos_ = 0;
  fill_ = kept;
  if (file_ == nullptr) return false;
  int64_t room = static_cast<int64_t>(kChunkBytes - kept);
  if (room > byteLimit_ - bytesRead_) room = byteLimit_ - bytesRead_;
  if (room <= 0) {
    // At the limit: does the recording go on beyond it?
    if (!stoppedAtLimit_ && std::fgetc(file_) != EOF) stoppedAtLimit_ = true;
    return false;
  }
  const size_t got = std::fread(chunk_ + kept, 1, static_cast<size_t>(room), file_);
  // An error after some bytes is passed over here, so that those bytes are still used.
  if (got == 0 && std::ferror(file_)) readFailed_ = true;
  fill_ += got;
  bytesRead_ += static_cast<int64_t>(got);
  return got > 0;
}

size_t RawSampleSource::Read(int16_t* out, size_t count) {
  size_t done = 0;
  while (done < count) {
    // A single byte from Fill makes no pair: pairs is then 0 and the loop fills again.
    if (fill_ - pos_ < 2 && !Fill()) break;
    size_t pairs = (fill_ - pos_) / 2;
    if (pairs > count - done) pairs = count - done;
    const unsigned char* bytes = chunk_ + pos_;
    // Low byte first: 0x34 0x12 gives 0x1234, 0xFF 0xFF gives -1.
    for (size_t k = 0; k < pairs; ++k)
      out[done + k] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8)));
    done += pairs;
    pos_ += 2 * pairs;
  }
  return done;
}

SourceStatus RawSampleSource::Status() const {
  if (readFailed_) return SourceStatus::ReadFailed;
  if (stoppedAtLimit_) return SourceStatus::StoppedAtLimit;
  return SourceStatus::Ok;
}
