// Benchmark recordings.
#include "bench_tape.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "support/signal_gen.h"

namespace {

// Makes synthetic tapes and writes them as a WAV file. WriteTapeRecording takes tapes from
// MakeTape, renders one block at a time with RenderPieces, and appends blocks until the next would
// not fit. The content generators draw from one random engine, so the order of their calls decides
// what a tape holds, and the fixed seeds make the recording repeatable. A single Degrader serves
// the whole file, as its filter level must run on across blocks.
constexpr double kPi = 3.141592653589793;

std::vector<uint8_t> BasicBytes(std::mt19937& random, int length) {
  // Line-numbered text: mostly printable characters, as a BASIC listing is.
  static const char kText[] = "10 CLEAR 24999: LOAD \"\"SCREEN$ : LOAD \"\"CODE : RANDOMIZE USR 25000\r";
  std::vector<uint8_t> bytes(length);
  // sizeof counts the terminating zero; taking one off keeps it out of the bytes, here and in the
  // wrap-round below.
  const size_t offset = random() % (sizeof kText - 1);
  for (int i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(kText[(offset + i) % (sizeof kText - 1)]);
  return bytes;
}

std::vector<uint8_t> ScreenBytes(std::mt19937& random) {
  // Bitmap bands and stripes over attribute blocks of colour.
  std::vector<uint8_t> bytes(6912);
  const int stripe = 1 + static_cast<int>(random() % 7);
  for (int i = 0; i < 6144; ++i) bytes[i] = static_cast<uint8_t>((i / 32) % (stripe + 1) == 0 ? 0xFF : (i * 37) >> 3);
  // Eight bands of 96 bytes: i = 6144 gives 64 & 7 = 0, so 0x38, and the last byte, i = 6911,
  // gives 71 & 7 = 7, so 0x3F.
  for (int i = 6144; i < 6912; ++i) bytes[i] = static_cast<uint8_t>(0x38 | ((i / 96) & 7));
  return bytes;
}

std::vector<uint8_t> CodeBytes(std::mt19937& random, int length) {
  std::vector<uint8_t> bytes(length);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

void WriteLittleEndian(FILE* file, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) std::fputc((value >> (8 * i)) & 0xFF, file);
}

void WriteWaveHeader(FILE* file, uint32_t dataBytes) {
  std::fputs("RIFF", file);
  // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for the
  // data chunk's header make 36.
  WriteLittleEndian(file, 36 + dataBytes, 4);
  std::fputs("WAVEfmt ", file);
  WriteLittleEndian(file, 16, 4);
  WriteLittleEndian(file, 1, 2);  // PCM
  WriteLittleEndian(file, 1, 2);  // mono
  WriteLittleEndian(file, kSampleRate, 4);
  // Bytes per second, then bytes per sample frame, then bits per sample.
  WriteLittleEndian(file, kSampleRate * 2, 4);
  WriteLittleEndian(file, 2, 2);
  WriteLittleEndian(file, 16, 2);
  std::fputs("data", file);
  WriteLittleEndian(file, dataBytes, 4);
}

bool WriteSamples(FILE* file, const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    // Going through unsigned keeps the bit pattern, and the low byte goes first whatever the
    // machine's own order: -2 is 0xFFFE, written FE FF.
    const uint16_t bits = static_cast<uint16_t>(samples[i]);
    bytes[2 * i] = bits & 0xFF;
    bytes[2 * i + 1] = bits >> 8;
  }
  return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

}  // namespace

void Degrader::Apply(std::vector<int16_t>& samples) {
  // A one-pole low-pass rounds the square edges the way playback does.
  constexpr double kSmoothing = 0.35;
  constexpr double kGain = 0.45;
  constexpr double kOffset = -180.0;
  for (int16_t& sample : samples) {
    // Each sample closes 35% of the gap to the input: from level 0, an input held at 10000 gives
    // 3500, then 5775.
    level_ += kSmoothing * (sample - level_);
    const double value = kGain * level_ + kOffset + noise_(random_);
    // Clamp before the cast, since converting an out-of-range double to int16_t is undefined.
    sample = static_cast<int16_t>(std::clamp(std::round(value), -32768.0, 32767.0));
  }
}

std::vector<TapePiece> MakeTape(std::mt19937& random, int tapeNumber) {
  // At most two digits, so the longest name, such as "screen99", has eight characters.
  const std::string suffix = std::to_string(tapeNumber % 100);
  const int basicLength = 200 + static_cast<int>(random() % 1300);
  const int codeLength = 2048 + static_cast<int>(random() % 10240);
  const uint16_t codeStart = 25000;
  std::vector<TapePiece> tape;
  tape.push_back({HeaderBlock(0, "loader" + suffix, basicLength, 10, basicLength), 1.0});
  tape.push_back({TapeBlock(0xFF, BasicBytes(random, basicLength)), 1.5});
  tape.push_back({HeaderBlock(3, "screen" + suffix, 6912, 16384), 1.0});
  tape.push_back({TapeBlock(0xFF, ScreenBytes(random)), 1.5});
  tape.push_back({HeaderBlock(3, "code" + suffix, codeLength, codeStart), 1.0});
  tape.push_back({TapeBlock(0xFF, CodeBytes(random, codeLength)), 4.0});
  return tape;
}

std::vector<int16_t> RenderPieces(const std::vector<TapePiece>& pieces, Degrader* degrader) {
  SignalBuilder signal;
  for (const TapePiece& piece : pieces) {
    signal.StandardBlock(piece.bytes);
    signal.Silence(static_cast<int>(piece.pauseSeconds * kSampleRate));
  }
  if (degrader != nullptr) degrader->Apply(signal.samples);
  return signal.samples;
}

bool WriteTapeRecording(const std::string& path, double seconds, bool degraded, RecordingSummary& summary) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const int64_t total = static_cast<int64_t>(seconds * kSampleRate);
  // The header goes out first with the final size, so exactly `total` samples must follow; the
  // silence at the end makes up the difference.
  WriteWaveHeader(file, static_cast<uint32_t>(total * 2));

  std::mt19937 random(20240601);
  Degrader degrader(7);
  summary = RecordingSummary{};
  bool ok = true;
  // Whole blocks only: the block that would run past the end is left out.
  for (bool full = false; !full && ok;) {
    ++summary.tapes;
    for (const TapePiece& piece : MakeTape(random, summary.tapes)) {
      std::vector<int16_t> samples = RenderPieces({piece}, degraded ? &degrader : nullptr);
      // The block is already rendered when it proves too long, so a tape can be counted in `tapes`
      // with none of its blocks written.
      if (summary.samples + static_cast<int64_t>(samples.size()) > total) {
        full = true;
        break;
      }
      ok = ok && WriteSamples(file, samples);
      summary.samples += static_cast<int64_t>(samples.size());
      ++summary.blocks;
    }
  }
  std::vector<int16_t> silence(static_cast<size_t>(total - summary.samples), 0);
  // The filler passes through the same filter, so a worn recording keeps its offset and noise to
  // the last sample.
  if (degraded) degrader.Apply(silence);
  ok = ok && WriteSamples(file, silence);
  summary.samples = total;
  // fclose comes first so that the file is closed even after a failed write; its result also
  // reports buffered bytes that could not be written.
  return std::fclose(file) == 0 && ok;
}
