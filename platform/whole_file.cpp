// Writing a file whole.
#include "platform/whole_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/output_file.h"
#include "platform/run_files.h"

bool WriteWholeFile(const std::string& path, const void* data, size_t size, RunFiles* files) {
  const std::string beside = path + ".part";
  FILE* file = OpenOutputFile(beside);
  errno = 0;
  bool written = file != nullptr && std::fwrite(data, 1, size, file) == size;
  int error = errno;
  if (file != nullptr && std::fclose(file) != 0) {
    written = false;
    if (error == 0) error = errno;
  }
  if (!written) {
    if (file != nullptr) std::remove(beside.c_str());
  } else {
    if (files != nullptr && path.compare(0, files->Directory().size(), files->Directory()) == 0)
      files->Claim(path.substr(files->Directory().size()));
    written = PutBesideInPlace(beside, path, error);
  }
  if (!written)
    std::fprintf(stderr, "morvane: can't write %s: %s\n", path.c_str(), OutputErrorText(error != 0 ? error : EIO).c_str());
  return written;
}
