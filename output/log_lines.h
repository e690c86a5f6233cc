// The lines of Log.txt: a block's, a pause's and that of signal no reader
// decodes, and the times they show.
#pragma once

#include <cstdint>
#include <string>

#include "core/ports.h"
#include "core/tape.h"

// "%02d:%02d" (minutes, seconds) of a sample position at 48 kHz.
std::string TimeText(int32_t position);

// The log's line for a block of the tape, with what recovery did to it,
// without its line end.
std::string BlockLine(const DataBlock& block);
// The line after a generalized block's: its symbols, each value's pulses in
// T-states ("Symbols of 2 bits: 00 = 300+500 T, 01 = ..."); empty for any
// other block.
std::string SymbolsLine(const DataBlock& block);
// The line of a block as the session finished it: read as it stands.
std::string BlockLine(const FinishedBlock& block);

// The log's text for a pause from `fromPos` to `toPos`, an empty line before
// and after it.
std::string PauseText(int32_t fromPos, int32_t toPos);
// The log's text for signal no reader decodes, an empty line before it.
std::string RawSignalText(int32_t fromPos, int32_t toPos);
// The same for a tone or a pulse sequence, with its pulses.
std::string ToneText(const Tone& tone);
std::string PulseSequenceText(const PulseSequence& pulses);
