// FLAC decoding by libFLAC (see flac_decoder.h).
#include "input/flac_decoder.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

FLAC__StreamDecoder* Of(void* decoder) { return static_cast<FLAC__StreamDecoder*>(decoder); }

// The damage libFLAC reports, as a reader would say it.
const char* DamageText(FLAC__StreamDecoderErrorStatus status) {
  switch (status) {
    case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC: return "the FLAC stream lost its sync";
    case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER: return "a FLAC frame has a bad header";
    case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH: return "a FLAC frame fails its CRC check";
    case FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM: return "the FLAC stream can't be parsed";
    default: return "the FLAC stream is damaged";
  }
}

// 64-bit positions in a file.
bool SeekFile(FILE* file, int64_t at, int whence = SEEK_SET) {
#ifdef _WIN32
  return _fseeki64(file, at, whence) == 0;
#else
  return fseeko(file, at, whence) == 0;
#endif
}

int64_t TellFile(FILE* file) {
#ifdef _WIN32
  return _ftelli64(file);
#else
  return ftello(file);
#endif
}

// The length of `file`, which is left at its start; -1 when it can't be told.
int64_t LengthOf(FILE* file) {
  const int64_t length = SeekFile(file, 0, SEEK_END) ? TellFile(file) : -1;
  return SeekFile(file, 0) ? length : -1;
}

}  // namespace

struct FlacDecoder::Callbacks {
  // The file's own callbacks rather than libFLAC's: a seek that succeeds
  // clears the end-of-file indicator here. The Windows C runtime's fsetpos,
  // under fseeko64 and _fseeki64 alike, leaves it set, and libFLAC, asking
  // feof, then fails every seek made after the file was read to its end.
  static FLAC__StreamDecoderReadStatus Read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                            void* self) {
    FILE* file = static_cast<FlacDecoder*>(self)->file_;
    if (*bytes == 0) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    *bytes = std::fread(buffer, 1, *bytes, file);
    if (std::ferror(file)) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
  }

  static FLAC__StreamDecoderSeekStatus Seek(const FLAC__StreamDecoder*, FLAC__uint64 at, void* self) {
    FILE* file = static_cast<FlacDecoder*>(self)->file_;
    if (at > static_cast<FLAC__uint64>(INT64_MAX) || !SeekFile(file, static_cast<int64_t>(at)))
      return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    std::clearerr(file);
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
  }

  static FLAC__StreamDecoderTellStatus Tell(const FLAC__StreamDecoder*, FLAC__uint64* at, void* self) {
    const int64_t position = TellFile(static_cast<FlacDecoder*>(self)->file_);
    if (position < 0) return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
    *at = static_cast<FLAC__uint64>(position);
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
  }

  static FLAC__StreamDecoderLengthStatus Length(const FLAC__StreamDecoder*, FLAC__uint64* length, void* self) {
    *length = static_cast<FLAC__uint64>(static_cast<FlacDecoder*>(self)->length_);
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
  }

  static FLAC__bool Eof(const FLAC__StreamDecoder*, void* self) {
    return std::feof(static_cast<FlacDecoder*>(self)->file_) != 0;
  }

  // A decoded frame, shifted up to 16 bits and interleaved; silence is owed
  // for the frames damage took out before it, so that positions stay right.
  // A frame that changes the stream's layout ends the decoding. One that
  // failed its CRC check (libFLAC gives it as silence) is passed over, as is
  // one that would go back or past the stream's announced end: the next good
  // frame's number says how much was lost.
  static FLAC__StreamDecoderWriteStatus Write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                              const FLAC__int32* const buffer[], void* self) {
    auto& d = *static_cast<FlacDecoder*>(self);
    const int channels = static_cast<int>(frame->header.channels);
    const int bits = static_cast<int>(frame->header.bits_per_sample);
    if (d.stopped_ || channels != d.channels_ || bits > 16) {
      if (!d.stopped_) d.Damaged("a FLAC frame changes the stream's channels or sample size");
      d.stopped_ = true;
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const int64_t count = frame->header.blocksize;
    const int64_t first = FirstFrameOf(frame->header);
    const bool failedCrc = d.failedCrc_;
    d.failedCrc_ = false;
    if (failedCrc || first < d.decoded_ || (d.totalFrames_ > 0 && first + count > d.totalFrames_))
      return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    if (first > d.decoded_) d.Lose(first - d.decoded_);
    // libFLAC may give more than one frame in one step (its silence for a gap, then the frame after it).
    const size_t at = d.pending_.size();
    d.pending_.resize(at + static_cast<size_t>(count) * static_cast<size_t>(channels));
    int16_t* out = d.pending_.data() + at;
    const int shift = 16 - bits;
    for (int c = 0; c < channels; ++c) {
      const FLAC__int32* samples = buffer[c];
      for (size_t i = 0; i < static_cast<size_t>(count); ++i)
        out[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
            static_cast<int16_t>(static_cast<uint32_t>(samples[i]) << shift);
    }
    // libFLAC (1.4 on) fills a gap it finds with frames of silence itself.
    if (d.inGap_ && std::all_of(d.pending_.begin() + static_cast<std::ptrdiff_t>(at), d.pending_.end(),
                                [](int16_t s) { return s == 0; }))
      d.damage_.back().Lost += count;
    else
      d.inGap_ = false;
    d.decoded_ = first + count;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }

  // The stream's first frame in `header` (libFLAC numbers frames of a fixed
  // block size by frame).
  static int64_t FirstFrameOf(const FLAC__FrameHeader& header) {
    if (header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER)
      return static_cast<int64_t>(std::min<FLAC__uint64>(header.number.sample_number, INT64_MAX / 2));
    return static_cast<int64_t>(header.number.frame_number) * static_cast<int64_t>(header.blocksize);
  }

  static void Metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* self) {
    auto& d = *static_cast<FlacDecoder*>(self);
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    d.channels_ = static_cast<int>(metadata->data.stream_info.channels);
    d.bits_ = static_cast<int>(metadata->data.stream_info.bits_per_sample);
    d.totalFrames_ = static_cast<int64_t>(std::min<FLAC__uint64>(metadata->data.stream_info.total_samples, INT64_MAX / 2));
  }

  // libFLAC goes on from the next frame it finds.
  static void Error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* self) {
    auto& d = *static_cast<FlacDecoder*>(self);
    d.Damaged(DamageText(status));
    d.inGap_ = true;
    if (status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH) d.failedCrc_ = true;
  }
};

