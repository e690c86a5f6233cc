// Files on Windows: the names that open a device whatever the folder, and
// outputs opened without following a link planted in their place.
#pragma once

#include <cctype>
#include <cstdio>
#include <string>

// Whether the last component of `path` is a name Windows keeps for a device
// (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9), in any case and with any
// extension: opening "aux.wav" there opens the device, not a file.
inline bool IsWindowsDeviceName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\:");
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::string stem = path.substr(start, path.find('.', start) - start);
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();  // ignored by Windows
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1' &&
         stem[3] <= '9';
}

// Why a file at `path` is not opened as one: a device's name, said in words.
inline const char* WindowsDeviceNameText() {
  return "a name Windows keeps for a device (CON, PRN, AUX, NUL, COM1-9, LPT1-9), not a file";
}

#ifdef _WIN32
// `path` opened to write from its start, or to append, as a file on disk
// only: a device's name fails with ENODEV, anything else that is not a file
// on a disk with ENXIO; a link or reparse point in its
// place fails with ELOOP and is left as it is, as is what it leads to.
FILE* OpenWindowsOutputFile(const std::string& path, bool append);

// Whether `file` is a file on a disk: not a device, a console or a pipe.
bool IsDiskFile(FILE* file);

// Whether a link is at `path`: a reparse point, or (as Wine shows a Unix
// link) an entry that opens a file of another name or none.
bool IsWindowsLink(const std::string& path);
#endif
