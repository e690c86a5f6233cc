// JSON writer: each block becomes its object as it comes (the bytes are gone
// afterwards); the document is put together at the end.
#include "output/json_writer.h"

#include <nlohmann/json.hpp>

#include "core/block_judge.h"
#include "output/log_lines.h"
#include "platform/whole_file.h"

namespace {

// Fields in the order the README gives them.
using json = nlohmann::ordered_json;

// A recording's name need not be UTF-8: each byte that is not is written as
// U+FFFD, rather than ending the run.
std::string Text(const json& value, int indent = -1) {
  return value.dump(indent, ' ', false, json::error_handler_t::replace);
}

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

void JsonWriter::Write(const TapeItem& item, const Placement& where) {
  if (item.IsBlock())
    WriteBlock(item.Block(), where);
  else if (item.IsUndecoded())
    rawSignal_.emplace_back(item.From(), item.To());
}

void JsonWriter::WriteBlock(const DataBlock& block, const Placement& where) {
  const FinishedBlock& info = block.Info;
  json entry;
  entry["start"] = Moment(info.StartPos);
  entry["end"] = Moment(info.EndPos);
  if (info.IsHeader) {
    const uint8_t* header = block.Bytes.data();
    entry["kind"] = HeaderKind(header);
    entry["name"] = HeaderName(header);
    const bool noAutostart = header[1] == 0 && header[15] >= 0x80;
    entry["start_address"] = noAutostart ? json(nullptr) : json(HeaderWord(header + 14));
    entry["length"] = HeaderWord(header + 12);
  } else {
    entry["kind"] = "data";
    entry["name"] = nullptr;
    entry["start_address"] = nullptr;
    entry["length"] = block.Length();
  }
  entry["flag"] = block.Length() > 0 ? json(block.Bytes[0]) : json(nullptr);
  entry["bytes"] = block.Length();
  entry["checksum"] = block.ChecksumUnknown ? "unknown" : block.ChecksumOk() ? "ok" : "error";
  if (block.Timed) {
    const BlockTiming& t = block.Timing;
    const auto sync = [&t](size_t i) { return i < t.Sync.size() ? t.Sync[i] : 0; };
    entry["timing_tstates"] = {{"pilot", t.PilotPulse}, {"pilot_pulses", t.PilotPulses}, {"sync1", sync(0)},
                               {"sync2", sync(1)},      {"zero", t.ZeroPulse},           {"one", t.OnePulse},
                               {"used_bits", t.UsedBits}};
    // A sync of other than two pulses: all of them.
    if (t.Sync.size() != 2) entry["timing_tstates"]["sync"] = t.Sync;
    if (block.Generalized()) {
      entry["symbols_tstates"] = {{"bits", block.Symbols.Bits}, {"pulses", block.Symbols.Pulses}};
      if (!block.Symbols.Pilot.empty()) entry["symbols_tstates"]["pilot"] = block.Symbols.Pilot;
    }
  }
  entry["speed_percent"] = {{"from", info.SpeedFromPercent}, {"to", info.SpeedToPercent}};
  entry["doubts"] = {{"rest0", info.RestZeroCount},
                     {"float0", info.FloatZeroCount},
                     {"mid0", info.MidZeroCount},
                     {"mid1", info.MidOneCount},
                     {"overlen", info.OverLength}};
  entry["file"] = where.File.empty() ? json(nullptr) : json(where.File);
  entry["record"] = where.File.empty() ? json(nullptr) : json(where.Record);
  entry["pause_before"] = Moment(info.PauseBefore);
  entry["recovery"] = block.Recovery.empty() ? json(nullptr) : json(block.Recovery);
  entry["log_line"] = BlockLine(block);
  blocks_.push_back(Text(entry));
}

bool JsonWriter::Finish() {
  if (finished_) return true;
  finished_ = true;
  json document;
  document["recording"] = recording_;
  document["converted_from"] = conversion_.empty() ? json(nullptr) : json(conversion_);
  document["sample_rate"] = 48000;
  document["blocks"] = json::array();
  for (const std::string& text : blocks_) document["blocks"].push_back(json::parse(text));
  if (!rawSignal_.empty()) {
    document["raw_signal"] = json::array();
    for (const auto& [from, to] : rawSignal_) document["raw_signal"].push_back({{"start", Moment(from)}, {"end", Moment(to)}});
  }
  const std::string text = Text(document, 2) + "\n";
  return WriteWholeFile(path_, text.data(), text.size(), files_);
}
