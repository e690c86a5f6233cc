// TZX files made with libspectrum: a standard speed data block (ID 0x10)
// with the measured pause after it, a turbo speed block (ID 0x11) at the
// ROM's timings for a block too long for that and at its measured timings
// for a block at other timings (a pure tone, a pulse sequence and pure data,
// IDs 0x12, 0x13 and 0x14, where its sync is not two pulses or it has no
// pilot), a generalized data block (ID 0x19) for one of symbols, a direct
// recording (ID 0x15) of signal that no reader decodes, or a pure tone (ID
// 0x12) or pulse sequence (ID 0x13) and a pause (ID 0x20) where that signal
// is regular, a text description (ID 0x30) before a
// block whose checksum failed or is unknown, and an archive info block
// (ID 0x32) that names the recording (what a block's count or length does
// not hold goes on in blocks after it that play on as it would); the same tape as a CSW file of its
// pulses (output/csw_file.h); and
// either played back to pulses, as an emulator plays it. This is the TZX module (morvane-tzx.so): the
// program reaches it through TzxModule.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/tape.h"

class CswSink;

// A block of the recording, as the TZX file needs it; or, with `raw`, the
// levels of signal no reader decodes (1 bit a sample, the first in the top
// bit of bytes[0]).
struct TzxBlock {
  std::vector<uint8_t> bytes;
  int32_t startPos = 0, endPos = 0;
  bool checksumOk = true;
  bool checksumUnknown = false;
  bool timed = false;  // at `timing`; else at the ROM's
  BlockTiming timing;
  DataSymbols symbols;  // a generalized block's (ID 0x19), after `timing`'s pilot and sync
  bool raw = false;
  // Or a tone (tonePulses pulses of toneLength T-states), or a pulse
  // sequence (pulseLengths, in T-states): signal no reader decodes, regular.
  int32_t toneLength = 0, tonePulses = 0;
  std::vector<int32_t> pulseLengths;
};

// What an image is written as: a TZX file, or a CSW file of the same tape's pulses.
enum class ImageFormat { Tzx, Csw };

// `blocks`, in order, as the bytes of a file of `format` in `image`;
// `recording` is named in its archive info. With `firstBlocks`, for each of
// `blocks` the index of the TZX file's first block that plays it, or of the
// CSW file's first pulse. A CSW is the TZX as libspectrum plays it, each
// pulse at the file's rate, pauses whole. False with the reason in `error`
// when it cannot.
bool MakeImage(const std::string& recording, const std::vector<TzxBlock>& blocks, ImageFormat format,
               std::vector<uint8_t>& image, std::vector<int>* firstBlocks, std::string& error);
// The CSW file of `blocks` (as MakeImage makes it) into `sink` as its
// pulses are made, so that it takes no more memory for a longer tape;
// `firstPulses` as MakeImage's `firstBlocks`. False with the reason in
// `error` when it cannot be made or the sink fails.
bool WriteCsw(const std::string& recording, const std::vector<TzxBlock>& blocks, CswSink& sink,
              std::vector<int>* firstPulses, std::string& error);
// The same as a TZX file.
bool MakeTzx(const std::string& recording, const std::vector<TzxBlock>& blocks, std::vector<uint8_t>& tzx,
             std::string& error);

// An image file played back as an emulator plays it, one pulse at a time.
struct ImagePlayer;
// The player of `image` (a TZX or CSW file); nothing, with the reason in
// `error`, when libspectrum cannot read it.
ImagePlayer* OpenPlayer(const std::vector<uint8_t>& image, std::string& error);
// The player of the CSW file (run-length encoded, as WriteCsw writes it) at
// `path`, read from the file a slice at a time: it plays as OpenPlayer
// plays the whole file.
ImagePlayer* OpenCswPlayer(const std::string& path, std::string& error);
// The next pulse: T-states from one change of level to the next, and the
// index of the file's block whose change ends it. False at the tape's end.
bool NextPulse(ImagePlayer* player, uint64_t& tstates, int& block);
void ClosePlayer(ImagePlayer* player);

// The pause between two blocks as a TZX block gives it: milliseconds,
// rounded, at most 65535.
uint32_t PauseMilliseconds(int32_t samples);

// The table of the TZX module.
struct TzxModule {
  decltype(&MakeImage) Make;
  decltype(&OpenPlayer) Open;
  decltype(&NextPulse) Next;
  decltype(&ClosePlayer) Close;
  decltype(&WriteCsw) Csw;
  decltype(&OpenCswPlayer) OpenCsw;
};
constexpr const char* kTzxModuleFile = "morvane-tzx.so";
constexpr const char* kTzxModuleEntry = "MorvaneTzx";
