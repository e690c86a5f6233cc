// The tape: its items, and recording them from a session.
#include "core/tape.h"

#include <algorithm>
#include <cmath>

#include "core/block_judge.h"
#include "core/rom_timing.h"

// Notes are joined in the order they come: "repaired 3 bits" and then "unconfirmed" give "repaired
// 3 bits, unconfirmed". An empty note returns early, so it leaves no stray comma.
void DataBlock::Note(const std::string& note) {
  std::string& recovery = Recovery;
  if (note.empty()) return;
  recovery = recovery.empty() ? note : recovery + ", " + note;
}

void DataBlock::NoteUnconfirmed(const std::string& why) {
  // The word itself is written once; a later call adds just its reason, and an empty reason adds
  // nothing because Note drops it.
  if (Unconfirmed) return Note(why);
  Unconfirmed = true;
  Note(why.empty() ? "unconfirmed" : "unconfirmed, " + why);
}

// Call it after any edit of Bytes: the three fields are derived from them and do not follow by
// themselves. Doubtful is left alone, so whoever changes the number of bytes must keep it in step.
void DataBlock::Rejudge() {
  Info.Length = static_cast<int32_t>(Bytes.size());
  Info.Checksum = ChecksumOf(Bytes.data(), Info.Length);
  Info.IsHeader = IsHeaderBlock(Bytes.data(), Info.Length);
}

// Sums the session's counters and not the entries of Doubtful, so later changes to the bits do not
// alter it.
int32_t DoubtCount(const FinishedBlock& info) {
  return info.RestZeroCount + info.FloatZeroCount + info.MidZeroCount + info.MidOneCount;
}

// Bit 10 is in byte 1, shifted down by 7 - 2 = 5. There is no bounds check: `bit` must be below
// eight times the size.
int BitOf(const std::vector<uint8_t>& bytes, size_t bit) { return bytes[bit / 8] >> (7 - bit % 8) & 1; }

void SetBitOf(std::vector<uint8_t>& bytes, size_t bit, int value) {
  const uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
  bytes[bit / 8] = static_cast<uint8_t>(value != 0 ? bytes[bit / 8] | mask : bytes[bit / 8] & ~mask);
}