void FlacDecoder::Damaged(const std::string& what) {
  // Damage libFLAC reports again before it finds a good frame is the same gap.
  if (damage_.empty() || damage_.back().At != decoded_ || damage_.back().Lost > 0)
    damage_.push_back({decoded_, 0, what});
}

void FlacDecoder::Lose(int64_t frames) {
  if (damage_.empty() || damage_.back().At != decoded_) damage_.push_back({decoded_, 0, "the FLAC stream skips frames"});
  damage_.back().Lost += frames;
  owed_ += frames;
  decoded_ += frames;
}

std::string FlacDecoder::Error() const {
  constexpr size_t kMostNamed = 5;
  std::string text;
  for (size_t i = 0; i < damage_.size() && i < kMostNamed; ++i) {
    if (!text.empty()) text += "; ";
    text += damage_[i].What + " at frame " + std::to_string(damage_[i].At);
    if (damage_[i].Lost > 0) text += ": " + std::to_string(damage_[i].Lost) + " frames lost, read as silence";
  }
  if (damage_.size() > kMostNamed) text += "; and " + std::to_string(damage_.size() - kMostNamed) + " more places";
  return text;
}

std::unique_ptr<FlacDecoder> FlacDecoder::Open(const std::string& path) {
  FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
  if (decoder == nullptr) return nullptr;
  std::unique_ptr<FlacDecoder> flac(new FlacDecoder());
  flac->decoder_ = decoder;
  flac->file_ = std::fopen(path.c_str(), "rb");
  if (flac->file_ == nullptr || (flac->length_ = LengthOf(flac->file_)) < 0) return nullptr;
  if (FLAC__stream_decoder_init_stream(decoder, Callbacks::Read, Callbacks::Seek, Callbacks::Tell, Callbacks::Length,
                                       Callbacks::Eof, Callbacks::Write, Callbacks::Metadata, Callbacks::Error,
                                       flac.get()) != FLAC__STREAM_DECODER_INIT_STATUS_OK ||
      !FLAC__stream_decoder_process_until_end_of_metadata(decoder) || !flac->damage_.empty())
    return nullptr;
  if (flac->channels_ < 1 || flac->bits_ < 4 || flac->bits_ > 16) return nullptr;
  return flac;
}

FlacDecoder::~FlacDecoder() {
  if (decoder_ != nullptr) {
    FLAC__stream_decoder_finish(Of(decoder_));
    FLAC__stream_decoder_delete(Of(decoder_));
  }
  if (file_ != nullptr) std::fclose(file_);
}

int64_t FlacDecoder::ReadFrames(int16_t* out, int64_t frames) {
  const size_t channels = static_cast<size_t>(channels_);
  int64_t done = 0;
  while (done < frames) {
    if (owed_ > 0) {
      const int64_t n = std::min(owed_, frames - done);
      std::fill_n(out + static_cast<size_t>(done) * channels, static_cast<size_t>(n) * channels, int16_t{0});
      owed_ -= n;
      done += n;
    } else if (pendingStart_ < pending_.size()) {
      const size_t n = std::min(static_cast<size_t>(frames - done), (pending_.size() - pendingStart_) / channels);
      std::copy_n(pending_.data() + pendingStart_, n * channels, out + static_cast<size_t>(done) * channels);
      pendingStart_ += n * channels;
      done += static_cast<int64_t>(n);
    } else if (ended_) {
      break;
    } else {
      DecodeFrame();
    }
  }
  return done;
}

void FlacDecoder::DecodeFrame() {
  pending_.clear();
  pendingStart_ = 0;
  const bool read = FLAC__stream_decoder_process_single(Of(decoder_));
  if (FLAC__stream_decoder_get_state(Of(decoder_)) == FLAC__STREAM_DECODER_END_OF_STREAM) {
    ended_ = true;
  } else if (!read || stopped_) {
    if (!stopped_) Damaged("libFLAC can't read it");
    stopped_ = ended_ = true;
  }
}

bool FlacDecoder::Seek(int64_t frame) {
  if (stopped_ || frame < 0) return false;
  pending_.clear();
  pendingStart_ = 0;
  owed_ = 0;
  ended_ = inGap_ = failedCrc_ = false;
  decoded_ = frame;  // libFLAC gives the frame sought from `frame` on
  // Damage met on the way (a frame sought among those lost) fails the seek;
  // what the reading met before stays as it was.
  const size_t known = damage_.size();
  if (FLAC__stream_decoder_seek_absolute(Of(decoder_), static_cast<FLAC__uint64>(frame)) && damage_.size() == known)
    return true;
  damage_.resize(known);
  // Where a failed seek left the stream is not known: nothing more is read
  // until the next seek.
  FLAC__stream_decoder_flush(Of(decoder_));
  ended_ = true;
  return false;
}
