// Writing a file whole.
#include "platform/whole_file.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/output_file.h"
#include "platform/run_files.h"

// Members initialise in the order the header declares them: `beside_` must exist before
// CreateBeside fills it, and `openError_` must read errno straight after.
FileBeside::FileBeside(std::string path, RunFiles* files)
    : path_(std::move(path)), files_(files), file_(CreateBeside(path_, beside_)),
      openError_(file_ == nullptr ? errno : 0) {}

void FileBeside::Discard() {
  if (done_) return;
  done_ = true;
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
  std::remove(beside_.c_str());
}

bool FileBeside::Finish(int error) {
  // A second call returns false, even when the first put the file in place.
  if (done_) return false;
  done_ = true;
  if (file_ == nullptr) {
    error = openError_;
  } else {
    // Closing flushes what is still buffered, so a full disk may show only here; an earlier write
    // error is kept as the cause.
    if (std::fclose(file_) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    file_ = nullptr;
    if (error != 0) {
      std::remove(beside_.c_str());
    } else {
      // Claimed before the renaming, which would otherwise replace an earlier run's file. With the
      // folder "out/", "out/a.tzx" is claimed as "a.tzx".
      if (files_ != nullptr && path_.compare(0, files_->Directory().size(), files_->Directory()) == 0)
        files_->Claim(path_.substr(files_->Directory().size()));
      if (PutBesideInPlace(beside_, path_, error)) return true;
    }
  }
  // What is in the way of the file beside is named.
  const std::string named = openError_ == kNotRegularFile ? path_ + ": " + beside_ : path_;
  std::fprintf(stderr, "morvane: can't write %s: %s\n", named.c_str(), OutputErrorText(error != 0 ? error : EIO).c_str());
  return false;
}

bool WriteWholeFile(const std::string& path, const void* data, size_t size, RunFiles* files) {
  FileBeside file(path, files);
  // Cleared so that a short write does not report a stale cause.
  errno = 0;
  const bool written = file.File() != nullptr && std::fwrite(data, 1, size, file.File()) == size;
  return file.Finish(written || file.File() == nullptr ? 0 : (errno != 0 ? errno : EIO));
}
