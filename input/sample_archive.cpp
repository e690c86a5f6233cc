// Reading stretches of a recording again: by position, or from a spill file.
#include "input/sample_archive.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// The stretch [from, to) clamped to a recording of `size` samples; false when empty.
bool Clamp(int32_t size, int32_t& from, int32_t& to) {
  from = std::clamp(from, 0, size);
  to = std::clamp(to, from, size);
  return to > from;
}

// Reads up to `count` samples of `source` into `out`; how many came.
size_t ReadFully(SampleSource& source, int16_t* out, size_t count) {
  size_t done = 0;
  while (done < count) {
    const size_t got = source.Read(out + done, count - done);
    if (got == 0) break;
    done += got;
  }
  return done;
}

// An unnamed temporary file, removed when closed: in $TMPDIR (or /tmp).
FILE* TemporaryFile() {
#ifdef _WIN32
  return std::tmpfile();
#else
  const char* folder = std::getenv("TMPDIR");
  std::string path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/morvane-spill.XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) return nullptr;
  unlink(path.c_str());
  FILE* file = fdopen(fd, "w+b");
  if (file == nullptr) close(fd);
  return file;
#endif
}

}  // namespace

void RecordingArchive::SetSize(int64_t samples) { size_ = static_cast<int32_t>(std::min<int64_t>(samples, INT32_MAX)); }

std::vector<int16_t> RecordingArchive::Slice(int32_t from, int32_t to) {
  if (!Clamp(size_, from, to)) return {};
  if (recording_ == nullptr) {
    OpenFailure failure = OpenFailure::None;
    std::string error;
    ChannelChoice one = channel_;
    one.All = false;
    recording_ = OpenRecording(path_, one, failure, error);
    if (recording_ == nullptr) return {};
  }
  if (!recording_->SeekTo(from)) return {};
  std::vector<int16_t> samples(static_cast<size_t>(to - from));
  samples.resize(ReadFully(recording_->Samples(), samples.data(), samples.size()));
  return samples;
}

SpillArchive::SpillArchive() : file_(TemporaryFile()) {
  if (file_ == nullptr) error_ = errno;
}

std::string SpillArchive::Error() const { return std::strerror(error_); }

SpillArchive::~SpillArchive() {
  if (file_ != nullptr) std::fclose(file_);
}

bool SpillArchive::Append(const int16_t* samples, size_t count) {
  if (!Ok()) return false;
  const size_t room = static_cast<size_t>(INT32_MAX - size_);
  count = std::min(count, room);
  if (std::fwrite(samples, sizeof *samples, count, file_) != count) failed_ = true, error_ = errno;
  size_ += static_cast<int32_t>(count);
  return !failed_;
}

bool SpillArchive::Flush() {
  if (Ok() && std::fflush(file_) != 0) failed_ = true, error_ = errno;
  return Ok();
}

std::vector<int16_t> SpillArchive::Slice(int32_t from, int32_t to) {
  if (!Flush() || !Clamp(size_, from, to)) return {};
  std::vector<int16_t> samples(static_cast<size_t>(to - from));
  const int64_t offset = static_cast<int64_t>(from) * 2;
#ifdef _WIN32
  const bool sought = _fseeki64(file_, offset, SEEK_SET) == 0;
#else
  const bool sought = fseeko(file_, offset, SEEK_SET) == 0;
#endif
  if (!sought) return {};
  samples.resize(std::fread(samples.data(), sizeof(int16_t), samples.size(), file_));
  // Back to the end: a later Append goes on after what is there.
  std::fseek(file_, 0, SEEK_END);
  return samples;
}
