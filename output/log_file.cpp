// Log.txt writer.
#include "output/log_file.h"

// Keeps one log stream and writes text to it character by character, in binary mode so that
// Windows does not add a second CR to each line feed.
LogState Log;

bool OpenLog(const std::string& path) {
  Log.LogFile = std::fopen(path.c_str(), "ab");
  return Log.LogFile != nullptr;
}

void WriteLog(const char* text) {
  if (Log.EchoToStdout) std::fputs(text, stdout);
  if (Log.LogFile == nullptr) return;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == '\n') std::fputc('\r', Log.LogFile);
    std::fputc(*c, Log.LogFile);
  }
}

bool CloseLog() {
  if (Log.LogFile == nullptr) return true;
  // Asked before fclose, after which the stream may not be used.
  const bool ok = !std::ferror(Log.LogFile);
  const bool closed = std::fclose(Log.LogFile) == 0;
  Log.LogFile = nullptr;
  return ok && closed;
}
