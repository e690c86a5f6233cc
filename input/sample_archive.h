// Archives of a recording's samples, for the passes that read stretches of
// it again, so that nothing of the recording is kept in memory:
//   - RecordingArchive opens the recording anew and reads each stretch by
//     position (a file that can seek: Recording::CanSeek);
//   - SpillArchive keeps what a stream delivered in an unnamed temporary
//     file (standard input, a pipe), fed by SpillingSource as it is read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/ports.h"
#include "input/recording.h"

class RecordingArchive : public SampleArchive {
 public:
  RecordingArchive(std::string path, ChannelChoice channel) : path_(std::move(path)), channel_(channel) {}
  std::vector<int16_t> Slice(int32_t from, int32_t to) override;
  int32_t Size() const override { return size_; }
  // The recording's length in samples, once the first reading has found it.
  void SetSize(int64_t samples);

 private:
  std::string path_;
  ChannelChoice channel_;
  std::unique_ptr<Recording> recording_;
  int32_t size_ = 0;
};

class SpillArchive : public SampleArchive {
 public:
  SpillArchive();
  ~SpillArchive() override;
  SpillArchive(const SpillArchive&) = delete;
  SpillArchive& operator=(const SpillArchive&) = delete;

  // False once the temporary file could not be made or written (the disk is
  // full): the stretches then read back empty, which the passes take as
  // nothing found.
  bool Append(const int16_t* samples, size_t count);
  bool Ok() const { return file_ != nullptr && !failed_; }
  // Writes out what is still buffered (a full disk shows here); Ok() after.
  bool Flush();
  // What went wrong, once not Ok().
  std::string Error() const;
  std::vector<int16_t> Slice(int32_t from, int32_t to) override;
  int32_t Size() const override { return size_; }

 private:
  FILE* file_ = nullptr;
  int32_t size_ = 0;
  bool failed_ = false;
  int error_ = 0;  // errno of the failure
};

// Passes the samples on and spills a copy of them into `archive`.
class SpillingSource : public SampleSource {
 public:
  SpillingSource(SampleSource& inner, SpillArchive& archive) : inner_(inner), archive_(archive) {}
  size_t Read(int16_t* out, size_t count) override {
    const size_t got = inner_.Read(out, count);
    archive_.Append(out, got);
    return got;
  }
  SourceStatus Status() const override { return inner_.Status(); }

 private:
  SampleSource& inner_;
  SpillArchive& archive_;
};