std::string Counted(int count, const std::string& thing) {
  return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

namespace {

// A block spans its pilot to its turn's end; every other kind holds its span.
int32_t StartOf(const DataBlock& block) { return block.Info.StartPos; }
int32_t EndOf(const DataBlock& block) { return block.Info.EndPos; }
// Serves the kinds that have From and To of their own. For a DataBlock the plain overload wins
// over the template, so a new kind needs either those two fields or its own overloads.
template <typename Kind>
int32_t StartOf(const Kind& kind) {
  return kind.From;
}
template <typename Kind>
int32_t EndOf(const Kind& kind) {
  return kind.To;
}

}  // namespace

int32_t TapeItem::From() const {
  return std::visit([](const auto& kind) { return StartOf(kind); }, item_);
}

int32_t TapeItem::To() const {
  return std::visit([](const auto& kind) { return EndOf(kind); }, item_);
}

namespace {

std::string ItemName(const Tape& tape, size_t i) {
  const TapeItem& item = tape[i];
  const char* kind = item.IsBlock()           ? "block"
                     : item.IsPause()         ? "pause"
                     : item.IsTone()          ? "tone"
                     : item.IsPulseSequence() ? "pulse sequence"
                                              : "raw signal";
  return "item " + std::to_string(i) + " (" + kind + " " + std::to_string(item.From()) + "-" +
         std::to_string(item.To()) + ")";
}

}  // namespace

// Reports the first fault it meets. Comparing neighbours is enough, since each item must end no
// earlier than it starts and start no earlier than the one before ends: 100-200 followed by
// 200-300 passes.
std::string TapeViolation(const Tape& tape) {
  for (size_t i = 0; i < tape.size(); ++i) {
    if (tape[i].To() < tape[i].From()) return ItemName(tape, i) + " ends before it starts";
    if (i == 0) continue;
    const TapeItem& before = tape[i - 1];
    // Tested before the overlap, because an item in the wrong order would fail that test too and
    // be reported as the lesser fault.
    if (tape[i].From() < before.From()) return ItemName(tape, i) + " starts before " + ItemName(tape, i - 1);
    if (tape[i].From() < before.To()) return ItemName(tape, i) + " overlaps " + ItemName(tape, i - 1);
    if (tape[i].IsPause() && before.IsPause()) return ItemName(tape, i) + " follows " + ItemName(tape, i - 1);
  }
  return {};
}

void SortByStart(Tape& tape) {
  std::stable_sort(tape.begin(), tape.end(), [](const TapeItem& a, const TapeItem& b) { return a.From() < b.From(); });
}

// Copies each block with its bytes and leaves the tape as it was; TakeBlocks moves them instead.
std::vector<DataBlock> BlocksOf(const Tape& tape) {
  std::vector<DataBlock> blocks;
  blocks.reserve(BlockCount(tape));
  for (const TapeItem& item : tape)
    if (item.IsBlock()) blocks.push_back(item.Block());
  return blocks;
}

size_t BlockCount(const Tape& tape) {
  return static_cast<size_t>(std::count_if(tape.begin(), tape.end(), [](const TapeItem& item) { return item.IsBlock(); }));
}

std::vector<DataBlock> TakeBlocks(Tape& tape) {
  const size_t count = BlockCount(tape);
  std::vector<DataBlock> blocks;
  blocks.reserve(count);
  Tape rest;
  rest.reserve(tape.size() - count);
  for (TapeItem& item : tape) {
    if (item.IsBlock())
      blocks.push_back(std::move(item.Block()));
    else
      rest.push_back(std::move(item));
  }
  // Drops the moved-from items along with the old vector, so the caller sees only whole ones.
  tape = std::move(rest);
  return blocks;
}

void TapeRecorder::Add(TapeItem item) {
  // A forward sink comes first: with one set, the tape stays empty and a copy sink receives
  // nothing.
  if (forward_ != nullptr) {
    forward_->OnItem(item);
    return;
  }
  // Must precede the move, which empties the item. The sink gets a reference that ends with this
  // call, so it has to copy what it keeps.
  if (copy_ != nullptr) copy_->OnItem(item);
  tape_.push_back(std::move(item));
}

void TapeRecorder::OnPause(int32_t fromPos, int32_t toPos) { Add(Pause{fromPos + offset_, toPos + offset_}); }

void TapeRecorder::OnBlock(const FinishedBlock& block) {
  DataBlock kept;
  kept.Info = block;
  // The kept block must not point into the session's buffers; its bytes are copied below from
  // `block`, which still has the pointer.
  kept.Info.Bytes = nullptr;
  kept.Info.StartPos += offset_;
  kept.Info.EndPos += offset_;
  kept.Bytes.assign(block.Bytes, block.Bytes + block.Length);
  kept.Source = origin_;
  // One doubt entry is needed per bit, 152 for 19 bytes. A shorter list is ignored and Doubtful
  // stays empty; entries beyond that number are cut off.
  const size_t bits = static_cast<size_t>(block.Length) * 8;
  kept.Info.Doubtful = nullptr;
  // Kept only where some bit is in doubt: most blocks have none, and their
  // doubt would take as much memory as their bytes.
  if (block.Doubtful != nullptr && block.Doubtful->size() >= bits) {
    const auto end = block.Doubtful->begin() + static_cast<long>(bits);
    if (std::find(block.Doubtful->begin(), end, true) != end) kept.Doubtful.assign(block.Doubtful->begin(), end);
  }
  Add(std::move(kept));
}

// The size test has to stand before the syncAt calls, which index Sync unchecked. The number of
// pilot pulses is not compared.
bool IsRomTiming(const BlockTiming& t) {
  const auto syncAt = [&t](size_t i, int32_t rom) { return Rom::NearLength(t.Sync[i], rom, Rom::SyncTolerance); };
  return Rom::NearLength(t.PilotPulse, Rom::PilotPulse) && Rom::NearLength(t.ZeroPulse, Rom::ZeroPulse) &&
         Rom::NearLength(t.OnePulse, Rom::OnePulse) && t.Sync.size() == 2 && syncAt(0, Rom::Sync1Pulse) &&
         syncAt(1, Rom::Sync2Pulse) && t.UsedBits == 8;
}

bool AtRomSpeed(const FinishedBlock& info) { return Rom::AtSpeed(info.SpeedFromPercent) && Rom::AtSpeed(info.SpeedToPercent); }

BlockTiming RomTimingAtSpeed(double percent, const std::vector<uint8_t>& bytes) {
  // Slower means longer: at 80 percent a length of 1000 becomes 1250, at 125 percent 800.
  // `percent` must be above zero.
  const auto scaled = [percent](int32_t length) { return static_cast<int32_t>(std::lround(length * 100.0 / percent)); };
  BlockTiming timing;
  timing.PilotPulse = scaled(Rom::PilotPulse);
  // A count, so it is not scaled; the first byte decides it, and an empty block is treated as if
  // that byte were 0xFF.
  timing.PilotPulses = Rom::PilotPulsesBefore(bytes.empty() ? 0xFF : bytes[0]);
  timing.Sync = {scaled(Rom::Sync1Pulse), scaled(Rom::Sync2Pulse)};
  timing.ZeroPulse = scaled(Rom::ZeroPulse);
  timing.OnePulse = scaled(Rom::OnePulse);
  return timing;
}
