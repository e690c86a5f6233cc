// Bit and byte assembly: packs decided bits into the block buffer, most
// significant first, and places the zeros of a zero run by the spacing of its
// paired zero events, re-estimating the zero-bit cycle from their positions.
// It also decides the doubt of each bit as it is appended, which the
// finished block carries.
#pragma once

#include <cstdint>
#include <vector>

struct Session;

// The block buffer's first size; it doubles whenever a block needs more.
constexpr int32_t BlockBufferLength = 131072;
// The most bits a block keeps: sixteen times the largest block a Spectrum
// loads (65535 bytes). No setting can make a block, its files or the memory
// grow without bound; bits past it are not kept.
constexpr int32_t MostBlockBits = 16 * 65536 * 8;

// Which bits are doubtful: one decided at an in-between pulse event (one of
// the last few the detector recorded), and each bit from an ambiguously
// counted gap up to the one that closes it.
struct BitDoubtState {
  std::vector<bool> Doubtful;  // of the block last finished, by bit index (DoubtOfBlock)
  static constexpr int kMidPositions = 8;
  int32_t MidPositions[kMidPositions] = {-1, -1, -1, -1, -1, -1, -1, -1};
  int MidNext = 0;
  bool GapAmbiguous = false;
};

struct BitAssemblyState {
  // Bits enter the last byte from the right, so a block's bytes are whole
  // once its bits are in, whatever earlier blocks left there.
  std::vector<uint8_t> BlockBuffer = std::vector<uint8_t>(BlockBufferLength);
  // The doubt of each bit, entered as the bits enter BlockBuffer: a 1 where
  // the bit at the same place there is doubtful.
  std::vector<uint8_t> DoubtBuffer = std::vector<uint8_t>(BlockBufferLength);
  int32_t BitCount = 0;
  double RunTimeRing[256] = {};
  uint8_t RunTimeIndex = 0;
  int32_t RunBitCount = 0;   // zeros appended by the current zero run
  float MaxZeroSize = 0.0f;  // largest zero-run event length, in window lengths
  int32_t RestZeroCount = 0; // zeros appended without an event of their own
  BitDoubtState Doubt;
};

// The detector recorded an in-between event at `position`.
void NoteMidEvent(Session& s, int32_t position);
// A gap's zero count was ambiguous: the bits up to the next one are doubtful.
void NoteAmbiguousGap(Session& s);
// The doubt of the block's first `bits` bits, for the finished block.
const std::vector<bool>& DoubtOfBlock(Session& s, int32_t bits);

void AppendBit(Session& s, int bit);
// Opens a zero run at the paired zero event at `position`: its first zero.
void StartZeroRun(Session& s, int32_t position);
// Places the zeros between the run's last zero and the current paired event.
void FillZeroGap(Session& s);
