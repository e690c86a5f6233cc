// Block judgement: at the end of every turn, the pause before it, the length
// trim against the header before it, the checksum and what kind of block it
// is; the finished block then goes to the sink and the observer.
#pragma once

#include <cstdint>

#include "core/ports.h"

struct Session;

constexpr int32_t HeaderLength = 19;

struct BlockJudgeState {
  int32_t BlockStartPos = 0;
  int32_t LastBlockEndPos = 0;
  uint8_t HeaderSeen = 0;  // the last block was a header
  uint8_t LastHeader[HeaderLength] = {};
  uint8_t BlockChecksum = 0;
};

// Facts of a block's bytes (flag first, checksum last), for every reader of blocks.
// The checksum byte that makes the XOR of all `length` bytes 0: 0 when it holds.
uint8_t ChecksumOf(const uint8_t* bytes, int32_t length);
// A header: flag 0x00, 19 bytes, a type from 0 to 3.
bool IsHeaderBlock(const uint8_t* bytes, int32_t length);
// A little-endian word of a header's fields.
uint16_t HeaderWord(const uint8_t* bytes);
// The length of the data block a header announces: its length field, with
// the flag and the checksum.
int32_t AnnouncedDataLength(const uint8_t* header);
// A code header of 6912 bytes, which the log calls "Screen$".
bool IsScreenHeader(const uint8_t* header);

// Ends the turn: reports a long pause, and a block if the turn read one.
void JudgeBlock(Session& s);
