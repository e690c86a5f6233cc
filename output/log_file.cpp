// Log.txt writer: CR LF line ends, the folder's lock, the echo.
#include "output/log_file.h"

#include <atomic>
#include <cerrno>

#ifdef _WIN32
#include <io.h>
#include <windef.h>
#include <winbase.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

#include "platform/output_file.h"

namespace {

// Process-wide, as standard output is.
std::atomic<int> standardOutputError{0};
std::atomic<bool> standardOutputWritten{false};

void NoteStandardOutputError() {
  int none = 0;
  standardOutputError.compare_exchange_strong(none, errno != 0 ? errno : EIO);
}

// An advisory lock over the whole file, held until it is closed. False when
// another process holds it.
bool TryLock(FILE* file, bool wait) {
#ifdef _WIN32
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  OVERLAPPED whole = {};
  const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  return LockFileEx(handle, flags, 0, MAXDWORD, MAXDWORD, &whole) != 0 || GetLastError() != ERROR_LOCK_VIOLATION;
#else
  int result;
  do {
    result = flock(fileno(file), LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (result != 0 && errno == EINTR && wait);
  return result == 0 || errno != EWOULDBLOCK;  // file systems without locks: go on unlocked
#endif
}

}  // namespace

bool LogFile::Open(const std::string& path) {
  Close();
  file_ = OpenOutputFile(path, true);
  path_ = path;
  failed_ = false;
  markLength_ = -1;
  if (file_ == nullptr) return false;
  if (!TryLock(file_, false)) {
    std::fprintf(stderr, "morvane: %s is in use by another run; waiting until it ends\n", path.c_str());
    TryLock(file_, true);
  }
  return true;
}

void LogFile::Echo(const std::string& text) {
  if (echo_ && buffer_ != nullptr) {
    buffer_->append(text);
  } else if (echo_) {
    WriteStandardOutput(text);
  }
}

void LogFile::Write(const std::string& text) {
  Echo(text);
  if (file_ == nullptr) return;
  std::string lines;
  lines.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  if (holding_) {
    held_ += lines;
  } else {
    std::fwrite(lines.data(), 1, lines.size(), file_);
    sinceMark_ += static_cast<int64_t>(lines.size());
  }
}

void LogFile::Mark() {
  markLength_ = Length();
  sinceMark_ = 0;
}

int64_t LogFile::Length() {
  if (file_ == nullptr || !Flush() || std::fseek(file_, 0, SEEK_END) != 0) return -1;
  return static_cast<int64_t>(std::ftell(file_));
}

bool LogFile::ReplaceSinceMark() {
  holding_ = false;
  std::string text;
  text.swap(held_);
  if (file_ == nullptr) return !failed_;
  // The length is read again under the lock: a file someone else emptied
  // would be lengthened with zeros, one they wrote to would lose their lines.
  const int64_t length = Length();
  const bool ours = markLength_ >= 0 && length == markLength_ + sinceMark_;
  if (markLength_ >= 0 && length >= 0 && !ours)
    std::fprintf(stderr, "morvane: %s was changed by someone else during the run: its lines are kept, this run's after them\n",
                 path_.c_str());
#ifdef _WIN32
  const bool cut = length >= 0 && (!ours || _chsize_s(_fileno(file_), markLength_) == 0);
#else
  const bool cut = length >= 0 && (!ours || ftruncate(fileno(file_), static_cast<off_t>(markLength_)) == 0);
#endif
  if (!cut) failed_ = true;  // the text goes after what is there: nothing of it is lost
  markLength_ = -1;
  std::fwrite(text.data(), 1, text.size(), file_);  // appended: at the file's end, wherever that is now
  return Flush() && cut;
}

bool LogFile::Flush() {
  if (file_ != nullptr && (std::fflush(file_) != 0 || std::ferror(file_))) failed_ = true;
  return !failed_;
}

bool LogFile::Close() {
  if (file_ == nullptr) return !failed_;
  const bool ok = !std::ferror(file_);
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  failed_ = failed_ || !ok || !closed;
  return !failed_;
}

void WriteStandardOutput(const std::string& text) {
  if (!text.empty()) standardOutputWritten = true;
  if (StandardOutputError() == 0 && (errno = 0, std::fputs(text.c_str(), stdout) == EOF)) NoteStandardOutputError();
}

bool StandardOutputWritten() { return standardOutputWritten.load(); }

bool FlushStandardOutput() {
  errno = 0;
  if (StandardOutputError() == 0 && std::fflush(stdout) != 0) NoteStandardOutputError();
  return StandardOutputError() == 0 || StandardOutputError() == EPIPE;
}

int StandardOutputError() { return standardOutputError.load(); }
