// The tape: a decoding's one product, a sequence of items in the order the
// signal holds them. A data block carries its bytes, the doubt of every bit
// (as the session decided it), its positions, the measured pause before it,
// its speed and doubt counters, and where it came from (take, channel,
// reader); a pause is a gap as the session measured it; raw signal is a
// stretch no reader decodes. The plain run streams its items to a tape sink
// as they come (TapeRecorder with a forward sink, nothing kept); recovery
// reads a tape and returns one, which the writers are then handed.
//
// A sound tape holds, and every pass that returns a tape keeps:
// - each item covers [From, To) with From <= To;
// - the items are in start order;
// - no two items overlap (one may start where the one before ends);
// - a pause lies only between other items, or between an item and the
//   recording's start or end: never two pauses one after the other.
// TapeViolation checks it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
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

// A block's timings as measured, in T-states of a 3.5 MHz clock, when they
// are not the ROM's.
struct BlockTiming {
  int32_t PilotPulse = 0, PilotPulses = 0;
  std::vector<int32_t> Sync;  // the pulses between the pilot and the data, in order (the ROM's: two)
  int32_t ZeroPulse = 0, OnePulse = 0;
  int UsedBits = 8;  // of the last byte
};

// Whether measured timings are the ROM's as a tape plays them: every
// length, not scaled, within Rom::SpeedTolerance of the ROM's (a sync
// pulse within Rom::SyncTolerance), two sync pulses and whole bytes. Such
// a block is a standard one.
bool IsRomTiming(const BlockTiming& timing);
// Whether the speed the session measured over a block is the ROM's, all
// over it (Rom::AtSpeed).
bool AtRomSpeed(const FinishedBlock& info);
// The ROM's timings of a block of `bytes`, every length scaled to `percent`
// of the ROM's speed.
BlockTiming RomTimingAtSpeed(double percent, const std::vector<uint8_t>& bytes);

// The data symbols of a generalized block (TZX ID 0x19), a scheme whose bits
// are not two equal pulses: symbol v is the pulses, in T-states, that stand
// for the value v of Bits bits, the bytes' most significant bits first.
// Pilot, where not empty, is the pulses of one cycle of a pilot whose
// pulses alternate between lengths (a leader), repeated for the Timing's
// PilotPulses; empty: PilotPulses pulses of Timing.PilotPulse.
struct DataSymbols {
  int Bits = 0;                              // of each symbol
  std::vector<std::vector<int32_t>> Pulses;  // symbol v's; empty: no symbols
  std::vector<int32_t> Pilot;
};

struct DataBlock {
  FinishedBlock Info;           // Info.Bytes and Info.Doubtful are not used: Bytes and Doubtful hold them
  std::vector<uint8_t> Bytes;   // the kept bytes (Info.Length of them)
  // One entry per bit of Bytes, most significant bit of byte 0 first: true
  // where the decision was doubtful (an in-between pulse, an inferred or an
  // ambiguously counted zero). Empty when unknown or when no bit is in
  // doubt (as a session records it): every bit trusted.
  std::vector<bool> Doubtful;
  // How many of its bits are likely wrong, by the confidence of each (a
  // reader that measures it); negative when unknown.
  double ExpectedBitErrors = -1;
  // The reader heard the signal end right after the last byte, no bit left
  // over: no bit slipped in or out, which its length then vouches for.
  bool EndsOnByte = false;
  Origin Source;
  std::string Recovery;         // what recovery did to it ("repaired 3 bits"); empty: read as it stands
  bool Timed = false;           // read at its own timings (Timing); else at the ROM's
  BlockTiming Timing;
  // Its scheme may hold no XOR checksum (no flag byte of the ROM's): the
  // verdict is neither OK nor Error.
  bool ChecksumUnknown = false;
  // A generalized block's symbols (Timed, Timing's pilot and sync before
  // them); none for bits of two equal pulses.
  DataSymbols Symbols;

  bool Generalized() const { return !Symbols.Pulses.empty(); }
  bool ChecksumOk() const { return Info.ChecksumOk() && !ChecksumUnknown; }
  int32_t Length() const { return Info.Length; }
  // The checksum (XOR of every byte) recomputed after a change of the bytes.
  void Rejudge();
  // Adds `note` to what the log says recovery did to the block; notes are
  // only ever added, never replaced.
  void Note(const std::string& note);
  // Kept though nothing but its checksum vouches for it and something
  // speaks against it: noted "unconfirmed", with `why` after it if given.
  bool Unconfirmed = false;
  void NoteUnconfirmed(const std::string& why = "");
};

// The doubtful decisions the plain decoding counted in the block.
int32_t DoubtCount(const FinishedBlock& info);
// Bit `bit` of the bytes, most significant bit of byte 0 first; and setting it.
int BitOf(const std::vector<uint8_t>& bytes, size_t bit);
void SetBitOf(std::vector<uint8_t>& bytes, size_t bit, int value);
// "1 bit", "3 bits": a count for the log's recovery notes.
std::string Counted(int count, const std::string& thing);

