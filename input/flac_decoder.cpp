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

  // A decoded frame, shifted up to 16 bits and interleaved; after damage,
  // nothing more (libFLAC would go on with silence or the next frame).
  static FLAC__StreamDecoderWriteStatus Write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                              const FLAC__int32* const buffer[], void* self) {
    auto& d = *static_cast<FlacDecoder*>(self);
    const int channels = static_cast<int>(frame->header.channels);
    const int bits = static_cast<int>(frame->header.bits_per_sample);
    if (d.damaged_ || channels != d.channels_ || bits > 16) {
      if (!d.damaged_) {
        d.damaged_ = true;
        d.error_ = "a FLAC frame changes the stream's channels or sample size";
      }
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const size_t count = frame->header.blocksize;
    const size_t at = d.pending_.size();
    d.pending_.resize(at + count * static_cast<size_t>(channels));
    int16_t* out = d.pending_.data() + at;
    const int shift = 16 - bits;
    for (int c = 0; c < channels; ++c) {
      const FLAC__int32* samples = buffer[c];
      for (size_t i = 0; i < count; ++i)
        out[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
            static_cast<int16_t>(static_cast<uint32_t>(samples[i]) << shift);
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }

  static void Metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* self) {
    auto& d = *static_cast<FlacDecoder*>(self);
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    d.channels_ = static_cast<int>(metadata->data.stream_info.channels);
    d.bits_ = static_cast<int>(metadata->data.stream_info.bits_per_sample);
  }

  static void Error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* self) {
    auto& d = *static_cast<FlacDecoder*>(self);
    if (d.damaged_) return;
    d.damaged_ = true;
    d.error_ = DamageText(status);
  }
};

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
      !FLAC__stream_decoder_process_until_end_of_metadata(decoder) || flac->damaged_)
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
  const size_t wanted = static_cast<size_t>(frames) * static_cast<size_t>(channels_);
  while (pending_.size() - pendingStart_ < wanted && !ended_) {
    // What was read goes, before the next frame comes after what is left.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pendingStart_));
    pendingStart_ = 0;
    if (!FLAC__stream_decoder_process_single(Of(decoder_)) && !damaged_) {
      damaged_ = true;
      error_ = "libFLAC can't read it";
    }
    if (damaged_ || FLAC__stream_decoder_get_state(Of(decoder_)) == FLAC__STREAM_DECODER_END_OF_STREAM)
      ended_ = true;
  }
  const size_t given = std::min(wanted, pending_.size() - pendingStart_) / static_cast<size_t>(channels_) *
                       static_cast<size_t>(channels_);
  std::memcpy(out, pending_.data() + pendingStart_, given * sizeof(int16_t));
  pendingStart_ += given;
  return static_cast<int64_t>(given / static_cast<size_t>(channels_));
}

bool FlacDecoder::Seek(int64_t frame) {
  if (damaged_ || frame < 0) return false;
  pending_.clear();
  pendingStart_ = 0;
  ended_ = false;
  if (FLAC__stream_decoder_seek_absolute(Of(decoder_), static_cast<FLAC__uint64>(frame))) return !damaged_;
  // Where a failed seek left the stream is not known: nothing more is read.
  ended_ = true;
  return false;
}
