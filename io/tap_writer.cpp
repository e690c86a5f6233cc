// TAP writer: base names, numbered files and records, and long blocks.
#include "io/tap_writer.h"

#include <cerrno>
#include <cstring>

namespace {

// Turns blocks into numbered TAP files. SetName closes the open file and builds a new base name;
// the first block after that makes WriteBlock open a file, which stays open and takes further
// records until the next SetName or Close. A block too long for a record gets a raw file of its
// own and leaves the open TAP file as it is. A failed write sets a flag that is never cleared, and
// Close reports it.
bool IsFileNameUnsafe(uint8_t c) {
  return c < 32 || c > 126 || std::strchr("\"*/:<>?\\|", c) != nullptr;
}

}  // namespace

TapWriter::TapWriter(const std::string& directory, LogFile& log) : directory_(directory), log_(log) {
  SetName(6, reinterpret_cast<const uint8_t*>("Noname"));
}

// Writes bytes; notes a failure for the end of the run.
void TapWriter::WriteBytes(FILE* file, const uint8_t* bytes, size_t count) {
  if (std::fwrite(bytes, 1, count, file) != count) writeFailed_ = true;
}

void TapWriter::ReportCreateFailure(const std::string& name) {
  std::fprintf(stderr, "Can't create TAP file %s%s: %s\n", directory_.c_str(), name.c_str(), std::strerror(errno));
  log_.Write("*** Can't create this TAP file: the block is not saved! ***\n");
}

// Saves a block whose length does not fit a TAP record, byte for byte.
void TapWriter::SaveLongBlock(int32_t n, const uint8_t* bytes) {
  std::string base(baseName_);
  if (base.size() >= 4) base.resize(base.size() - 4);  // drop ".tap"
  char number[16];
  std::snprintf(number, sizeof number, "long_%03d_", longBlockNumber_++);
  const std::string name = number + base + ".raw";
  char line[512];
  std::snprintf(line, sizeof line, "\nLong block of %d bytes does not fit a TAP record: kept whole in %s\n", n,
                name.c_str());
  log_.Write(line);
  FILE* file = std::fopen((directory_ + name).c_str(), "wb");
  if (file == nullptr) {
    ReportCreateFailure(name);
    return;
  }
  WriteBytes(file, bytes, static_cast<size_t>(n));
  if (std::fclose(file) != 0) writeFailed_ = true;
}

void TapWriter::SetName(int n, const uint8_t* name) {
  Close();
  int length = 0;
  // Characters are replaced one for one, so n plus the five bytes of ".tap" and its terminator
  // must fit baseName_.
  for (int i = 0; i < n; ++i) baseName_[length++] = IsFileNameUnsafe(name[i]) ? '_' : static_cast<char>(name[i]);
  while (length > 0 && baseName_[length - 1] == ' ') --length;
  std::memcpy(baseName_ + length, ".tap", 5);
}

void TapWriter::WriteBlock(int32_t n, const uint8_t* bytes) {
  if (n > MaxTapRecordLength) {
    SaveLongBlock(n, bytes);
    return;
  }
  if (file_ == nullptr) {
    char number[16];
    std::snprintf(number, sizeof number, "%03d_", fileNumber_);
    const std::string name = number + std::string(baseName_);
    file_ = std::fopen((directory_ + name).c_str(), "wb");
    // Advances even when the open failed, so a retry gets a new number.
    ++fileNumber_;
    char line[512];
    std::snprintf(line, sizeof line, "\nFilename: %s\n", name.c_str());
    log_.Write(line);
    if (file_ == nullptr) {
      ReportCreateFailure(name);
      return;  // the next block tries a new file
    }
  }
  // Low byte first: a block of 6914 bytes gives 2 and 27, as 27 * 256 + 2 = 6914.
  const uint8_t length[2] = {static_cast<uint8_t>(n % 256), static_cast<uint8_t>((n / 256) % 256)};
  WriteBytes(file_, length, 2);
  WriteBytes(file_, bytes, static_cast<size_t>(n));
}

bool TapWriter::Close() {
  if (file_ == nullptr) return !writeFailed_;
  if (std::ferror(file_)) writeFailed_ = true;
  // Buffered bytes may reach the disk only here, so a full disk can first show as a failed fclose.
  if (std::fclose(file_) != 0) writeFailed_ = true;
  file_ = nullptr;
  return !writeFailed_;
}
