// TAP writer: base names, numbered files and records. Blocks too long for a
// record's 2-byte length are kept whole in a raw file beside the TAP files.
#include "output/tap_writer.h"

#include <cerrno>
#include <cstring>

#include "output/log_file.h"

TapWriterState TapWriter;

namespace {

bool IsFileNameUnsafe(uint8_t c) {
  return c < 32 || c > 126 || std::strchr("\"*/:<>?\\|", c) != nullptr;
}

// Writes bytes; notes a failure for the end of the run.
void WriteBytes(FILE* file, const uint8_t* bytes, size_t count) {
  if (std::fwrite(bytes, 1, count, file) != count) TapWriter.WriteFailed = true;
}

void ReportCreateFailure(const std::string& name) {
  std::fprintf(stderr, "Can't create TAP file %s%s: %s\n", TapWriter.Directory.c_str(), name.c_str(),
               std::strerror(errno));
  WriteLog("*** Can't create this TAP file: the block is not saved! ***\n");
}

// Saves a block whose length does not fit a TAP record, byte for byte.
void SaveLongBlock(int32_t n, const uint8_t* bytes) {
  std::string base(TapWriter.TapBaseName);
  if (base.size() >= 4) base.resize(base.size() - 4);  // drop ".tap"
  char number[16];
  std::snprintf(number, sizeof number, "long_%03d_", TapWriter.LongBlockNumber++);
  const std::string name = number + base + ".raw";
  char line[512];
  std::snprintf(line, sizeof line, "\nLong block of %d bytes does not fit a TAP record: kept whole in %s\n", n,
                name.c_str());
  WriteLog(line);
  FILE* file = std::fopen((TapWriter.Directory + name).c_str(), "wb");
  if (file == nullptr) {
    ReportCreateFailure(name);
    return;
  }
  WriteBytes(file, bytes, static_cast<size_t>(n));
  if (std::fclose(file) != 0) TapWriter.WriteFailed = true;
}

}  // namespace

void ResetTapWriter(const std::string& directory) {
  TapWriter = TapWriterState{};
  TapWriter.Directory = directory;
}

void SetTapName(int n, const uint8_t* name) {
  CloseTapFile();
  char* out = TapWriter.TapBaseName;
  int length = 0;
  for (int i = 0; i < n; ++i) out[length++] = IsFileNameUnsafe(name[i]) ? '_' : static_cast<char>(name[i]);
  while (length > 0 && out[length - 1] == ' ') --length;
  std::memcpy(out + length, ".tap", 5);
}

void WriteTapBlock(int32_t n, const uint8_t* bytes) {
  if (n > MaxTapRecordLength) {
    SaveLongBlock(n, bytes);
    return;
  }
  if (TapWriter.TapFile == nullptr) {
    char number[16];
    std::snprintf(number, sizeof number, "%03d_", TapWriter.TapFileNumber);
    const std::string name = number + std::string(TapWriter.TapBaseName);
    TapWriter.TapFile = std::fopen((TapWriter.Directory + name).c_str(), "wb");
    ++TapWriter.TapFileNumber;
    char line[512];
    std::snprintf(line, sizeof line, "\nFilename: %s\n", name.c_str());
    WriteLog(line);
    if (TapWriter.TapFile == nullptr) {
      ReportCreateFailure(name);
      return;  // the next block tries a new file
    }
  }
  const uint8_t length[2] = {static_cast<uint8_t>(n % 256), static_cast<uint8_t>((n / 256) % 256)};
  WriteBytes(TapWriter.TapFile, length, 2);
  WriteBytes(TapWriter.TapFile, bytes, static_cast<size_t>(n));
}

bool CloseTapFile() {
  if (TapWriter.TapFile == nullptr) return !TapWriter.WriteFailed;
  if (std::ferror(TapWriter.TapFile)) TapWriter.WriteFailed = true;
  if (std::fclose(TapWriter.TapFile) != 0) TapWriter.WriteFailed = true;
  TapWriter.TapFile = nullptr;
  return !TapWriter.WriteFailed;
}
