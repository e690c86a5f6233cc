// Opening an output file without following a symbolic link: a run never
// writes through a link it did not make (one planted in the output folder
// pointing elsewhere). Header-only, for the program and its modules alike.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/windows_files.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// `path` opened to write from its start ("wb"), or to append ("ab"); a
// symbolic link in its place fails with ELOOP and is left as it is.
inline FILE* OpenOutputFile(const std::string& path, bool append = false) {
#ifdef _WIN32
  return OpenWindowsOutputFile(path, append);
#else
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  const int fd = open(path.c_str(), flags, 0666);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, append ? "ab" : "wb");
  if (file == nullptr) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return file;
#endif
}

// Whether a symbolic link is at `path` (on Windows, any reparse point or
// link).
inline bool IsSymbolicLink(const std::string& path) {
#ifdef _WIN32
  return IsWindowsLink(path);
#else
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
#endif
}

// The cause of an output file's failure in words; a link in the way is named so.
inline std::string OutputErrorText(int error) {
  if (error == ELOOP) return "a symbolic link is in its place, and is not followed";
#ifdef _WIN32
  if (error == ENODEV) return WindowsDeviceNameText();
  if (error == ENXIO) return "not a file on a disk, and written only as one";
#endif
  return std::strerror(error);
}
