// The tape in memory: recording a session's report, and replaying it.
#include "recovery/tape.h"

#include <algorithm>

#include "core/block_judge.h"
#include "core/pulse_detector.h"
#include "core/session.h"

// Holds a decoded tape in memory so that recovery can judge, change and replay it. A session
// reports events, gaps and bits to the recorder, which gathers doubt per bit until the finished
// block arrives and takes those flags with it. Blocks can then be pulled out, changed and built
// into a tape again with fresh pauses, and the replay hands entries to a sink in order. The sample
// store keeps the recording beside this, for passes that read a stretch of it again.
void KeptBlock::Note(const std::string& note) {
  std::string& recovery = Info.Recovery;
  if (note.empty()) return;
  recovery = recovery.empty() ? note : recovery + ", " + note;
}

bool IsGoodHeader(const KeptBlock& block) { return block.Info.IsHeader && block.ChecksumOk(); }

bool FollowsGoodHeader(const KeptBlock* before) { return before != nullptr && IsGoodHeader(*before); }

int32_t AnnouncedLength(const KeptBlock& header) { return AnnouncedDataLength(header.Bytes.data()); }

// Tells a data block by its first byte, 0x80 or above; the length is not compared here. The header
// test comes first, so a null `before` ends the check.
bool AnnouncedBy(const KeptBlock* before, const KeptBlock& block) {
  return FollowsGoodHeader(before) && !block.Bytes.empty() && block.Bytes[0] >= 0x80;
}

bool HasAnnouncedLength(const KeptBlock* before, const KeptBlock& block) {
  return AnnouncedBy(before, block) && block.Length() == AnnouncedLength(*before);
}

int32_t DoubtCount(const FinishedBlock& info) {
  return info.RestZeroCount + info.FloatZeroCount + info.MidZeroCount + info.MidOneCount;
}

// Bit 10 is in byte 1, shifted right by 7 - 2 = 5, so its mask is 0x20.
int BitOf(const std::vector<uint8_t>& bytes, size_t bit) { return bytes[bit / 8] >> (7 - bit % 8) & 1; }

void SetBitOf(std::vector<uint8_t>& bytes, size_t bit, int value) {
  const uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
  bytes[bit / 8] = static_cast<uint8_t>(value != 0 ? bytes[bit / 8] | mask : bytes[bit / 8] & ~mask);
}