// A gap the session measured between blocks, [From, To).
struct Pause {
  int32_t From = 0, To = 0;
};

// Signal that no reader decodes, [From, To): its level at every sample, 1 bit
// a sample, the first in the top bit of Levels[0].
struct RawSignal {
  int32_t From = 0, To = 0;
  std::vector<uint8_t> Levels;
};

// Signal no reader decodes that is regular, [From, To): a tone of `Pulses`
// pulses of `Length` T-states (of a 3.5 MHz clock), or a sequence of
// pulses of a few lengths, each in T-states.
struct Tone {
  int32_t From = 0, To = 0;
  int32_t Length = 0, Pulses = 0;
};
struct PulseSequence {
  int32_t From = 0, To = 0;
  std::vector<int32_t> Lengths;
};

// One item of a tape: exactly one kind, a data block (at the ROM's timings or
// at its own, Timed), a pause, raw signal, a tone or a pulse sequence.
class TapeItem {
 public:
  TapeItem(DataBlock block) : item_(std::move(block)) {}  // NOLINT: an item is any of its kinds
  TapeItem(Pause pause) : item_(pause) {}                 // NOLINT
  TapeItem(RawSignal raw) : item_(std::move(raw)) {}      // NOLINT
  TapeItem(Tone tone) : item_(tone) {}                    // NOLINT
  TapeItem(PulseSequence pulses) : item_(std::move(pulses)) {}  // NOLINT

  bool IsBlock() const { return std::holds_alternative<DataBlock>(item_); }
  bool IsPause() const { return std::holds_alternative<Pause>(item_); }
  bool IsRaw() const { return std::holds_alternative<RawSignal>(item_); }
  bool IsTone() const { return std::holds_alternative<Tone>(item_); }
  bool IsPulseSequence() const { return std::holds_alternative<PulseSequence>(item_); }
  // Signal no reader decodes, kept in any of its kinds.
  bool IsUndecoded() const { return IsRaw() || IsTone() || IsPulseSequence(); }
  // The item as its kind; only of that kind.
  DataBlock& Block() { return std::get<DataBlock>(item_); }
  const DataBlock& Block() const { return std::get<DataBlock>(item_); }
  const Pause& AsPause() const { return std::get<Pause>(item_); }
  const RawSignal& AsRaw() const { return std::get<RawSignal>(item_); }
  const Tone& AsTone() const { return std::get<Tone>(item_); }
  const PulseSequence& AsPulseSequence() const { return std::get<PulseSequence>(item_); }
  // The stretch of the recording it covers, [From, To): a block's from its
  // first pilot event to its turn's end.
  int32_t From() const;
  int32_t To() const;

 private:
  std::variant<DataBlock, Pause, RawSignal, Tone, PulseSequence> item_;
};

using Tape = std::vector<TapeItem>;

// What makes a tape unsound, or empty when it is sound: an item that ends
// before it starts, items out of start order, two that overlap, or a pause
// that does not lie between other items or before the end.
std::string TapeViolation(const Tape& tape);
// Puts the items in start order, those that start together as they were.
void SortByStart(Tape& tape);

// How many blocks a tape holds; and its blocks, without its pauses.
size_t BlockCount(const Tape& tape);
std::vector<DataBlock> BlocksOf(const Tape& tape);
// The blocks of a tape moved out of it: the tape keeps its other items.
std::vector<DataBlock> TakeBlocks(Tape& tape);

// Where the items of a tape go as they are made (the writers of a plain run).
class TapeSink {
 public:
  virtual ~TapeSink() = default;
  virtual void OnItem(const TapeItem& item) = 0;
};

// Collects a tape from a session's reports, each block with the doubt of its
// bits; with a forward sink it hands each item on as it is made and keeps
// nothing.
class TapeRecorder : public BlockSink {
 public:
  // `origin`: the take and channel of what is recorded; `offset` is added to
  // every position (the start of the stretch a session over part of a
  // recording decodes).
  explicit TapeRecorder(Origin origin = {}, int32_t offset = 0) : origin_(origin), offset_(offset) {}

  // Each item goes to `sink` instead of being kept.
  void ForwardTo(TapeSink* sink) { forward_ = sink; }
  // Each item is kept and also goes to `sink` as it is made.
  void CopyTo(TapeSink* sink) { copy_ = sink; }

  void OnPause(int32_t fromPos, int32_t toPos) override;
  void OnBlock(const FinishedBlock& block) override;

  Tape& Recorded() { return tape_; }

 private:
  void Add(TapeItem item);

  Origin origin_;
  int32_t offset_;
  TapeSink* forward_ = nullptr;
  TapeSink* copy_ = nullptr;
  Tape tape_;
};
