// Standard input and mended files as libsndfile's virtual files.
#include "input/sndfile_input.h"

#include "input/audio_file.h"

#include <algorithm>
#include <cstring>

// Where HeaderBytes() gives no positive length, SF_COUNT_MAX stands for no limit on what is read
// while opening.
StreamInput::StreamInput(ByteStream& stream)
    : stream_(stream), headerEnd_(stream.HeaderBytes() > 0 ? stream.HeaderBytes() : SF_COUNT_MAX) {}

sf_count_t StreamInput::Read(void* out, sf_count_t count) {
  uint8_t* bytes = static_cast<uint8_t*>(out);
  sf_count_t done = 0;
  if (position_ < Kept()) {
    done = std::min(count, Kept() - position_);
    std::memcpy(bytes, kept_.data() + position_, static_cast<size_t>(done));
    position_ += done;
  }
  // Reach first skips to a position that Seek only noted. With 44 bytes kept, a read of 10 at
  // position 40 takes 4 from kept_ and 6 from the stream.
  if (done < count && Reach(position_)) done += Take(bytes + done, count - done);
  return done;
}

sf_count_t StreamInput::Seek(sf_count_t offset, int whence) {
  const sf_count_t target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? position_ + offset : -1;
  if (target < 0) return -1;  // the end of a stream is not known
  if (target < taken_ && target >= Kept()) return -1;  // read, and no longer kept
  // While opening, a seek past the header moves position_ alone; reads there give 0 bytes until
  // Opened() lifts the limit.
  if (target > taken_ && !(opening_ && target >= headerEnd_) && !Reach(target)) return -1;
  position_ = target;
  return position_;
}

void StreamInput::Opened() {
  opening_ = false;
  // The swap frees the memory, which clear() need not do. Bytes not yet read again stay for Read.
  if (position_ >= Kept()) std::vector<uint8_t>().swap(kept_);
}

bool StreamInput::RunsToEnd() const { return stream_.RunsToEnd(); }

sf_count_t StreamInput::Take(uint8_t* out, sf_count_t count) {
  if (opening_) count = std::max<sf_count_t>(0, std::min(count, headerEnd_ - taken_));
  if (count <= 0) return 0;
  const sf_count_t got = static_cast<sf_count_t>(stream_.Read(out, static_cast<size_t>(count)));
  // While opening, kept_ thus holds every byte taken, so Seek can go back to any of them.
  if (opening_) kept_.insert(kept_.end(), out, out + got);
  taken_ += got;
  position_ = taken_;
  return got;
}

bool StreamInput::Reach(sf_count_t target) {
  if (opening_ && target >= headerEnd_ && target > taken_) return false;
  std::vector<uint8_t> skipped;
  while (taken_ < target) {
    // Skips in pieces of at most 65536 bytes: 150000 bytes go as 65536, 65536 and 18928. A piece
    // that comes short counts as the end of the stream.
    skipped.resize(static_cast<size_t>(std::min<sf_count_t>(target - taken_, 1 << 16)));
    const sf_count_t n = static_cast<sf_count_t>(skipped.size());
    if (Take(skipped.data(), n) < n) return false;
  }
  position_ = target;
  return true;
}

sf_count_t HeadBytes::Read(void* out, sf_count_t count) {
  // Seek may have set a position past the end; the clamp then gives 0 bytes rather than a negative
  // count.
  const sf_count_t n = std::clamp<sf_count_t>(size_ - position_, 0, count);
  if (n > 0) std::memcpy(out, bytes_ + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

sf_count_t HeadBytes::Seek(sf_count_t offset, int whence) {
  const sf_count_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position_ : whole_ ? size_ : -1;
  if (from < 0 || from + offset < 0) return -1;
  position_ = from + offset;
  return position_;
}

sf_count_t PatchedFile::Read(void* out, sf_count_t count) {
  // Taken before fread moves the file on: the patches are placed by their offset in the file.
  const int64_t at = ftello(file_);
  const size_t got = std::fread(out, 1, static_cast<size_t>(count), file_);
  ApplyPatches(patches_, at, static_cast<uint8_t*>(out), got);
  return static_cast<sf_count_t>(got);
}

sf_count_t PatchedFile::Seek(sf_count_t offset, int whence) {
  return fseeko(file_, offset, whence) == 0 ? ftello(file_) : -1;
}

sf_count_t PatchedFile::Tell() { return ftello(file_); }

bool AtMost16Bits(const SF_INFO& info) {
  switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16: return true;
    default: return false;
  }
}
