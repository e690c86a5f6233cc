// A decoded tape held in memory: the blocks and pauses a session reported, in
// order, each block with its own bytes and the confidence of every bit, so
// that recovery passes can replace, choose and combine blocks before they
// are written. TapeRecorder collects a tape from a session; Replay hands it
// to the real sinks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/ports.h"

struct KeptBlock {
  FinishedBlock Info;           // Info.Bytes is not used: Bytes holds them
  std::vector<uint8_t> Bytes;   // the kept bytes (Info.Length of them)
  // One entry per bit of Bytes, most significant bit of byte 0 first: true
  // where the decision was doubtful (an in-between pulse, an inferred or an
  // ambiguously counted zero). Empty when unknown: every bit trusted.
  std::vector<bool> Doubtful;

  bool ChecksumOk() const { return Info.ChecksumOk(); }
  int32_t Length() const { return Info.Length; }
  // The checksum (XOR of every byte) recomputed after a change of the bytes.
  void Rejudge();
  // Adds `note` to what the log says recovery did to the block.
  void Note(const std::string& note);
};

// A header whose checksum holds.
bool IsGoodHeader(const KeptBlock& block);
// `before` (the block before another, if any) is such a header.
bool FollowsGoodHeader(const KeptBlock* before);
// The length of the data block a header announces: its length field, with
// the flag and the checksum.
int32_t AnnouncedLength(const KeptBlock& header);
// `block` is the data block of the good header `before` (if any): whose
// length that header announces.
bool AnnouncedBy(const KeptBlock* before, const KeptBlock& block);
// `block` is that data block and has the length its header announced.
bool HasAnnouncedLength(const KeptBlock* before, const KeptBlock& block);
// The doubtful decisions the plain decoding counted in the block.
int32_t DoubtCount(const FinishedBlock& info);
// Bit `bit` of the bytes, most significant bit of byte 0 first; and setting it.
int BitOf(const std::vector<uint8_t>& bytes, size_t bit);
void SetBitOf(std::vector<uint8_t>& bytes, size_t bit, int value);
// "1 bit", "3 bits": a count for the log's recovery notes.
std::string Counted(int count, const std::string& thing);

struct TapeEntry {
  bool IsPause = false;
  int32_t PauseFrom = 0, PauseTo = 0;  // a pause entry
  KeptBlock Block;                     // a block entry
};

using Tape = std::vector<TapeEntry>;

// The blocks of a tape, without its pauses.
std::vector<KeptBlock> BlocksOf(const Tape& tape);
// A tape of `blocks`, with a pause entry before each block whose pause is
// longer than `pauseThreshold` samples (as a session reports them), and
// after the last one when the recording ends more than that after it.
Tape TapeOf(const std::vector<KeptBlock>& blocks, int32_t pauseThreshold, int32_t recordingEnd = -1);

// A sink that keeps everything a session reports. As an observer of the same
// session (optional) it also records which bits were doubtful.
class TapeRecorder : public BlockSink, public Observer {
 public:
  // `offset` is added to every position: the start of the stretch a session
  // over part of a recording decodes.
  explicit TapeRecorder(int32_t offset = 0) : offset_(offset) {}

  void OnPause(int32_t fromPos, int32_t toPos) override;
  void OnBlock(const FinishedBlock& block) override;

  void OnEvent(const Session& s, const PulseEvent& event, bool mid) override;
  void OnGapClosed(const Session& s, int32_t onePos, int32_t lastZeroPos, double shownZeros, bool ambiguous) override;
  void OnBit(const Session& s, int bit, int32_t index) override;

  Tape& Recorded() { return tape_; }

 private:
  int32_t offset_;
  Tape tape_;
  std::vector<bool> doubtful_;  // of the block being read, by bit index
  // The last in-between events: a bit decided at one of them is doubtful.
  static constexpr int kMidPositions = 8;
  int32_t midPositions_[kMidPositions] = {-1, -1, -1, -1, -1, -1, -1, -1};
  int midNext_ = 0;
  bool gapAmbiguous_ = false;   // the bits up to the next one close an ambiguous gap
};

// Hands the tape to `sink` as a session would.
void Replay(const Tape& tape, BlockSink& sink);

// A recording's samples kept for passes over stretches of it, in chunks, so
// that keeping them never copies what was kept before.
class SampleStore {
 public:
  void Append(const int16_t* samples, size_t count);
  int32_t Size() const { return size_; }
  // samples[from, to), clamped to what is kept.
  std::vector<int16_t> Slice(int32_t from, int32_t to) const;

 private:
  static constexpr size_t kChunk = size_t{1} << 20;
  std::vector<std::vector<int16_t>> chunks_;
  int32_t size_ = 0;
};
