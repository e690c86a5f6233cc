// Log.txt writer.
#include "io/log_file.h"

bool LogFile::Open(const std::string& path) {
  Close();
  file_ = std::fopen(path.c_str(), "ab");
  failed_ = false;
  return file_ != nullptr;
}

void LogFile::Write(const std::string& text) {
  if (echo_) std::fputs(text.c_str(), stdout);
  if (file_ == nullptr) return;
  for (char c : text) {
    if (c == '\n') std::fputc('\r', file_);
    std::fputc(c, file_);
  }
}

bool LogFile::Close() {
  if (file_ == nullptr) return !failed_;
  const bool ok = !std::ferror(file_);
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  failed_ = failed_ || !ok || !closed;
  return !failed_;
}
