// TAP writer: base names, numbered files and records, and long blocks.
#include "output/tap_writer.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "platform/output_file.h"

namespace {

// Cuts an open file back to `size` bytes.
bool CutFile(FILE* file, long size) {
#ifdef _WIN32
  return _chsize_s(_fileno(file), size) == 0 && std::fseek(file, size, SEEK_SET) == 0;
#else
  return ftruncate(fileno(file), size) == 0 && std::fseek(file, size, SEEK_SET) == 0;
#endif

}

bool IsFileNameUnsafe(uint8_t c) {
  return c < 32 || c > 126 || std::strchr("\"*/:<>?\\|", c) != nullptr;
}

}  // namespace

TapWriter::TapWriter(const std::string& directory, LogFile& log, RunFiles* files)
    : directory_(directory), log_(log), files_(files) {
  SetName(6, reinterpret_cast<const uint8_t*>("Noname"));
}

void TapWriter::ReportCreateFailure(const std::string& name, int error) {
  std::fprintf(stderr, "morvane: can't create TAP file %s%s: %s\n", directory_.c_str(), name.c_str(), OutputErrorText(error).c_str());
  log_.Write("*** Can't create this TAP file: the block is not saved! ***\n");
  writeFailed_ = true;
}

void TapWriter::ReportWriteFailure(const std::string& name, int error) {
  std::fprintf(stderr, "morvane: can't write the block into %s%s: %s\n", directory_.c_str(), name.c_str(),
               std::strerror(error));
  log_.Write("*** Can't write this block into " + name + ": the block is not saved! ***\n");
  writeFailed_ = true;
}

FILE* TapWriter::CreateFile(const std::string& name) {
  return files_ != nullptr ? files_->Create(name) : OpenOutputFile(directory_ + name);
}

// A file made by CreateFile is closed, `whole` or not; false (said by the
// run's files) when it does not take its place.
bool TapWriter::FinishFile(const std::string& name, bool whole) {
  if (files_ == nullptr || files_->Finished(name, whole)) return true;
  writeFailed_ = true;
  return false;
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
  FILE* file = CreateFile(name);
  if (file == nullptr) {
    ReportCreateFailure(name, errno);
    return;
  }
  const std::string path = files_ != nullptr ? files_->WritingPath(name) : directory_ + name;
  errno = 0;
  const bool written = std::fwrite(bytes, 1, static_cast<size_t>(n), file) == static_cast<size_t>(n);
  const int error = errno;
  if (std::fclose(file) != 0 || !written) {
    ReportWriteFailure(name, error != 0 ? error : errno);
    std::remove(path.c_str());
    FinishFile(name, false);
    return;
  }
  if (FinishFile(name, true)) lastPlace_ = {name, 0};
}

// Writes one record straight to the disk; if it cannot be written whole, cuts
// the file back to the records before it.
bool TapWriter::WriteRecord(int32_t n, const uint8_t* bytes) {
  // Length and bytes in one write to an unbuffered file: a kill lands
  // before or after the record, never inside it.
  record_.assign({static_cast<uint8_t>(n % 256), static_cast<uint8_t>((n / 256) % 256)});
  record_.insert(record_.end(), bytes, bytes + n);
  errno = 0;
  const bool written = std::fwrite(record_.data(), 1, record_.size(), file_) == record_.size() && std::fflush(file_) == 0;
  if (written) {
    wholeRecordsEnd_ += 2 + n;
    lastPlace_ = {fileName_, recordsInFile_++};
    return true;
  }
  const int error = errno != 0 ? errno : EIO;
  fileWhole_ = false;
  std::clearerr(file_);
  if (!CutFile(file_, wholeRecordsEnd_)) {
    std::fprintf(stderr, "morvane: can't cut %s%s back to its whole records: %s\n", directory_.c_str(), fileName_.c_str(),
                 std::strerror(errno));
  }
  ReportWriteFailure(fileName_, error);
  return false;
}

void TapWriter::SetName(int n, const uint8_t* name) {
  Close();
  int length = 0;
  for (int i = 0; i < n; ++i) baseName_[length++] = IsFileNameUnsafe(name[i]) ? '_' : static_cast<char>(name[i]);
  while (length > 0 && baseName_[length - 1] == ' ') --length;
  std::memcpy(baseName_ + length, ".tap", 5);
}

void TapWriter::WriteBlock(int32_t n, const uint8_t* bytes) {
  lastPlace_ = {};
  if (n > MaxTapRecordLength) {
    SaveLongBlock(n, bytes);
    return;
  }
  if (file_ == nullptr) {
    char number[16];
    std::snprintf(number, sizeof number, "%03d_", fileNumber_);
    const std::string name = number + std::string(baseName_);
    file_ = CreateFile(name);
    const int openError = errno;
    ++fileNumber_;
    char line[512];
    std::snprintf(line, sizeof line, "\nFilename: %s\n", name.c_str());
    log_.Write(line);
    if (file_ == nullptr) {
      ReportCreateFailure(name, openError);
      return;  // the next block tries a new file
    }
    std::setvbuf(file_, nullptr, _IONBF, 0);  // a record goes to the disk in one piece
    fileName_ = name;
    fileWhole_ = true;
    wholeRecordsEnd_ = 0;
    recordsInFile_ = 0;
  }
  WriteRecord(n, bytes);
}

bool TapWriter::Close() {
  if (file_ == nullptr) return !writeFailed_;
  if (std::ferror(file_)) fileWhole_ = false;
  if (std::fclose(file_) != 0) fileWhole_ = false;
  if (!fileWhole_) writeFailed_ = true;
  file_ = nullptr;
  FinishFile(fileName_, fileWhole_);
  return !writeFailed_;
}
