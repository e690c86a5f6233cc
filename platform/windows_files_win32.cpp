// Files on Windows: outputs opened as files on disk only, without following
// a link planted in their place.
#include "platform/windows_files.h"

#include <fcntl.h>
#include <io.h>
#include <windef.h>
#include <winbase.h>

#include <cerrno>

namespace {

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_INVALID_NAME: return EINVAL;
    default: return EIO;
  }
}

// The path a handle's file has once every link is followed, without "\\?\"
// and a trailing separator; empty when it cannot be told.
std::string FinalPath(HANDLE handle) {
  char path[MAX_PATH * 4];
  const DWORD length = GetFinalPathNameByHandleA(handle, path, sizeof path, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= sizeof path) return "";
  std::string final(path, length);
  if (final.compare(0, 4, "\\\\?\\") == 0) final.erase(0, 4);
  while (!final.empty() && final.back() == '\\') final.pop_back();
  return final;
}

// Whether the file opened as `handle` is the one named `path` in its own
// folder, not one a link there leads to (a link of the folder's is followed
// alike on both sides). Wine shows a Unix link as a plain file, so the
// attributes alone do not tell.
bool OpenedWhereNamed(HANDLE handle, const std::string& path) {
  char full[MAX_PATH * 4];
  char* name = nullptr;
  const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, &name);
  if (length == 0 || length >= sizeof full || name == nullptr) return false;
  const std::string folder(full, static_cast<size_t>(name - full));
  HANDLE folderHandle = CreateFileA(folder.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folderHandle == INVALID_HANDLE_VALUE) return false;
  const std::string inFolder = FinalPath(folderHandle);
  CloseHandle(folderHandle);
  const std::string file = FinalPath(handle);
  return !inFolder.empty() && _stricmp(file.c_str(), (inFolder + "\\" + name).c_str()) == 0;
}

// `path` opened to write, without truncating and without following a link
// of its own: an existing file as it is, else a new one, which no link can
// be. A name that neither opens nor can be made (a dangling link) fails
// with ELOOP.
HANDLE OpenForWriting(const std::string& path) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    for (const DWORD how : {static_cast<DWORD>(OPEN_EXISTING), static_cast<DWORD>(CREATE_NEW)}) {
      HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, how,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (handle != INVALID_HANDLE_VALUE) return handle;
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
        errno = ErrnoOf(error);
        return INVALID_HANDLE_VALUE;
      }
    }
  }
  errno = ELOOP;
  return INVALID_HANDLE_VALUE;
}

}  // namespace

bool IsWindowsLink(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
  HANDLE handle = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // Nothing opens there, yet the folder lists it: a link that leads nowhere.
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
  }
  const bool elsewhere = !OpenedWhereNamed(handle, path);
  CloseHandle(handle);
  return elsewhere;
}

bool IsDiskFile(FILE* file) {
  return GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) == FILE_TYPE_DISK;
}

FILE* OpenWindowsOutputFile(const std::string& path, bool append) {
  if (IsWindowsDeviceName(path)) {
    errno = ENODEV;
    return nullptr;
  }
  // Nothing is cut before the checks.
  HANDLE handle = OpenForWriting(path);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  int refusal = 0;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) != FILE_TYPE_DISK)
    refusal = ENXIO;
  else if (!GetFileInformationByHandle(handle, &info))
    refusal = EIO;
  else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || !OpenedWhereNamed(handle, path))
    refusal = ELOOP;
  if (refusal == 0 && !append && !SetEndOfFile(handle)) refusal = ErrnoOf(GetLastError());
  if (refusal != 0) {
    CloseHandle(handle);
    errno = refusal;
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY | (append ? _O_APPEND : 0));
  if (fd < 0) {
    CloseHandle(handle);
    errno = EIO;
    return nullptr;
  }
  FILE* file = _fdopen(fd, append ? "ab" : "wb");
  if (file == nullptr) _close(fd);
  return file;
}
