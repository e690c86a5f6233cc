// A run's files: numbered backups of an earlier run's, and the second
// writing put in place by renaming.
#include "platform/run_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/output_file.h"

#ifdef _WIN32
#include <windef.h>
#include <winbase.h>
#endif

namespace {

constexpr const char* kLogName = "Log.txt";
constexpr const char* kBesideSuffix = ".part";

// The entry at `path` itself, a symbolic link not followed.
bool StatOwn(const std::string& path, struct stat& info) {
#ifdef _WIN32
  return stat(path.c_str(), &info) == 0 && !IsSymbolicLink(path);
#else
  return lstat(path.c_str(), &info) == 0;
#endif
}

bool IsRegularFile(const std::string& path) {
  struct stat info;
  return StatOwn(path, info) && S_ISREG(info.st_mode);
}

bool Exists(const std::string& path) {
  struct stat info;
  return StatOwn(path, info);
}

// The number of a backup "<name>.~N~" of `name`, or 0.
long BackupNumber(const std::string& entry, const std::string& name) {
  if (entry.size() < name.size() + 4 || entry.compare(0, name.size(), name) != 0) return 0;
  if (entry.compare(name.size(), 2, ".~") != 0 || entry.back() != '~') return 0;
  const std::string digits = entry.substr(name.size() + 2, entry.size() - name.size() - 3);
  if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::strtol(digits.c_str(), nullptr, 10);
}

std::vector<std::string> Entries(const std::string& directory) {
  std::vector<std::string> names;
  DIR* folder = opendir(directory.empty() ? "." : directory.c_str());
  if (folder == nullptr) return names;
  while (const dirent* entry = readdir(folder)) names.emplace_back(entry->d_name);
  closedir(folder);
  return names;
}

bool SameBytes(const std::string& a, const std::string& b) {
  FILE* first = std::fopen(a.c_str(), "rb");
  FILE* second = first != nullptr ? std::fopen(b.c_str(), "rb") : nullptr;
  bool same = second != nullptr;
  char one[65536], other[65536];
  while (same) {
    const size_t got = std::fread(one, 1, sizeof one, first);
    same = std::fread(other, 1, sizeof other, second) == got && std::memcmp(one, other, got) == 0;
    if (got < sizeof one) break;
  }
  if (same) same = !std::ferror(first) && !std::ferror(second);
  if (first != nullptr) std::fclose(first);
  if (second != nullptr) std::fclose(second);
  return same;
}

}  // namespace

bool IsNumberedBackup(const std::string& name) {
  const size_t mark = name.rfind(".~");
  return mark != std::string::npos && mark > 0 && BackupNumber(name, name.substr(0, mark)) > 0;
}

bool MoveIntoPlace(const std::string& from, const std::string& to) {
#ifdef _WIN32
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0 || (errno = EACCES, false);
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

bool PutBesideInPlace(const std::string& beside, const std::string& path, int& error) {
  if (IsSymbolicLink(path)) {
    error = ELOOP;
  } else if (MoveIntoPlace(beside, path)) {
    return true;
  } else {
    error = errno != 0 ? errno : EIO;
  }
  std::remove(beside.c_str());
  return false;
}

RunFiles::RunFiles(std::string directory) : directory_(std::move(directory)) {
  for (const std::string& name : Entries(directory_))
    if (name != kLogName && !IsNumberedBackup(name) && IsRegularFile(Path(name))) before_.insert(name);
}

void RunFiles::SetAside(const std::string& name) {
  if (made_.count(name) != 0 || firstWriting_.count(name) != 0 || !IsRegularFile(Path(name))) return;
  long highest = 0;
  for (const std::string& entry : Entries(directory_)) highest = std::max(highest, BackupNumber(entry, name));
  const std::string backup = name + ".~" + std::to_string(highest + 1) + "~";
  if (std::rename(Path(name).c_str(), Path(backup).c_str()) == 0) setAside_.emplace_back(name, backup);
}

void RunFiles::Claim(const std::string& name) {
  SetAside(name);
  made_.insert(name);
}

std::string RunFiles::WritingPath(const std::string& name) const {
  return secondWriting_ ? Path(name + kBesideSuffix) : Path(name);
}

FILE* RunFiles::Create(const std::string& name) {
  if (!secondWriting_) Claim(name);
  return OpenOutputFile(WritingPath(name));
}

bool RunFiles::Finished(const std::string& name) {
  if (!secondWriting_) return true;
  Claim(name);
  return MoveIntoPlace(WritingPath(name), Path(name));
}

void RunFiles::BeginSecondWriting() {
  firstWriting_.insert(made_.begin(), made_.end());
  made_.clear();
  secondWriting_ = true;
}

void RunFiles::EndSecondWriting() {
  for (const std::string& name : firstWriting_)
    if (made_.count(name) == 0) std::remove(Path(name).c_str());
  firstWriting_.clear();
  secondWriting_ = false;
}

std::vector<std::string> RunFiles::Settle() {
  std::vector<std::string> kept;
  for (const auto& [name, backup] : setAside_) {
    if (!Exists(Path(name)))
      std::rename(Path(backup).c_str(), Path(name).c_str());
    else if (SameBytes(Path(name), Path(backup)))
      std::remove(Path(backup).c_str());
    else
      kept.push_back(backup);
  }
  setAside_.clear();
  return kept;
}

std::vector<std::string> RunFiles::EarlierFilesLeft() const {
  std::vector<std::string> left;
  for (const std::string& name : before_)
    if (made_.count(name) == 0 && firstWriting_.count(name) == 0 && IsRegularFile(Path(name))) left.push_back(name);
  return left;
}