std::string Counted(int count, const std::string& thing) {
  return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

// Length is set first because the checksum and header tests read it. Positions and doubt flags
// stay as they were.
void KeptBlock::Rejudge() {
  Info.Length = static_cast<int32_t>(Bytes.size());
  Info.Checksum = ChecksumOf(Bytes.data(), Info.Length);
  Info.IsHeader = IsHeaderBlock(Bytes.data(), Info.Length);
}

namespace {

TapeEntry PauseEntry(int32_t from, int32_t to) {
  TapeEntry pause;
  pause.IsPause = true;
  pause.PauseFrom = from;
  pause.PauseTo = to;
  return pause;
}

}  // namespace

std::vector<KeptBlock> BlocksOf(const Tape& tape) {
  std::vector<KeptBlock> blocks;
  for (const TapeEntry& entry : tape)
    if (!entry.IsPause) blocks.push_back(entry.Block);
  return blocks;
}

// PauseBefore is set even when the gap is too short for a pause entry, and is negative where
// blocks overlap. With the default recordingEnd of -1 and a threshold of zero or more, no closing
// pause is added.
Tape TapeOf(const std::vector<KeptBlock>& blocks, int32_t pauseThreshold, int32_t recordingEnd) {
  Tape tape;
  int32_t lastEnd = 0;
  for (const KeptBlock& block : blocks) {
    if (block.Info.StartPos - lastEnd > pauseThreshold) tape.push_back(PauseEntry(lastEnd, block.Info.StartPos));
    TapeEntry entry;
    entry.Block = block;
    entry.Block.Info.PauseBefore = block.Info.StartPos - lastEnd;
    tape.push_back(entry);
    lastEnd = block.Info.EndPos;
  }
  if (recordingEnd - lastEnd > pauseThreshold) tape.push_back(PauseEntry(lastEnd, recordingEnd));
  return tape;
}

void TapeRecorder::OnPause(int32_t fromPos, int32_t toPos) { tape_.push_back(PauseEntry(fromPos + offset_, toPos + offset_)); }

void TapeRecorder::OnBlock(const FinishedBlock& block) {
  TapeEntry entry;
  KeptBlock& kept = entry.Block;
  kept.Info = block;
  // The session's pointer is dropped, since the bytes are copied into the block's own vector
  // below.
  kept.Info.Bytes = nullptr;
  kept.Info.StartPos += offset_;
  kept.Info.EndPos += offset_;
  kept.Bytes.assign(block.Bytes, block.Bytes + block.Length);
  const size_t bits = static_cast<size_t>(block.Length) * 8;
  // Flags past the last whole byte are cut off. With fewer flags than bits, Doubtful stays empty,
  // which means unknown.
  if (doubtful_.size() >= bits) kept.Doubtful.assign(doubtful_.begin(), doubtful_.begin() + static_cast<long>(bits));
  doubtful_.clear();
  tape_.push_back(std::move(entry));
}

void TapeRecorder::OnEvent(const Session& /*s*/, const PulseEvent& event, bool mid) {
  if (!mid) return;
  // A ring of the last eight positions, without the offset, as OnBit compares them with the
  // session's own positions.
  midPositions_[midNext_] = event.Position;
  midNext_ = (midNext_ + 1) % kMidPositions;
}

void TapeRecorder::OnGapClosed(const Session& /*s*/, int32_t /*onePos*/, int32_t /*lastZeroPos*/,
                               double /*shownZeros*/, bool ambiguous) {
  if (ambiguous) gapAmbiguous_ = true;
}

void TapeRecorder::OnBit(const Session& s, int bit, int32_t index) {
  const PulseEvent& event = CurrentEvent(s.Detector);
  bool doubtful = gapAmbiguous_;
  for (int32_t position : midPositions_) doubtful = doubtful || position == event.Position;
  // Cleared only after `doubtful` was worked out, so the 1 that closes an ambiguous gap is marked
  // along with the zeros before it.
  if (bit == 1) gapAmbiguous_ = false;
  const size_t at = static_cast<size_t>(index);
  if (doubtful_.size() <= at) doubtful_.resize(at + 1, false);
  doubtful_[at] = doubtful;
}

void SampleStore::Append(const int16_t* samples, size_t count) {
  while (count > 0) {
    // A new chunk starts only when the last is full, so all but the last hold exactly kChunk
    // samples; Slice relies on this to find a position by division.
    if (chunks_.empty() || chunks_.back().size() == kChunk) {
      chunks_.emplace_back();
      chunks_.back().reserve(kChunk);
    }
    std::vector<int16_t>& chunk = chunks_.back();
    const size_t n = std::min(count, kChunk - chunk.size());
    chunk.insert(chunk.end(), samples, samples + n);
    samples += n;
    count -= n;
    size_ += static_cast<int32_t>(n);
  }
}

std::vector<int16_t> SampleStore::Slice(int32_t from, int32_t to) const {
  from = std::clamp(from, 0, size_);
  // Clamped against the already clamped `from`, so a reversed range gives an empty result, not a
  // negative size.
  to = std::clamp(to, from, size_);
  std::vector<int16_t> out;
  out.reserve(static_cast<size_t>(to - from));
  for (int32_t at = from; at < to;) {
    const std::vector<int16_t>& chunk = chunks_[static_cast<size_t>(at) / kChunk];
    const size_t offset = static_cast<size_t>(at) % kChunk;
    // A slice may cross chunks: from 1048570 to 1048580 takes 6 samples from chunk 0, then 4 from
    // chunk 1.
    const size_t n = std::min(chunk.size() - offset, static_cast<size_t>(to - at));
    out.insert(out.end(), chunk.begin() + static_cast<long>(offset), chunk.begin() + static_cast<long>(offset + n));
    at += static_cast<int32_t>(n);
  }
  return out;
}

void Replay(const Tape& tape, BlockSink& sink) {
  for (const TapeEntry& entry : tape) {
    if (entry.IsPause) {
      sink.OnPause(entry.PauseFrom, entry.PauseTo);
      continue;
    }
    FinishedBlock block = entry.Block.Info;
    // Points into the tape's own bytes, so the pointer holds only while the tape lives unchanged.
    block.Bytes = entry.Block.Bytes.data();
    sink.OnBlock(block);
  }
}
