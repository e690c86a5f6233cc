// Log.txt: appended text whose line feeds reach the file as CR LF on every
// platform; the same text can be echoed to standard output.
#pragma once

#include <cstdio>
#include <string>

class LogFile {
 public:
  LogFile() = default;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile() { Close(); }

  // Opens the log for appending; false if it cannot be opened.
  bool Open(const std::string& path);
  void EchoToStdout(bool echo) { echo_ = echo; }
  void Write(const std::string& text);
  // Flushes and closes; false if some text could not be written.
  bool Close();
  bool IsOpen() const { return file_ != nullptr; }
  void Flush() {
    if (file_ != nullptr) std::fflush(file_);
  }

 private:
  FILE* file_ = nullptr;
  bool echo_ = false;
  bool failed_ = false;
};
