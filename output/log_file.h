// Log.txt: appended text whose line feeds reach the file as CR LF on every
// platform; the same text can be echoed to standard output. The file is
// locked while it is open, so that two runs into one folder never
// interleave their lines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class LogFile {
 public:
  LogFile() = default;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile() { Close(); }

  // Opens the log for appending and locks it; while another run holds the
  // lock, says so on standard error and waits. False if it cannot be opened.
  bool Open(const std::string& path);
  void EchoToStdout(bool echo) { echo_ = echo; }
  bool EchoesToStdout() const { return echo_; }
  // The echo into `buffer` instead of standard output (none: standard output).
  void EchoInto(std::string* buffer) { buffer_ = buffer; }
  void Write(const std::string& text);
  // Text for the echo only, not the file.
  void Echo(const std::string& text);
  // Puts what was written on disk; false if some text could not be written.
  bool Flush();
  // Flushes and closes; false if some text could not be written.
  bool Close();
  bool IsOpen() const { return file_ != nullptr; }

  // Notes the file's length now: the text written from now on can be
  // replaced by ReplaceSinceMark.
  void Mark();
  // From now on the text for the file is held back (the echo goes on as
  // ever) until ReplaceSinceMark.
  void HoldBack() { holding_ = true; }
  // Cuts the file back to the mark and writes the held text after it, so
  // that the text written since then is replaced in one short step; false
  // if it cannot. Only this run's own text is cut: when the file is not the
  // mark's length and what was written since (someone else emptied it or
  // wrote to it meanwhile), nothing is cut, the held text goes after what is
  // there, and standard error says so.
  bool ReplaceSinceMark();
  // Drops the held text: the file keeps what it held before HoldBack.
  void DropHeld() {
    holding_ = false;
    held_.clear();
  }

 private:
  // The file's length now, all text written flushed; -1 if unknown.
  int64_t Length();

  std::string path_;
  FILE* file_ = nullptr;
  bool echo_ = false;
  std::string* buffer_ = nullptr;
  bool failed_ = false;
  bool holding_ = false;
  std::string held_;  // as it goes to the file, CR LF line ends
  int64_t markLength_ = -1;  // -1: no mark, nothing to cut
  int64_t sinceMark_ = 0;    // bytes written to the file since the mark
};

// Standard output as the echo uses it. A failed write ends the echo of every
// log, and its error is kept: a closed pipe (EPIPE) only ends the echo, any
// other error is a failure of the run to report.
bool FlushStandardOutput();
// Writes text to standard output as the echo does (nothing once it has failed).
void WriteStandardOutput(const std::string& text);
// Whether any text has been written to standard output.
bool StandardOutputWritten();
// The first error of a write or flush of standard output, or 0.
int StandardOutputError();
