// File system: folders on POSIX and on Windows.
#include "platform/file_system.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/path_names.h"

#ifdef _WIN32
#include <direct.h>
#include <windef.h>
#include <winbase.h>
#define MakeDirectory(path) _mkdir(path)
#else
#include <unistd.h>
// The mode is the widest; the process's umask takes away from it.
#define MakeDirectory(path) mkdir(path, 0777)
#endif

std::string CurrentDirectory() {
#ifdef _WIN32
  char buffer[kFolderPathCapacity];
  const DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
  // When the buffer is too small the call returns the size it needs, not a failure, so both 0 and
  // a length that does not fit end in ".".
  if (length == 0 || length >= sizeof buffer) return ".";
#else
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer) == nullptr) return ".";
#endif
  return buffer;
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int MakeFolder(const std::string& path) {
  if (MakeDirectory(path.c_str()) == 0) return 0;
  // Kept now, since the check that follows can overwrite errno. Trying first and checking
  // afterwards also accepts a folder that another process made in between.
  const int error = errno;
  if (IsDirectory(path)) return 0;
  return error == EEXIST ? ENOTDIR : error;
}

int MakeFolders(const std::string& path, std::string& failed) {
  if (path.empty() || IsDirectory(path)) return 0;
  // The search starts at the last character but one, so a trailing separator is not taken for the
  // parent's end: "out/tapes/" gives "out".
  const size_t parentEnd = path.find_last_of(kPathSeparators, path.size() - 2);
  if (parentEnd != std::string::npos && parentEnd > 0) {
    const int error = MakeFolders(path.substr(0, parentEnd), failed);
    if (error != 0) return error;
  }
  const int error = MakeFolder(path);
  if (error != 0) failed = path;
  return error;
}

bool SameFolderName(const std::string& a, const std::string& b) {
#ifdef _WIN32
  return _stricmp(a.c_str(), b.c_str()) == 0;  // the file system ignores case
#else
  return a == b;
#endif
}
