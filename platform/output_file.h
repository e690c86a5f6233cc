// Opening an output file without following a symbolic link: a run never
// writes through a link it did not make (one planted in the output folder
// pointing elsewhere). Header-only, for the program and its modules alike.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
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
// symbolic link in its place fails with ELOOP and is left as it is.
inline FILE* OpenOutputFile(const std::string& path, bool append = false) {
#ifdef _WIN32
  return std::fopen(path.c_str(), append ? "ab" : "wb");
#else
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  return StreamOfFile(open(path.c_str(), flags, 0666), append ? "ab" : "wb");
#endif
}

// `path` made anew to write ("wb"): fails with EEXIST when anything is at it
// already (a file, a folder, a link, a FIFO), and leaves that as it is.
inline FILE* CreateNewOutputFile(const std::string& path) {
#ifdef _WIN32
  return StreamOfFile(_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE), "wb");
#else
  return StreamOfFile(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666), "wb");
#endif
}

// Whether a symbolic link is at `path` (never on Windows).
inline bool IsSymbolicLink(const std::string& path) {
#ifdef _WIN32
  (void)path;
  return false;
#else
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
#endif
}

// The cause of an output file's failure in words; a link in the way is named so.
inline std::string OutputErrorText(int error) {
  if (error == ELOOP) return "a symbolic link is in its place, and is not followed";
  return std::strerror(error);
}
