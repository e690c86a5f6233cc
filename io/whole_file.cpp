// Writing a file whole.
#include "io/whole_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/output_file.h"

// Opens, writes and closes in one call, and counts the data as written only if fclose succeeds
// too.
bool WriteWholeFile(const std::string& path, const void* data, size_t size) {
  FILE* file = OpenOutputFile(path);
  bool written = file != nullptr && std::fwrite(data, 1, size, file) == size;
  // Saved now, since the fclose below may change errno.
  const int error = errno;
  if (file != nullptr && std::fclose(file) != 0) written = false;
  if (!written) {
    std::fprintf(stderr, "Can't write %s: %s\n", path.c_str(), OutputErrorText(error != 0 ? error : errno).c_str());
    if (file != nullptr) std::remove(path.c_str());
  }
  return written;
}
