// The tape: its items, recording them from a session, replaying them to sinks.
#include "core/tape.h"

#include "core/block_judge.h"
#include "core/pulse_detector.h"
#include "core/session.h"

void DataBlock::Note(const std::string& note) {
  std::string& recovery = Info.Recovery;
  if (note.empty()) return;
  recovery = recovery.empty() ? note : recovery + ", " + note;
}

void DataBlock::Rejudge() {
  Info.Length = static_cast<int32_t>(Bytes.size());
  Info.Checksum = ChecksumOf(Bytes.data(), Info.Length);
  Info.IsHeader = IsHeaderBlock(Bytes.data(), Info.Length);
}

int32_t DoubtCount(const FinishedBlock& info) {
  return info.RestZeroCount + info.FloatZeroCount + info.MidZeroCount + info.MidOneCount;
}

int BitOf(const std::vector<uint8_t>& bytes, size_t bit) { return bytes[bit / 8] >> (7 - bit % 8) & 1; }

void SetBitOf(std::vector<uint8_t>& bytes, size_t bit, int value) {
  const uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
  bytes[bit / 8] = static_cast<uint8_t>(value != 0 ? bytes[bit / 8] | mask : bytes[bit / 8] & ~mask);
}

std::string Counted(int count, const std::string& thing) {
  return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

TapeItem TapeItem::Pause(int32_t from, int32_t to) {
  TapeItem pause;
  pause.Kind = TapeItemKind::Pause;
  pause.PauseFrom = from;
  pause.PauseTo = to;
  return pause;
}

TapeItem TapeItem::Raw(int32_t from, int32_t to, std::vector<uint8_t> levels) {
  TapeItem raw = Pause(from, to);
  raw.Kind = TapeItemKind::Raw;
  raw.Levels = std::move(levels);
  return raw;
}

TapeItem TapeItem::Of(DataBlock block) {
  TapeItem item;
  item.Block = std::move(block);
  return item;
}

std::vector<DataBlock> BlocksOf(const Tape& tape) {
  std::vector<DataBlock> blocks;
  for (const TapeItem& item : tape)
    if (item.IsBlock()) blocks.push_back(item.Block);
  return blocks;
}

void TapeRecorder::Add(TapeItem item) {
  if (forward_ != nullptr) {
    Replay(item, *forward_);
    return;
  }
  if (copy_ != nullptr) Replay(item, *copy_);
  tape_.push_back(std::move(item));
}

void TapeRecorder::OnPause(int32_t fromPos, int32_t toPos) { Add(TapeItem::Pause(fromPos + offset_, toPos + offset_)); }

void TapeRecorder::OnBlock(const FinishedBlock& block) {
  DataBlock kept;
  kept.Info = block;
  kept.Info.Bytes = nullptr;
  kept.Info.StartPos += offset_;
  kept.Info.EndPos += offset_;
  kept.Bytes.assign(block.Bytes, block.Bytes + block.Length);
  kept.Source = origin_;
  const size_t bits = static_cast<size_t>(block.Length) * 8;
  if (doubtful_.size() >= bits) kept.Doubtful.assign(doubtful_.begin(), doubtful_.begin() + static_cast<long>(bits));
  doubtful_.clear();
  Add(TapeItem::Of(std::move(kept)));
}

void TapeRecorder::OnEvent(const Session& /*s*/, const PulseEvent& event, bool mid) {
  if (!mid) return;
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
  if (bit == 1) gapAmbiguous_ = false;
  const size_t at = static_cast<size_t>(index);
  if (doubtful_.size() <= at) doubtful_.resize(at + 1, false);
  doubtful_[at] = doubtful;
}

void Replay(const TapeItem& item, BlockSink& sink) {
  if (item.IsPause()) {
    sink.OnPause(item.PauseFrom, item.PauseTo);
    return;
  }
  if (item.Kind == TapeItemKind::Raw) {
    sink.OnRawSignal(item.PauseFrom, item.PauseTo, item.Levels);
    return;
  }
  FinishedBlock block = item.Block.Info;
  block.Bytes = item.Block.Bytes.data();
  sink.OnBlock(block);
}

void Replay(const Tape& tape, BlockSink& sink) {
  for (const TapeItem& item : tape) Replay(item, sink);
}
