// Log.txt writer: CR LF line ends, the folder's lock, the echo.
#include "io/log_file.h"

#include <atomic>
#include <cerrno>

#ifdef _WIN32
#include <io.h>
#include <windef.h>
#include <winbase.h>
#else
#include <sys/file.h>
#endif

#include "io/output_file.h"

namespace {

// Process-wide, as standard output is.
std::atomic<int> standardOutputError{0};
std::atomic<bool> standardOutputWritten{false};

void NoteStandardOutputError() {
  int none = 0;
  // Only a stored 0 is replaced, so the first error stays. An errno of 0 becomes EIO, or the
  // failure would read as no error.
  standardOutputError.compare_exchange_strong(none, errno != 0 ? errno : EIO);
}

// An advisory lock over the whole file, held until it is closed. False when
// another process holds it.
bool TryLock(FILE* file, bool wait) {
#ifdef _WIN32
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  OVERLAPPED whole = {};
  const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  // Only a lock held elsewhere counts as failure; after other errors the log is written without a
  // lock.
  return LockFileEx(handle, flags, 0, MAXDWORD, MAXDWORD, &whole) != 0 || GetLastError() != ERROR_LOCK_VIOLATION;
#else
  int result;
  do {
    // A signal can interrupt the blocking call, so a waiting caller tries again.
    result = flock(fileno(file), LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (result != 0 && errno == EINTR && wait);
  return result == 0 || errno != EWOULDBLOCK;  // file systems without locks: go on unlocked
#endif
}

}  // namespace

bool LogFile::Open(const std::string& path) {
  // Closing comes before failed_ is reset, since Close can set it for the previous file.
  Close();
  file_ = OpenOutputFile(path, true);
  failed_ = false;
  if (file_ == nullptr) return false;
  // The first try does not block, so that the message appears before the wait begins.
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
  for (char c : text) {
    // "a\n" reaches the file as a, CR, LF; a CR already in the text is kept, giving two.
    if (c == '\n') std::fputc('\r', file_);
    std::fputc(c, file_);
  }
}

bool LogFile::Flush() {
  if (file_ != nullptr && (std::fflush(file_) != 0 || std::ferror(file_))) failed_ = true;
  return !failed_;
}

bool LogFile::Close() {
  if (file_ == nullptr) return !failed_;
  // The error flag has to be read before fclose, which ends the stream's life.
  const bool ok = !std::ferror(file_);
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  failed_ = failed_ || !ok || !closed;
  return !failed_;
}

void WriteStandardOutput(const std::string& text) {
  if (!text.empty()) standardOutputWritten = true;
  // After the first error nothing more is written. Clearing errno keeps an older, unrelated value
  // from being recorded as the cause.
  if (StandardOutputError() == 0 && (errno = 0, std::fputs(text.c_str(), stdout) == EOF)) NoteStandardOutputError();
}

bool StandardOutputWritten() { return standardOutputWritten.load(); }

bool FlushStandardOutput() {
  errno = 0;
  if (StandardOutputError() == 0 && std::fflush(stdout) != 0) NoteStandardOutputError();
  // EPIPE counts as success here: the reader closed its end of the pipe. StandardOutputError still
  // reports it.
  return StandardOutputError() == 0 || StandardOutputError() == EPIPE;
}

int StandardOutputError() { return standardOutputError.load(); }
