// TZX files through libspectrum.
#include "output/tzx_file.h"

#include <libspectrum.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/rom_timing.h"
#include "output/csw_file.h"
#include "output/log_lines.h"
#include "output/tzx_generalized.h"

namespace {

constexpr size_t kStandardBlockLimit = 65535;
// What a block's length fields hold: what is longer goes into several blocks
// that play the same pulses, in order.
constexpr size_t kMostDataBytes = 0xFFFFFF;  // 24 bits
constexpr int32_t kMostTonePulses = 0xFFFF;
constexpr size_t kMostSequencePulses = 0xFF;

struct TapeFree {
  void operator()(libspectrum_tape* tape) const { libspectrum_tape_free(tape); }
};

// A TZX text has a one-byte length: longer texts are cut to 255 bytes, at
// the start of a UTF-8 character.
constexpr size_t kMostTextBytes = 255;

char* LibraryString(const std::string& text) {
  size_t length = text.size();
  if (length > kMostTextBytes) {
    length = kMostTextBytes;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  char* copy = libspectrum_new(char, length + 1);
  std::memcpy(copy, text.data(), length);
  copy[length] = '\0';
  return copy;
}

// The `count` bytes of `bytes` from `at` (fewer at its end), as the library's.
libspectrum_byte* LibraryBytes(const std::vector<uint8_t>& bytes, size_t at, size_t count) {
  count = std::min(count, bytes.size() - at);
  libspectrum_byte* copy = libspectrum_new(libspectrum_byte, count == 0 ? 1 : count);
  if (count > 0) std::memcpy(copy, bytes.data() + at, count);
  return copy;
}

void AppendArchiveInfo(libspectrum_tape* tape, const std::string& recording) {
  libspectrum_tape_block* block = libspectrum_tape_block_alloc(LIBSPECTRUM_TAPE_BLOCK_ARCHIVE_INFO);
  int* ids = libspectrum_new(int, 1);
  ids[0] = 0xFF;  // comments
  char** texts = libspectrum_new(char*, 1);
  texts[0] = LibraryString("Recovered from " + recording + " by Morvane 2.0");
  libspectrum_tape_block_set_count(block, 1);
  libspectrum_tape_block_set_ids(block, ids);
  libspectrum_tape_block_set_texts(block, texts);
  libspectrum_tape_append_block(tape, block);
}

void AppendComment(libspectrum_tape* tape, const std::string& text) {
  libspectrum_tape_block* block = libspectrum_tape_block_alloc(LIBSPECTRUM_TAPE_BLOCK_COMMENT);
  libspectrum_tape_block_set_text(block, LibraryString(text));
  libspectrum_tape_append_block(tape, block);
}

// Where a piece of raw signal from byte `at` ends: at most kMostDataBytes
// on, at a byte whose first level is not the last of the byte before, since
// libspectrum plays each run of one level as its own length followed by a
// change to that level, so that a run cut in two would change level early;
// where no such byte comes, where the piece is full.
size_t RawPieceEnd(const std::vector<uint8_t>& levels, size_t at) {
  const size_t full = at + kMostDataBytes;
  if (full >= levels.size()) return levels.size();
  for (size_t end = full; end > at; --end)
    if ((levels[end - 1] & 1) != (levels[end] >> 7)) return end;
  return full;
}

// Signal as it was, one sample a bit at the recording's rate: a block for
// each piece of it, the pause after the last.
void AppendRaw(libspectrum_tape* tape, const TzxBlock& raw, uint32_t pause) {
  const int32_t samples = raw.endPos - raw.startPos;
  for (size_t at = 0, end = 0; at == 0 || at < raw.bytes.size(); at = end) {
    end = RawPieceEnd(raw.bytes, at);
    const bool last = end == raw.bytes.size();
    libspectrum_tape_block* block = libspectrum_tape_block_alloc(LIBSPECTRUM_TAPE_BLOCK_RAW_DATA);
    libspectrum_tape_block_set_bit_length(block, Rom::WholeTStatesPerSample);
    libspectrum_tape_block_set_pause(block, last ? pause : 0);
    libspectrum_tape_block_set_bits_in_last_byte(block, !last || samples % 8 == 0 ? 8 : samples % 8);
    libspectrum_tape_block_set_data_length(block, end - at);
    libspectrum_tape_block_set_data(block, LibraryBytes(raw.bytes, at, end - at));
    libspectrum_tape_append_block(tape, block);
    if (last) break;
  }
}

// `pulses` pulses of `length` T-states: pure tones (ID 0x12) of at most
// kMostTonePulses each.
void AppendTone(libspectrum_tape* tape, int32_t length, int32_t pulses) {
  for (int32_t left = pulses; left > 0; left -= kMostTonePulses) {
    libspectrum_tape_block* block = libspectrum_tape_block_alloc(LIBSPECTRUM_TAPE_BLOCK_PURE_TONE);
    libspectrum_tape_block_set_pulse_length(block, length);
    libspectrum_tape_block_set_count(block, std::min(left, kMostTonePulses));
    libspectrum_tape_append_block(tape, block);
  }
}

// Pulses of these lengths in T-states: pulse sequences (ID 0x13) of at most
// kMostSequencePulses each.
void AppendPulses(libspectrum_tape* tape, const std::vector<int32_t>& lengths) {
  for (size_t at = 0; at < lengths.size(); at += kMostSequencePulses) {
    const size_t count = std::min(kMostSequencePulses, lengths.size() - at);
    libspectrum_tape_block* block = libspectrum_tape_block_alloc(LIBSPECTRUM_TAPE_BLOCK_PULSES);
    auto* pulses = libspectrum_new(libspectrum_dword, count);
    for (size_t i = 0; i < count; ++i) pulses[i] = static_cast<libspectrum_dword>(lengths[at + i]);
    libspectrum_tape_block_set_count(block, count);
    libspectrum_tape_block_set_pulse_lengths(block, pulses);
    libspectrum_tape_append_block(tape, block);
  }
}

// A tone (ID 0x12) or a pulse sequence (ID 0x13), then the pause after it
// as a block of its own (ID 0x20): neither holds one.
void AppendRegular(libspectrum_tape* tape, const TzxBlock& regular, uint32_t pause) {
  AppendTone(tape, regular.toneLength, regular.tonePulses);
  AppendPulses(tape, regular.pulseLengths);
  if (pause == 0) return;
  libspectrum_tape_block* block = libspectrum_tape_block_alloc(LIBSPECTRUM_TAPE_BLOCK_PAUSE);
  libspectrum_tape_block_set_pause(block, pause);
  libspectrum_tape_block_set_pause_tstates(block, pause * static_cast<libspectrum_dword>(Rom::ClockHz / 1000));
  // An allocated block's level and length in T-states are not set: a pause
  // at the low level, whole milliseconds, is an ordinary pause block.
  libspectrum_tape_block_set_level(block, 0);
  libspectrum_tape_append_block(tape, block);
}

// The bits of `bytes` at `t`'s bit lengths: into `first` (a turbo or a pure
// data block, its lead set) as many as it holds, the rest into pure data
// blocks (ID 0x14) after it; the pause after the last.
void AppendBits(libspectrum_tape* tape, libspectrum_tape_block* first, const BlockTiming& t,
                const std::vector<uint8_t>& bytes, uint32_t pause) {
  libspectrum_tape_block* block = first;
  for (size_t at = 0; at == 0 || at < bytes.size(); at += kMostDataBytes) {
    const bool last = at + kMostDataBytes >= bytes.size();
    if (block == nullptr) block = libspectrum_tape_block_alloc(LIBSPECTRUM_TAPE_BLOCK_PURE_DATA);
    libspectrum_tape_block_set_bit0_length(block, t.ZeroPulse);
    libspectrum_tape_block_set_bit1_length(block, t.OnePulse);
    libspectrum_tape_block_set_bits_in_last_byte(block, last ? t.UsedBits : 8);
    libspectrum_tape_block_set_data_length(block, std::min(kMostDataBytes, bytes.size() - at));
    libspectrum_tape_block_set_data(block, LibraryBytes(bytes, at, kMostDataBytes));
    libspectrum_tape_block_set_pause(block, last ? pause : 0);
    libspectrum_tape_append_block(tape, block);
    block = nullptr;
  }
}

// A pilot and two sync pulses: a turbo block (ID 0x11), after a tone of
// the pilot's pulses beyond what it holds.
void AppendTurbo(libspectrum_tape* tape, const BlockTiming& t, const std::vector<uint8_t>& bytes, uint32_t pause) {
  const int32_t pilot = std::min(t.PilotPulses, kMostTonePulses);
  AppendTone(tape, t.PilotPulse, t.PilotPulses - pilot);
  libspectrum_tape_block* block = libspectrum_tape_block_alloc(LIBSPECTRUM_TAPE_BLOCK_TURBO);
  libspectrum_tape_block_set_pilot_length(block, t.PilotPulse);
  libspectrum_tape_block_set_pilot_pulses(block, pilot);
  libspectrum_tape_block_set_sync1_length(block, t.Sync[0]);
  libspectrum_tape_block_set_sync2_length(block, t.Sync[1]);
  AppendBits(tape, block, t, bytes, pause);
}

// Any other sync: the pilot as a tone (ID 0x12), the sync as a sequence of
// pulses (ID 0x13), then the data alone (ID 0x14); a part the block lacks is
// left out.
void AppendPilotSyncAndData(libspectrum_tape* tape, const TzxBlock& timed, uint32_t pause) {
  const BlockTiming& t = timed.timing;
  AppendTone(tape, t.PilotPulse, t.PilotPulses);
  AppendPulses(tape, t.Sync);
  AppendBits(tape, nullptr, t, timed.bytes, pause);
}

// A block at its measured timings: as one turbo block where those fit one.
void AppendTimed(libspectrum_tape* tape, const TzxBlock& timed, uint32_t pause) {
  const BlockTiming& t = timed.timing;
  if (t.Sync.size() == 2 && t.PilotPulses > 0)
    AppendTurbo(tape, t, timed.bytes, pause);
  else
    AppendPilotSyncAndData(tape, timed, pause);
}

void AppendData(libspectrum_tape* tape, const std::vector<uint8_t>& bytes, uint32_t pause) {
  if (bytes.size() > kStandardBlockLimit) {
    // Longer than a standard block holds: a turbo block at the ROM's timings.
    const BlockTiming rom{Rom::PilotPulse,    Rom::PilotPulsesBefore(bytes[0]), {Rom::Sync1Pulse, Rom::Sync2Pulse},
                          Rom::ZeroPulse,     Rom::OnePulse,                    8};
    AppendTurbo(tape, rom, bytes, pause);
    return;
  }
  libspectrum_tape_block* block = libspectrum_tape_block_alloc(LIBSPECTRUM_TAPE_BLOCK_ROM);
  libspectrum_tape_block_set_data_length(block, bytes.size());
  libspectrum_tape_block_set_data(block, LibraryBytes(bytes, 0, bytes.size()));
  libspectrum_tape_block_set_pause(block, pause);
  libspectrum_tape_append_block(tape, block);
}

bool CswOfTzx(const std::vector<uint8_t>& tzx, std::vector<int>* firstBlocks, CswSink& sink, std::string& error);

bool LibraryReady(std::string& error) {
  static const bool ready = libspectrum_init() == LIBSPECTRUM_ERROR_NONE;
  if (!ready) error = "libspectrum did not start";
  return ready;
}

// How many blocks `tape` holds.
int BlockCount(libspectrum_tape* tape) {
  int count = 0;
  libspectrum_tape_iterator it;
  for (libspectrum_tape_block* block = libspectrum_tape_iterator_init(&it, tape); block != nullptr;
       block = libspectrum_tape_iterator_next(&it))
    ++count;
  return count;
}

// A TZX put together from libspectrum's blocks and blocks of our own bytes
// (libspectrum makes no generalized data block): the file so far, and a
// tape of the blocks since, which libspectrum writes when a block of ours
// comes or the file ends.
class TzxPieces {
 public:
  libspectrum_tape* Tape() { return tape_.get(); }
  // How many blocks the file holds so far.
  int Blocks() { return written_ + BlockCount(tape_.get()); }
  // `block` (a TZX block's bytes, its ID first) after those so far.
  bool Append(const std::vector<uint8_t>& block, std::string& error) {
    if (!WriteTape(error)) return false;
    file_.insert(file_.end(), block.begin(), block.end());
    ++written_;
    return true;
  }
  // The whole TZX file: libspectrum's blocks alone as it writes them, else the pieces.
  bool Finish(std::vector<uint8_t>& tzx, std::string& error) {
    if (!WriteTape(error)) return false;
    tzx = std::move(file_);
    return true;
  }

 private:
  static bool Write(libspectrum_tape* tape, std::vector<uint8_t>& image, std::string& error) {
    libspectrum_byte* buffer = nullptr;
    size_t length = 0;
    if (libspectrum_tape_write(&buffer, &length, tape, LIBSPECTRUM_ID_TAPE_TZX) != LIBSPECTRUM_ERROR_NONE) {
      error = "libspectrum could not make the TZX";
      return false;
    }
    image.assign(buffer, buffer + length);
    libspectrum_free(buffer);
    return true;
  }
  // The tape's blocks onto the file (the signature only once), the tape emptied.
  bool WriteTape(std::string& error) {
    const int blocks = BlockCount(tape_.get());
    if (blocks == 0 && !file_.empty()) return true;
    std::vector<uint8_t> written;
    if (!Write(tape_.get(), written, error)) return false;
    const size_t skip = file_.empty() ? 0 : std::min(kSignatureBytes, written.size());
    file_.insert(file_.end(), written.begin() + static_cast<long>(skip), written.end());
    written_ += blocks;
    tape_.reset(libspectrum_tape_alloc());
    return true;
  }

  static constexpr size_t kSignatureBytes = 10;  // "ZXTape!", 0x1A, the version
  std::unique_ptr<libspectrum_tape, TapeFree> tape_{libspectrum_tape_alloc()};
  std::vector<uint8_t> file_;
  int written_ = 0;
};

}  // namespace

uint32_t PauseMilliseconds(int32_t samples) {
  if (samples <= 0) return 0;
  const double ms = std::round(samples / 48.0);
  return ms > 65535 ? 65535 : static_cast<uint32_t>(ms);
}

namespace {

bool TzxOfBlocks(const std::string& recording, const std::vector<TzxBlock>& blocks, std::vector<uint8_t>& tzx,
                 std::vector<int>* firstBlocks, std::string& error) {
  if (!LibraryReady(error)) return false;
  TzxPieces pieces;
  AppendArchiveInfo(pieces.Tape(), recording);
  if (firstBlocks != nullptr) firstBlocks->clear();
  for (size_t i = 0; i < blocks.size(); ++i) {
    const TzxBlock& block = blocks[i];
    if (firstBlocks != nullptr) firstBlocks->push_back(pieces.Blocks());
    const uint32_t pause = i + 1 < blocks.size() ? PauseMilliseconds(blocks[i + 1].startPos - block.endPos) : 0;
    if (block.raw) {
      AppendRaw(pieces.Tape(), block, pause);
      continue;
    }
    if (block.tonePulses > 0 || !block.pulseLengths.empty()) {
      AppendRegular(pieces.Tape(), block, pause);
      continue;
    }
    if (block.checksumUnknown)
      AppendComment(pieces.Tape(), "The next block, at " + TimeText(block.startPos) +
                                       " in the recording, has no checksum its reader knows");
    else if (!block.checksumOk)
      AppendComment(pieces.Tape(), "The next block, at " + TimeText(block.startPos) + " in the recording, has a bad checksum");
    if (!block.symbols.Pulses.empty()) {
      if (!pieces.Append(GeneralizedBlock(block.timing, block.symbols, block.bytes, pause), error)) return false;
    } else if (block.timed) {
      AppendTimed(pieces.Tape(), block, pause);
    } else {
      AppendData(pieces.Tape(), block.bytes, pause);
    }
  }
  return pieces.Finish(tzx, error);
}

}  // namespace

bool MakeImage(const std::string& recording, const std::vector<TzxBlock>& blocks, ImageFormat format,
               std::vector<uint8_t>& image, std::vector<int>* firstBlocks, std::string& error) {
  if (format == ImageFormat::Tzx) return TzxOfBlocks(recording, blocks, image, firstBlocks, error);
  CswInMemory csw;
  if (!WriteCsw(recording, blocks, csw, firstBlocks, error)) return false;
  image = std::move(csw.File);
  return true;
}

bool WriteCsw(const std::string& recording, const std::vector<TzxBlock>& blocks, CswSink& sink,
              std::vector<int>* firstPulses, std::string& error) {
  std::vector<uint8_t> tzx;
  return TzxOfBlocks(recording, blocks, tzx, firstPulses, error) && CswOfTzx(tzx, firstPulses, sink, error);
}

bool MakeTzx(const std::string& recording, const std::vector<TzxBlock>& blocks, std::vector<uint8_t>& tzx,
             std::string& error) {
  return MakeImage(recording, blocks, ImageFormat::Tzx, tzx, nullptr, error);
}

// A CSW file on disk, given to libspectrum a slice at a time: each slice
// the file's header and whole runs of its data, played as one tape.
struct CswSlices {
  struct FileClose {
    void operator()(FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<FILE, FileClose> file;
  std::vector<uint8_t> header;
  std::vector<uint8_t> rest;  // a run cut off at the last slice's end
};

struct ImagePlayer {
  std::unique_ptr<libspectrum_tape, TapeFree> tape;
  int level = 0;  // the tape starts low
  bool ended = false;
  // The block the next edge comes from. libspectrum finds a block's position
  // by walking its list, so it is asked again only when a block ends.
  int position = 0;
  std::unique_ptr<CswSlices> slices;  // the file's slices still to play, if it is read so
};

namespace {

// The player's tape from `image`, its position at the tape's start.
bool ReadTape(ImagePlayer& player, const uint8_t* image, size_t size, std::string& error) {
  player.tape.reset(libspectrum_tape_alloc());
  if (libspectrum_tape_read(player.tape.get(), image, size, LIBSPECTRUM_ID_UNKNOWN, nullptr) !=
      LIBSPECTRUM_ERROR_NONE) {
    error = "libspectrum could not read the image back";
    return false;
  }
  player.ended = !libspectrum_tape_present(player.tape.get());
  if (!player.ended) libspectrum_tape_position(&player.position, player.tape.get());
  return true;
}

constexpr size_t kCswSliceBytes = 256 * 1024;

// The next slice of the player's CSW file as its tape; false when the file
// holds no more whole runs or cannot be read.
bool NextSlice(ImagePlayer& player, std::string& error) {
  CswSlices& slices = *player.slices;
  std::vector<uint8_t> slice = slices.header;
  slice.insert(slice.end(), slices.rest.begin(), slices.rest.end());
  const size_t had = slice.size();
  slice.resize(had + kCswSliceBytes);
  slice.resize(had + std::fread(slice.data() + had, 1, kCswSliceBytes, slices.file.get()));
  const size_t runs = CswWholeRuns(slice.data() + slices.header.size(), slice.size() - slices.header.size());
  slices.rest.assign(slice.begin() + static_cast<long>(slices.header.size() + runs), slice.end());
  if (runs == 0) return false;
  slice.resize(slices.header.size() + runs);
  return ReadTape(player, slice.data(), slice.size(), error);
}

}  // namespace

ImagePlayer* OpenPlayer(const std::vector<uint8_t>& image, std::string& error) {
  if (!LibraryReady(error)) return nullptr;
  auto player = std::make_unique<ImagePlayer>();
  if (!ReadTape(*player, image.data(), image.size(), error)) return nullptr;
  return player.release();
}

ImagePlayer* OpenCswPlayer(const std::string& path, std::string& error) {
  if (!LibraryReady(error)) return nullptr;
  auto slices = std::make_unique<CswSlices>();
  slices->file.reset(std::fopen(path.c_str(), "rb"));
  if (slices->file == nullptr) {
    error = "the CSW could not be read back: " + std::string(std::strerror(errno));
    return nullptr;
  }
  // Version 2.0, run-length encoded, with its extension if it has one.
  slices->header.resize(kCswHeaderBytes);
  const bool read = std::fread(slices->header.data(), 1, kCswHeaderBytes, slices->file.get()) == kCswHeaderBytes;
  if (!read || slices->header[23] != 2 || slices->header[33] != 1) {
    error = "the CSW read back is not a run-length file of version 2";
    return nullptr;
  }
  const size_t extension = slices->header[35];
  slices->header.resize(kCswHeaderBytes + extension);
  if (std::fread(slices->header.data() + kCswHeaderBytes, 1, extension, slices->file.get()) != extension) {
    error = "the CSW read back is cut short";
    return nullptr;
  }
  auto player = std::make_unique<ImagePlayer>();
  player->slices = std::move(slices);
  player->ended = true;
  if (NextSlice(*player, error)) return player.release();
  if (!error.empty()) return nullptr;
  return player.release();  // no pulses
}

bool NextPulse(ImagePlayer* player, uint64_t& tstates, int& block) {
  libspectrum_tape* tape = player->tape.get();
  tstates = 0;
  while (!player->ended) {
    const int position = player->position;
    libspectrum_dword length = 0;
    int flags = 0;
    if (libspectrum_tape_get_next_edge(&length, &flags, tape) != LIBSPECTRUM_ERROR_NONE) break;
    if (flags & LIBSPECTRUM_TAPE_FLAGS_BLOCK) libspectrum_tape_position(&player->position, tape);
    tstates += length;
    // At its end the tape would start again from its first block.
    player->ended = (flags & LIBSPECTRUM_TAPE_FLAGS_TAPE) != 0;
    if (player->ended && player->slices != nullptr) {
      std::string error;  // a slice libspectrum cannot read ends the tape there
      player->ended = !NextSlice(*player, error);
    }
    int level = player->level;
    if (flags & LIBSPECTRUM_TAPE_FLAGS_LEVEL_LOW)
      level = 0;
    else if (flags & LIBSPECTRUM_TAPE_FLAGS_LEVEL_HIGH)
      level = 1;
    else if (!(flags & LIBSPECTRUM_TAPE_FLAGS_NO_EDGE))
      level ^= 1;
    if (level != player->level) {
      player->level = level;
      block = position;
      return true;
    }
  }
  player->ended = true;
  return false;
}

void ClosePlayer(ImagePlayer* player) { delete player; }

namespace {

// libspectrum's own CSW writer (1.5) shrinks every pause to a few
// milliseconds: the CSW is made of the TZX's pulses as libspectrum plays
// them, pauses whole.
bool CswOfTzx(const std::vector<uint8_t>& tzx, std::vector<int>* firstBlocks, CswSink& sink, std::string& error) {
  std::unique_ptr<ImagePlayer, decltype(&ClosePlayer)> player(OpenPlayer(tzx, error), &ClosePlayer);
  if (player == nullptr) return false;
  const std::vector<int> blocks = firstBlocks != nullptr ? std::move(*firstBlocks) : std::vector<int>{};
  std::vector<int> firstPulses;
  CswPulses pulses(sink);
  uint64_t tstates = 0;
  int block = 0;
  while (NextPulse(player.get(), tstates, block)) {
    // The pulses of each item from the first that one of its blocks ends
    // (the items' first blocks in order, and the blocks played in order).
    while (firstPulses.size() < blocks.size() && blocks[firstPulses.size()] <= block)
      firstPulses.push_back(static_cast<int>(pulses.Count()));
    pulses.Add(tstates);
  }
  while (firstPulses.size() < blocks.size()) firstPulses.push_back(static_cast<int>(pulses.Count()));
  if (firstBlocks != nullptr) *firstBlocks = std::move(firstPulses);
  if (pulses.Finish()) return true;
  error = "the file could not be written whole";
  return false;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const TzxModule MorvaneTzx = {
    &MakeImage, &OpenPlayer, &NextPulse, &ClosePlayer, &WriteCsw, &OpenCswPlayer};
