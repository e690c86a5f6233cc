// The readers of recovery, and checksum-guided correction.
#include "recovery/readers.h"

#include <algorithm>
#include <cmath>

#include "core/session.h"
#include "recovery/bit_sync_reader.h"
#include "recovery/trust.h"

namespace {

// What the log says of a block a reader read again.
const char* NoteOf(Reader reader) {
  switch (reader) {
    case Reader::Normalised: return "read again level-normalised";
    case Reader::BitByBit: return "read again bit by bit";
    case Reader::BitByBitNormalised: return "read again bit by bit, level-normalised";
    default: return "";
  }
}

// Checksum-guided correction of each bad block that a trusted header before
// it announced (Correctable): a header or a headerless block is never corrected.
void CorrectBadBlocks(Reading& reading, const DataBlock* header) {
  for (size_t i = 0; i < reading.Blocks.size(); ++i) {
    DataBlock& block = reading.Blocks[i];
    const DataBlock* before = i == 0 ? header : &reading.Blocks[i - 1];
    ChecksumHoldsOrCorrected(block, Correctable(before, block));
  }
}

// The bit-synchronous reader's blocks; its least confident bits count as doubtful.
std::vector<DataBlock> BitByBitBlocks(const std::vector<int16_t>& samples, int32_t from, const DataBlock* header) {
  const int32_t expected = FollowsTrustedHeader(header) ? AnnouncedLength(*header) : 0;
  const int speed = header != nullptr ? header->Info.SpeedFromPercent : 0;
  std::vector<DataBlock> blocks;
  for (BitSyncBlock& found : ReadBitSynchronous(samples, from, expected, speed)) {
    found.Block.Doubtful = DoubtfulByConfidence(found.Confidence);
    found.Block.ExpectedBitErrors = ExpectedBitErrors(found.Confidence);
    blocks.push_back(std::move(found.Block));
  }
  return blocks;
}

}  // namespace

const std::vector<int16_t>& Stretch::Normalised() {
  if (!normalisedMade_) normalised_ = LevelNormalised(samples_);
  normalisedMade_ = true;
  return normalised_;
}

Reading PlainReading(const std::vector<DataBlock>& plain, const DataBlock* header) {
  Reading reading{Reader::Plain, plain};
  CorrectBadBlocks(reading, header);
  return reading;
}

Reading ReadAgain(Reader reader, Stretch& stretch, const DataBlock* header, const DecoderSettings& settings) {
  Reading reading{reader, {}};
  switch (reader) {
    case Reader::Normalised:
      reading.Blocks = BlocksOf(DecodeStretch(stretch.Normalised(), stretch.From(), settings));
      break;
    case Reader::BitByBit: reading.Blocks = BitByBitBlocks(stretch.Samples(), stretch.From(), header); break;
    case Reader::BitByBitNormalised: reading.Blocks = BitByBitBlocks(stretch.Normalised(), stretch.From(), header); break;
    default: break;
  }
  for (DataBlock& block : reading.Blocks) {
    block.Source = stretch.Of();
    block.Source.Reading = reader;
    block.Note(NoteOf(reader));
  }
  CorrectBadBlocks(reading, header);
  return reading;
}

Tape DecodeStretch(const std::vector<int16_t>& stretch, int32_t from, const DecoderSettings& settings, Origin origin) {
  MemorySampleSource source(stretch.data(), stretch.size());
  TapeRecorder recorder(origin, from);
  Session session(settings, source, recorder);
  session.Run();
  return recorder.Recorded();
}

namespace {

// An archive's samples handed out in order, a second of them read at a time.
class ArchiveSource : public SampleSource {
 public:
  explicit ArchiveSource(SampleArchive& archive) : archive_(archive) {}
  size_t Read(int16_t* out, size_t count) override {
    size_t given = 0;
    while (given < count) {
      if (next_ == piece_.size()) {
        piece_ = archive_.Slice(at_, at_ + kPiece);
        at_ += static_cast<int32_t>(piece_.size());
        next_ = 0;
        if (piece_.empty()) break;
      }
      const size_t n = std::min(count - given, piece_.size() - next_);
      std::copy_n(piece_.data() + next_, n, out + given);
      next_ += n;
      given += n;
    }
    return given;
  }

 private:
  static constexpr int32_t kPiece = 48000;
  SampleArchive& archive_;
  std::vector<int16_t> piece_;
  size_t next_ = 0;
  int32_t at_ = 0;
};

}  // namespace

Tape DecodeArchive(SampleArchive& archive, const DecoderSettings& settings, Origin origin) {
  ArchiveSource source(archive);
  TapeRecorder recorder(origin);
  Session session(settings, source, recorder);
  session.Run();
  return recorder.Recorded();
}

std::vector<int16_t> LevelNormalised(const std::vector<int16_t>& samples) {
  // Each half wave (from one zero crossing to the next) is scaled so that
  // its peak is the same: a dip or a dropout keeps every pulse's shape, cut
  // at no other place. Gain is held to 24 dB above the tape's level (the
  // peak that 10 % of the half waves exceed), so that silence stays quiet.
  const size_t n = samples.size();
  std::vector<std::pair<size_t, int>> waves;  // start and peak of each half wave
  for (size_t i = 0; i < n; ++i) {
    const bool starts = i == 0 || (samples[i] >= 0) != (samples[i - 1] >= 0);
    if (starts) waves.push_back({i, 0});
    waves.back().second = std::max(waves.back().second, std::abs(static_cast<int>(samples[i])));
  }
  if (waves.empty()) return {};
  std::vector<int> peaks;
  for (const auto& wave : waves) peaks.push_back(wave.second);
  const size_t rank = peaks.size() * 9 / 10;
  std::nth_element(peaks.begin(), peaks.begin() + static_cast<long>(rank), peaks.end());
  const float floor = std::max(peaks[rank] / 16.0f, 1.0f);
  std::vector<int16_t> out(n);
  for (size_t w = 0; w < waves.size(); ++w) {
    const size_t end = w + 1 < waves.size() ? waves[w + 1].first : n;
    const float gain = 16000.0f / std::max(static_cast<float>(waves[w].second), floor);
    for (size_t i = waves[w].first; i < end; ++i)
      out[i] = static_cast<int16_t>(std::clamp(samples[i] * gain, -32767.0f, 32767.0f));
  }
  return out;
}

bool ChecksumHoldsOrCorrected(DataBlock& block, bool correctable) {
  if (block.ChecksumOk()) return true;
  int flipped = 0;
  if (!correctable || !CorrectByChecksum(block, flipped)) return false;
  block.Note("repaired " + Counted(flipped, "bit"));
  // The confidences spoke for the bits as read, not as flipped.
  block.ExpectedBitErrors = -1;
  return true;
}

bool CorrectByChecksum(DataBlock& block, int& flipped) {
  const std::vector<size_t> bits = BitsSingledOut(block);
  flipped = static_cast<int>(bits.size());
  if (bits.empty()) return false;
  for (size_t bit : bits) block.Bytes[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
  block.Rejudge();
  return block.ChecksumOk();
}
