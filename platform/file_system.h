// File system: the current folder, folders made, and folder names compared
// as the file system compares them.
#pragma once

#include <cstddef>
#include <string>

// The longest folder path the program makes, its terminator included.
inline constexpr size_t kFolderPathCapacity = 1024;

// The separator the program writes between a folder and a name inside it.
#ifdef _WIN32
inline constexpr char kFolderSeparator = '\\';
#else
inline constexpr char kFolderSeparator = '/';
#endif

// The current folder; "." when it cannot be told.
std::string CurrentDirectory();

bool IsDirectory(const std::string& path);

// Makes a folder; 0, or the error of the failed attempt (not the one of
// the check after it); a file in the way is "not a directory".
int MakeFolder(const std::string& path);

// Creates a folder and the folders above it that are missing; 0, or the
// error and in `failed` the folder that could not be made.
int MakeFolders(const std::string& path, std::string& failed);

// Whether two folder names name the same folder (Windows ignores case).
bool SameFolderName(const std::string& a, const std::string& b);
