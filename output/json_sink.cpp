// JSON sink: each block becomes its object as it comes (the bytes are gone
// afterwards); the document is put together at the end.
#include "output/json_sink.h"

#include <nlohmann/json.hpp>

#include "core/block_judge.h"
#include "platform/whole_file.h"

namespace {

// Fields in the order the README gives them.
using json = nlohmann::ordered_json;

// Collects a run's blocks and writes them as one JSON document. OnBlock turns each block into an
// object and keeps only its text, and OnRawSignal keeps the bounds of a stretch; Close parses the
// texts back, adds the facts about the recording and writes the file. Positions are samples at
// 48000 a second, given in both units: 24000 samples are 0.5 seconds.
json Moment(int32_t samples) { return {{"seconds", samples / 48000.0}, {"samples", samples}}; }

// The header's kind, as the log names it.
const char* HeaderKind(const uint8_t* header) {
  switch (header[1]) {
    case 0: return "program";
    case 1: return "number array";
    case 2: return "character array";
    default: return IsScreenHeader(header) ? "screen" : "code";
  }
}

// The name's ten bytes, each unprintable one as '?', as the log shows it.
std::string HeaderName(const uint8_t* header) {
  std::string name;
  for (int i = 2; i < 12; ++i) name += header[i] < 32 || header[i] > 126 ? '?' : static_cast<char>(header[i]);
  return name;
}

}  // namespace

// Only a reference to tap is kept, so it must outlive this sink; the strings are copied.
JsonSink::JsonSink(const std::string& path, const std::string& recording, const std::string& conversion,
                   const TapLogSink& tap, RunFiles* files)
    : path_(path), recording_(recording), conversion_(conversion), tap_(tap), files_(files) {}

void JsonSink::OnBlock(const FinishedBlock& block) {
  json entry;
  entry["start"] = Moment(block.StartPos);
  entry["end"] = Moment(block.EndPos);
  if (block.IsHeader) {
    // The reads below reach byte 15, so a block marked as a header must have at least 16 bytes.
    const uint8_t* header = block.Bytes;
    entry["kind"] = HeaderKind(header);
    entry["name"] = HeaderName(header);
    // Byte 15 is the high byte of the word at 14, so 0x80 or more there means a value of 32768 or
    // above, which in a program's header stands for no autostart line.
    const bool noAutostart = header[1] == 0 && header[15] >= 0x80;
    entry["start_address"] = noAutostart ? json(nullptr) : json(HeaderWord(header + 14));
    // The length the header states for its data; the header's own size goes into "bytes".
    entry["length"] = HeaderWord(header + 12);
  } else {
    entry["kind"] = "data";
    entry["name"] = nullptr;
    entry["start_address"] = nullptr;
    entry["length"] = block.Length;
  }
  // The flag is the block's first byte, so an empty block has none.
  entry["flag"] = block.Length > 0 ? json(block.Bytes[0]) : json(nullptr);
  entry["bytes"] = block.Length;
  // Unknown is tested first, so ChecksumOk() is not asked about such a block.
  entry["checksum"] = block.ChecksumUnknown ? "unknown" : block.ChecksumOk() ? "ok" : "error";
  if (block.Timed) {
    const BlockTiming& t = block.Timing;
    entry["timing_tstates"] = {{"pilot", t.PilotPulse}, {"pilot_pulses", t.PilotPulses}, {"sync1", t.Sync1},
                               {"sync2", t.Sync2},      {"zero", t.ZeroPulse},           {"one", t.OnePulse},
                               {"used_bits", t.UsedBits}};
  }
  entry["speed_percent"] = {{"from", block.SpeedFromPercent}, {"to", block.SpeedToPercent}};
  entry["doubts"] = {{"rest0", block.RestZeroCount},
                     {"float0", block.FloatZeroCount},
                     {"mid0", block.MidZeroCount},
                     {"mid1", block.MidOneCount},
                     {"overlen", block.OverLength}};
  // This is the place of the latest block, so the TAP sink must have handled this same block
  // before this call.
  const BlockPlace& place = tap_.Tap().LastPlace();
  entry["file"] = place.File.empty() ? json(nullptr) : json(place.File);
  entry["record"] = place.File.empty() ? json(nullptr) : json(place.Record);
  entry["pause_before"] = Moment(block.PauseBefore);
  entry["recovery"] = block.Recovery.empty() ? json(nullptr) : json(block.Recovery);
  entry["log_line"] = BlockLine(block);
  blocks_.push_back(entry.dump());
}

void JsonSink::OnRawSignal(int32_t fromPos, int32_t toPos, const std::vector<uint8_t>& /*levels*/) {
  rawSignal_.emplace_back(fromPos, toPos);
}

bool JsonSink::Close() {
  if (closed_) return true;
  // Set before the write, so the document is put together at most once.
  closed_ = true;
  json document;
  document["recording"] = recording_;
  document["converted_from"] = conversion_.empty() ? json(nullptr) : json(conversion_);
  document["sample_rate"] = 48000;
  document["blocks"] = json::array();
  // Parsed again so that each block goes in as an object; the text itself would become one quoted
  // string.
  for (const std::string& text : blocks_) document["blocks"].push_back(json::parse(text));
  // The key is left out when no raw signal came, so a script must not count on it.
  if (!rawSignal_.empty()) {
    document["raw_signal"] = json::array();
    for (const auto& [from, to] : rawSignal_) document["raw_signal"].push_back({{"start", Moment(from)}, {"end", Moment(to)}});
  }
  const std::string text = document.dump(2) + "\n";
  return WriteWholeFile(path_, text.data(), text.size(), files_);
}
