// The tape: a decoding's one product, a sequence of items in the order the
// signal holds them. A data block carries its bytes, the doubt of every bit,
// its positions, the measured pause before it, its speed and doubt counters,
// and where it came from (take, channel, reader); a pause is a gap as the
// session measured it. The plain run streams its items to the sinks as they
// come (TapeRecorder with a forward sink, nothing kept); recovery reads a
// tape and returns one; every writer is fed from it by Replay.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/ports.h"

// What read a block: the plain session over the recording, or one of the
// recovery readers over a stretch of it. Two readings confirm each other only
// when their readers differ: a reading corrected by its checksum is still
// the reading it came from.
enum class Reader : uint8_t {
  Plain,                // the session over the recording as it is
  Normalised,           // the session over the stretch level-normalised
  BitByBit,             // the bit-synchronous reader
  BitByBitNormalised,   // the bit-synchronous reader over the level-normalised stretch
  Combined,             // bits of several copies combined
  Pulses,               // the reader of any timing, by its pulses
};

// Where a block came from.
struct Origin {
  int Take = 1;     // 1: the recording itself; N: the Nth take given
  int Channel = 0;  // 0: the one channel decoded; N: channel N of several
  Reader Reading = Reader::Plain;
};

struct DataBlock {
  FinishedBlock Info;           // Info.Bytes is not used: Bytes holds them
  std::vector<uint8_t> Bytes;   // the kept bytes (Info.Length of them)
  // One entry per bit of Bytes, most significant bit of byte 0 first: true
  // where the decision was doubtful (an in-between pulse, an inferred or an
  // ambiguously counted zero). Empty when unknown: every bit trusted.
  std::vector<bool> Doubtful;
  // How many of its bits are likely wrong, by the confidence of each (a
  // reader that measures it); negative when unknown.
  double ExpectedBitErrors = -1;
  // The reader heard the signal end right after the last byte, no bit left
  // over: no bit slipped in or out, which its length then vouches for.
  bool EndsOnByte = false;
  Origin Source;

  bool ChecksumOk() const { return Info.ChecksumOk(); }
  int32_t Length() const { return Info.Length; }
  // The checksum (XOR of every byte) recomputed after a change of the bytes.
  void Rejudge();
  // Adds `note` to what the log says recovery did to the block; notes are
  // only ever added, never replaced.
  void Note(const std::string& note);
};

// The doubtful decisions the plain decoding counted in the block.
int32_t DoubtCount(const FinishedBlock& info);
// Bit `bit` of the bytes, most significant bit of byte 0 first; and setting it.
int BitOf(const std::vector<uint8_t>& bytes, size_t bit);
void SetBitOf(std::vector<uint8_t>& bytes, size_t bit, int value);
// "1 bit", "3 bits": a count for the log's recovery notes.
std::string Counted(int count, const std::string& thing);

// The kinds of item: a data block (at the ROM's timings or at its own,
// Block.Info.Timed), a pause, and signal that no reader decodes.
enum class TapeItemKind : uint8_t { Block, Pause, Raw };

struct TapeItem {
  TapeItemKind Kind = TapeItemKind::Block;
  int32_t PauseFrom = 0, PauseTo = 0;  // a pause, or the stretch of raw signal
  DataBlock Block;                     // a block
  std::vector<uint8_t> Levels;         // raw signal: 1 bit a sample, the first in the top bit

  bool IsPause() const { return Kind == TapeItemKind::Pause; }
  bool IsBlock() const { return Kind == TapeItemKind::Block; }
  static TapeItem Pause(int32_t from, int32_t to);
  static TapeItem Of(DataBlock block);
  static TapeItem Raw(int32_t from, int32_t to, std::vector<uint8_t> levels);
};

using Tape = std::vector<TapeItem>;

// The blocks of a tape, without its pauses.
std::vector<DataBlock> BlocksOf(const Tape& tape);

// Collects a tape from a session's reports. As an observer of the same
// session it also records which bits were doubtful; with a forward sink it
// hands each item on as it is made and keeps nothing.
class TapeRecorder : public BlockSink, public Observer {
 public:
  // `origin`: the take and channel of what is recorded; `offset` is added to
  // every position (the start of the stretch a session over part of a
  // recording decodes).
  explicit TapeRecorder(Origin origin = {}, int32_t offset = 0) : origin_(origin), offset_(offset) {}

  // Each item goes to `sink` instead of being kept.
  void ForwardTo(BlockSink* sink) { forward_ = sink; }
  // Each item is kept and also goes to `sink` as it is made.
  void CopyTo(BlockSink* sink) { copy_ = sink; }

  void OnPause(int32_t fromPos, int32_t toPos) override;
  void OnBlock(const FinishedBlock& block) override;

  void OnEvent(const Session& s, const PulseEvent& event, bool mid) override;
  void OnGapClosed(const Session& s, int32_t onePos, int32_t lastZeroPos, double shownZeros, bool ambiguous) override;
  void OnBit(const Session& s, int bit, int32_t index) override;

  Tape& Recorded() { return tape_; }

 private:
  void Add(TapeItem item);

  Origin origin_;
  int32_t offset_;
  BlockSink* forward_ = nullptr;
  BlockSink* copy_ = nullptr;
  Tape tape_;
  std::vector<bool> doubtful_;  // of the block being read, by bit index
  // The last in-between events: a bit decided at one of them is doubtful.
  static constexpr int kMidPositions = 8;
  int32_t midPositions_[kMidPositions] = {-1, -1, -1, -1, -1, -1, -1, -1};
  int midNext_ = 0;
  bool gapAmbiguous_ = false;   // the bits up to the next one close an ambiguous gap
};

// Hands an item, or the whole tape, to `sink` as a session would.
void Replay(const TapeItem& item, BlockSink& sink);
void Replay(const Tape& tape, BlockSink& sink);
