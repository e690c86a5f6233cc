// The readers of recovery: each reads a stretch of a recording again in its
// own way and returns its reading, every block tagged with its source (take,
// channel, reader) and noted with how it was read. A bad block whose length
// a trusted header announced is corrected where its checksum singles out
// the doubtful bits to flip.
//   Plain               the plain decoding's own blocks, corrected
//   Normalised          a session over the stretch with every half wave
//                       brought to one peak, so that dropouts and dips keep
//                       the detector's thresholds
//   BitByBit            the bit-synchronous reader (bit_sync_reader.h)
//   BitByBitNormalised  that reader over the level-normalised stretch
#pragma once

#include <cstdint>
#include <vector>

#include "core/ports.h"
#include "core/settings.h"
#include "core/tape.h"

// A stretch of a recording, from sample `From`, and the level-normalised
// copy of it, made the first time a reader asks for it.
class Stretch {
 public:
  Stretch(std::vector<int16_t> samples, int32_t from, Origin origin)
      : samples_(std::move(samples)), from_(from), origin_(origin) {}
  const std::vector<int16_t>& Samples() const { return samples_; }
  const std::vector<int16_t>& Normalised();
  int32_t From() const { return from_; }
  int32_t To() const { return from_ + static_cast<int32_t>(samples_.size()); }
  // The take and channel the stretch is of.
  const Origin& Of() const { return origin_; }

 private:
  std::vector<int16_t> samples_;
  int32_t from_;
  Origin origin_;
  std::vector<int16_t> normalised_;
  bool normalisedMade_ = false;
};

// One reader's blocks of a stretch.
struct Reading {
  Reader Source = Reader::Plain;
  std::vector<DataBlock> Blocks;
};

// The plain blocks of a stretch as a reading, corrected where they can be.
Reading PlainReading(const std::vector<DataBlock>& plain, const DataBlock* header);
// The stretch read by `reader` (any but Plain and Combined); `header` is the
// block before the stretch, if any.
Reading ReadAgain(Reader reader, Stretch& stretch, const DataBlock* header, const DecoderSettings& settings);
// The readers that read a stretch again, in the order they are tried.
constexpr Reader kRereaders[] = {Reader::Normalised, Reader::BitByBit, Reader::BitByBitNormalised};

// Decodes a stretch of a recording that starts at sample `from` with a session
// of its own; positions in the result are the recording's, and each block
// keeps which of its bits were doubtful.
Tape DecodeStretch(const std::vector<int16_t>& stretch, int32_t from, const DecoderSettings& settings,
                   Origin origin = {});

// The whole of `archive` decoded with a session of its own, read from it
// piece by piece so that little of it is held at once.
Tape DecodeArchive(SampleArchive& archive, const DecoderSettings& settings, Origin origin = {});

// Every half wave of the samples scaled to one peak, at most 24 dB up.
std::vector<int16_t> LevelNormalised(const std::vector<int16_t>& samples);

// Flips the doubtful bits that the checksum singles out: each of the 8 bit
// columns of the XOR must hold at most one doubtful bit, and every column
// whose XOR is 1 exactly one. True (and the bits flipped, the block
// rejudged) only then; `flipped` tells how many bits changed.
bool CorrectByChecksum(DataBlock& block, int& flipped);

// Whether the block's checksum holds, as read or once CorrectByChecksum has
// corrected it, which it tries only when `correctable` (the block's length is
// known); a correction is noted on the block ("repaired 3 bits").
bool ChecksumHoldsOrCorrected(DataBlock& block, bool correctable);
