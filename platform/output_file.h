// Opening an output file without following a symbolic link: a run never
// writes through a link it did not make (one planted in the output folder
// pointing elsewhere), nor into anything but a regular file (a FIFO there
// would hold the run in its open for ever). Header-only, for the program and
// its modules alike: every output file is opened here.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/windows_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

// The error of an output file that is not a regular file (a FIFO, a socket,
// a device in its place).
inline constexpr int kNotRegularFile = ENXIO;

#ifndef _WIN32
// `fd` closed, `error` kept in errno; -1.
inline int CloseKeepingError(int fd, int error) {
  close(fd);
  errno = error;
  return -1;
}

// The descriptor of the regular file `path`, opened with `flags` without
// blocking, then set to block as usual; -1 (errno set) for anything else,
// which is left as it is: a FIFO without reader fails at once (ENXIO, as
// kNotRegularFile), one with a reader and any other kind of file are closed
// unwritten.
inline int OpenRegularFile(const std::string& path, int flags, mode_t mode = 0666) {
  const int fd = open(path.c_str(), flags | O_NONBLOCK, mode);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0) return CloseKeepingError(fd, errno);
  if (!S_ISREG(info.st_mode)) return CloseKeepingError(fd, kNotRegularFile);
  const int status = fcntl(fd, F_GETFL);
  if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) return CloseKeepingError(fd, errno);
  return fd;
}
#endif

// The open file `fd` as a stream; closed again (errno kept) if it cannot be.
inline FILE* StreamOfFile(int fd, const char* mode) {
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, mode);
  if (file == nullptr) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return file;
}

// `path` opened to write from its start ("wb"), or to append ("ab"); a
// symbolic link in its place fails with ELOOP, anything else but a regular
// file with kNotRegularFile, and is left as it is.
inline FILE* OpenOutputFile(const std::string& path, bool append = false) {
#ifdef _WIN32
  return OpenWindowsOutputFile(path, append);
#else
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  return StreamOfFile(OpenRegularFile(path, flags), append ? "ab" : "wb");
#endif
}

// `path` made anew to write ("wb"): fails with EEXIST when anything is at it
// already (a file, a folder, a link, a FIFO), and leaves that as it is.
inline FILE* CreateNewOutputFile(const std::string& path) {
#ifdef _WIN32
  if (IsWindowsDeviceName(path)) {
    errno = ENODEV;
    return nullptr;
  }
  return StreamOfFile(_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE), "wb");
#else
  return StreamOfFile(OpenRegularFile(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC), "wb");
#endif
}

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
  if (error == kNotRegularFile) return "something other than a regular file (a FIFO, a socket, a device) is in its place, and is left as it is";
  return std::strerror(error);
}
