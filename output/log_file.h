// Log.txt: appended text whose line feeds reach the file as CR LF on every
// platform; the same text can be echoed to standard output.
#pragma once

#include <cstdio>
#include <string>

struct LogState {
  FILE* LogFile = nullptr;
  bool EchoToStdout = false;
};

extern LogState Log;

// Opens the log for appending; false if it cannot be opened.
bool OpenLog(const std::string& path);
void WriteLog(const char* text);
// Flushes and closes; false if some text could not be written.
bool CloseLog();
