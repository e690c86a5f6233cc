// Whether a reading kept every block of a plain reading that the trust rules
// believe: each such block of the first folder must be among the blocks of
// the second, with the same bytes, over the same stretch of the recording.
// Each folder is a run's output with Blocks.json; a block's bytes come from
// the TAP record (or long block file) the JSON names.
//
//   plain_kept <plain folder> <reading folder>
//
// Prints each block lost and what the reading holds there; exit 0 when none
// was lost, 1 when some was, 2 when a folder cannot be read.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "recovery/trust.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("can't read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The records of a TAP file: a 2-byte little-endian length, then the bytes.
std::vector<Bytes> TapRecords(const std::string& path) {
  const Bytes file = ReadWholeFile(path);
  std::vector<Bytes> records;
  for (size_t at = 0; at < file.size();) {
    if (file.size() - at < 2) throw std::runtime_error(path + " ends inside a record");
    const size_t length = file[at] | file[at + 1] << 8;
    at += 2;
    if (file.size() - at < length) throw std::runtime_error(path + " ends inside a record");
    records.emplace_back(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + length));
    at += length;
  }
  return records;
}

// A block as Blocks.json describes it, with its bytes: enough for the trust rules.
struct WrittenBlock {
  DataBlock Block;
  std::string What;  // its log line, to say which it is
};

class Folder {
 public:
  explicit Folder(const std::string& path) : path_(path) {
    std::ifstream in(path + "/Blocks.json");
    if (!in) throw std::runtime_error("can't read " + path + "/Blocks.json");
    const nlohmann::json document = nlohmann::json::parse(in);
    for (const nlohmann::json& entry : document.at("blocks")) blocks_.push_back(Read(entry));
  }

  const std::vector<WrittenBlock>& Blocks() const { return blocks_; }

 private:
  WrittenBlock Read(const nlohmann::json& entry) {
    WrittenBlock written;
    DataBlock& block = written.Block;
    written.What = entry.at("log_line").get<std::string>();
    if (!entry.at("file").is_null())
      block.Bytes = BytesOf(entry.at("file"), entry.at("record"));
    else if (entry.at("bytes") != 0)
      throw std::runtime_error(path_ + ": '" + written.What + "' is in no file");
    block.Rejudge();  // length, checksum and kind from the bytes
    FinishedBlock& info = block.Info;
    info.StartPos = entry.at("start").at("samples");
    info.EndPos = entry.at("end").at("samples");
    const nlohmann::json& doubts = entry.at("doubts");
    info.RestZeroCount = doubts.at("rest0");
    info.FloatZeroCount = doubts.at("float0");
    info.MidZeroCount = doubts.at("mid0");
    info.MidOneCount = doubts.at("mid1");
    info.OverLength = doubts.at("overlen");
    block.ChecksumUnknown = entry.at("checksum") == "unknown";
    if ((entry.at("checksum") == "ok") != block.ChecksumOk() || (entry.at("kind") != "data") != info.IsHeader)
      throw std::runtime_error(path_ + ": the bytes of '" + written.What + "' are not those it describes");
    return written;
  }

  Bytes BytesOf(const std::string& file, int record) {
    const std::string path = path_ + "/" + file;
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".raw") == 0) return ReadWholeFile(path);
    auto [at, added] = records_.try_emplace(file);
    if (added) at->second = TapRecords(path);
    if (record < 0 || static_cast<size_t>(record) >= at->second.size())
      throw std::runtime_error(path + " has no record " + std::to_string(record));
    return at->second[static_cast<size_t>(record)];
  }

  std::string path_;
  std::vector<WrittenBlock> blocks_;
  std::map<std::string, std::vector<Bytes>> records_;  // by TAP file
};

// Over one stretch: a block whose end lies at its start counts as one sample long.
bool SameStretch(const DataBlock& a, const DataBlock& b) {
  const int32_t aEnd = std::max(a.Info.EndPos, a.Info.StartPos + 1), bEnd = std::max(b.Info.EndPos, b.Info.StartPos + 1);
  return a.Info.StartPos < bEnd && b.Info.StartPos < aEnd;
}

// What `reading` holds over the stretch of `block`, said for a message.
std::string HeldThere(const std::vector<WrittenBlock>& reading, const DataBlock& block) {
  std::ostringstream held;
  for (const WrittenBlock& other : reading)
    if (SameStretch(other.Block, block))
      held << "\n    there: " << other.What << " (samples " << other.Block.Info.StartPos << "-"
           << other.Block.Info.EndPos << ", other bytes)";
  const std::string text = held.str();
  return text.empty() ? "\n    there: no block" : text;
}

// The trusted blocks of `plain` that `reading` lacks, one message each.
std::vector<std::string> Lost(const Folder& plain, const Folder& reading) {
  std::vector<std::string> lost;
  const DataBlock* before = nullptr;
  for (const WrittenBlock& written : plain.Blocks()) {
    const DataBlock& block = written.Block;
    const bool believed = IsTrusted(before, block);
    before = &block;
    if (!believed) continue;
    const auto& blocks = reading.Blocks();
    const bool kept = std::any_of(blocks.begin(), blocks.end(), [&](const WrittenBlock& other) {
      return SameStretch(other.Block, block) && other.Block.Bytes == block.Bytes;
    });
    if (!kept)
      lost.push_back(written.What + " (samples " + std::to_string(block.Info.StartPos) + "-" +
                     std::to_string(block.Info.EndPos) + ")" + HeldThere(blocks, block));
  }
  return lost;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: plain_kept <plain folder> <reading folder>\n";
    return 2;
  }
  try {
    const std::vector<std::string> lost = Lost(Folder(argv[1]), Folder(argv[2]));
    for (const std::string& message : lost) std::cout << "lost: " << message << "\n";
    return lost.empty() ? 0 : 1;
  } catch (const std::exception& error) {
    std::cerr << "plain_kept: " << error.what() << "\n";
    return 2;
  }
}
