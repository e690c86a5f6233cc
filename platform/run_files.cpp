// A run's files: numbered backups of an earlier run's, and the second
// writing put in place by renaming.
#include "platform/run_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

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
  // Here stat follows links, so a link is ruled out separately and counts as no entry at all.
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

// The number of a backup "<name>.~N~" of `name` in decimal digits without
// leading zeros, or empty. Kept as digits, so that no count of them
// overflows: every backup is seen, however high its number.
std::string BackupNumber(const std::string& entry, const std::string& name) {
  // The shortest backup adds four characters to the name: ".~", one digit and "~".
  if (entry.size() < name.size() + 4 || entry.compare(0, name.size(), name) != 0) return "";
  if (entry.compare(name.size(), 2, ".~") != 0 || entry.back() != '~') return "";
  // For "a.tap.~12~" and "a.tap" this takes 10 - 5 - 3 = 2 characters from position 7: "12".
  const std::string digits = entry.substr(name.size() + 2, entry.size() - name.size() - 3);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return "";
  // Leading zeros go because IsHigher compares lengths first. A number of zeros only comes out
  // empty, so "a.tap.~0~" is not taken for a backup.
  const size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? "" : digits.substr(first);
}

// Without leading zeros the longer number is the higher, so "10" beats "9"; at equal length the
// order of the text is the order of the numbers. An empty number is below every other.
bool IsHigher(const std::string& number, const std::string& than) {
  return number.size() != than.size() ? number.size() > than.size() : number > than;
}

// `digits` + 1, in decimal digits ("" counts as 0).
std::string NextNumber(std::string digits) {
  size_t at = digits.size();
  while (at > 0 && digits[at - 1] == '9') digits[--at] = '0';
  // Each digit was a 9 and is now 0, or there was none: "99" became "00" and gives "100", "" gives
  // "1". Otherwise the digit before the trailing nines goes up by one, as in "199" to "200".
  if (at == 0) return "1" + digits;
  ++digits[at - 1];
  return digits;
}

// What is at `path`, in words.
const char* EntryKind(const std::string& path) {
  struct stat info;
  if (!StatOwn(path, info)) return "something";
#ifdef S_ISLNK
  if (S_ISLNK(info.st_mode)) return "a symbolic link";
#endif
  if (S_ISDIR(info.st_mode)) return "a folder";
#ifdef S_ISFIFO
  if (S_ISFIFO(info.st_mode)) return "a FIFO";
#endif
  return S_ISREG(info.st_mode) ? "a file" : "not a regular file";
}

std::vector<std::string> Entries(const std::string& directory) {
  std::vector<std::string> names;
  DIR* folder = opendir(directory.empty() ? "." : directory.c_str());
  // A folder that cannot be opened looks empty to the callers.
  if (folder == nullptr) return names;
  while (const dirent* entry = readdir(folder)) names.emplace_back(entry->d_name);
  closedir(folder);
  return names;
}

// Settle deletes a backup on the strength of this answer, so a file that cannot be opened or read
// to its end counts as different.
bool SameBytes(const std::string& a, const std::string& b) {
  FILE* first = std::fopen(a.c_str(), "rb");
  FILE* second = first != nullptr ? std::fopen(b.c_str(), "rb") : nullptr;
  bool same = second != nullptr;
  char one[65536], other[65536];
  while (same) {
    const size_t got = std::fread(one, 1, sizeof one, first);
    // Files of different length differ in the count of some read, even when one is the start of
    // the other.
    same = std::fread(other, 1, sizeof other, second) == got && std::memcmp(one, other, got) == 0;
    if (got < sizeof one) break;
  }
  // A read error gives a short count just as the end of a file does, and must not pass for
  // equality.
  if (same) same = !std::ferror(first) && !std::ferror(second);
  if (first != nullptr) std::fclose(first);
  if (second != nullptr) std::fclose(second);
  return same;
}

}  // namespace

bool IsNumberedBackup(const std::string& name) {
  const size_t mark = name.rfind(".~");
  return mark != std::string::npos && mark > 0 && !BackupNumber(name, name.substr(0, mark)).empty();
}

std::string NextBackupName(const std::string& name, const std::vector<std::string>& entries) {
  std::string highest;
  for (const std::string& entry : entries) {
    const std::string number = BackupNumber(entry, name);
    // Gaps are not filled: beside ".~1~" and ".~3~" the next backup is ".~4~", so a higher number
    // is a later backup.
    if (IsHigher(number, highest)) highest = number;
  }
  return name + ".~" + NextNumber(highest) + "~";
}

// Tries "<path>.part", then "<path>.1.part" to "<path>.99.part". Each is created only if nothing
// has that name, so a file left by someone else is never overwritten. On success `beside` holds
// the name used; on failure the result is null and errno tells why.
FILE* CreateBeside(const std::string& path, std::string& beside) {
  constexpr int kOtherNames = 99;
  const std::string first = path + kBesideSuffix;
  beside = first;
  FILE* file = CreateNewOutputFile(beside);
  // Only a name already taken is worth another try; any other error would meet the next name as
  // well.
  for (int n = 1; file == nullptr && errno == EEXIST && n <= kOtherNames; ++n) {
    beside = path + "." + std::to_string(n) + kBesideSuffix;
    file = CreateNewOutputFile(beside);
  }
  // The messages below can change errno, which the caller reads.
  const int error = errno;
  if (beside != first && (file != nullptr || error == EEXIST)) {
    std::fprintf(stderr, "morvane: %s is %s that this run did not make, left as it is: ", first.c_str(),
                 EntryKind(first));
    if (file != nullptr)
      std::fprintf(stderr, "the new %s is written beside it as %s\n", path.c_str(), beside.c_str());
    else
      std::fprintf(stderr, "so are the next %d names beside %s\n", kOtherNames, path.c_str());
  }
  errno = error;
  return file;
}

bool MoveIntoPlace(const std::string& from, const std::string& to) {
#ifdef _WIN32
  // This call does not report through errno, which callers read for the cause, so a failure sets
  // it here.
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0 || (errno = EACCES, false);
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// On success the name `beside` is gone; on failure the file under it is removed and `path` is left
// as it was, with the cause in `error`.
bool PutBesideInPlace(const std::string& beside, const std::string& path, int& error) {
  // A rename would replace the link itself without complaint, so the link is looked for first.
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

// Remembers which regular files were there before the run wrote anything, for EarlierFilesLeft.
// The log and the numbered backups are not counted among them.
RunFiles::RunFiles(std::string directory) : directory_(std::move(directory)) {
  for (const std::string& name : Entries(directory_))
    if (name != kLogName && !IsNumberedBackup(name) && IsRegularFile(Path(name))) before_.insert(name);
}

void RunFiles::SetAside(const std::string& name) {
  // Files of this run's own, from either writing, need no backup; only what an earlier run left
  // does.
  if (made_.count(name) != 0 || firstWriting_.count(name) != 0 || !IsRegularFile(Path(name))) return;
  const std::string backup = NextBackupName(name, Entries(directory_));
  // Only a rename that succeeded is recorded, as Settle works through these pairs.
  if (std::rename(Path(name).c_str(), Path(backup).c_str()) == 0) setAside_.emplace_back(name, backup);
}

void RunFiles::Claim(const std::string& name) {
  // This must come before the name is recorded as made, or SetAside would take the earlier run's
  // file for this run's own and skip the backup.
  SetAside(name);
  made_.insert(name);
}

std::string RunFiles::WritingPath(const std::string& name) const {
  const auto beside = besides_.find(name);
  return beside != besides_.end() ? beside->second : Path(name);
}

FILE* RunFiles::Create(const std::string& name) {
  if (secondWriting_) return CreateInSecondWriting(name);
  // Asked before Claim, which records the name in any case.
  const bool ours = made_.count(name) != 0;
  Claim(name);
  FILE* file = OpenOutputFile(Path(name));
  if (file == nullptr && !ours) {
    const int error = errno;
    made_.erase(name);  // what is in the way is not this run's to remove
    errno = error;
  }
  return file;
}

// The file gets a name beside its final one, so the plain reading's file stays untouched until
// EndSecondWriting. One failure here is enough to make that call keep the whole plain reading.
FILE* RunFiles::CreateInSecondWriting(const std::string& name) {
  std::string beside;
  FILE* file = CreateBeside(Path(name), beside);
  if (file != nullptr)
    besides_[name] = beside;
  else
    secondWritingWhole_ = false;
  return file;
}

bool RunFiles::Finished(const std::string& name, bool whole) {
  // In the first writing a file that is not whole still stays, and the answer is true; only the
  // second writing drops partial files.
  if (!secondWriting_ || whole) return true;
  const auto beside = besides_.find(name);
  if (beside != besides_.end()) {
    std::remove(beside->second.c_str());
    besides_.erase(beside);
  }
  secondWritingWhole_ = false;
  return false;
}

void RunFiles::BeginSecondWriting() {
  // The first writing's names move to a set of their own: SetAside still knows them as this run's,
  // while made_ now gathers only what the second writing puts in place.
  firstWriting_.insert(made_.begin(), made_.end());
  made_.clear();
  secondWriting_ = true;
  secondWritingWhole_ = true;
}

bool RunFiles::PutInPlace(const std::string& name, const std::string& beside) {
  // Backs up an earlier run's file if the plain reading never wrote this name. The name stays in
  // made_ even if the move fails, which keeps EndSecondWriting from removing the plain reading's
  // file.
  Claim(name);
  int error = 0;
  if (PutBesideInPlace(beside, Path(name), error)) return true;
  std::fprintf(stderr, "morvane: can't put %s in its place: %s%s\n", Path(name).c_str(), OutputErrorText(error).c_str(),
               firstWriting_.count(name) != 0 && Exists(Path(name)) ? "; it keeps the plain reading" : "");
  return false;
}

RunFiles::SecondWriting RunFiles::EndSecondWriting() {
  SecondWriting end = SecondWriting::InPlace;
  // All or nothing up to this point: if one recovered file is not whole, none is moved. Once the
  // moves begin, a failed one affects its own file only.
  if (!secondWritingWhole_) {
    for (const auto& [name, beside] : besides_) std::remove(beside.c_str());
    std::fprintf(stderr, "morvane: the recovered files of %s could not all be written whole: the plain reading's are kept\n",
                 directory_.empty() ? "." : directory_.c_str());
    // The plain reading's files are the run's result again, so their names go back among those
    // made.
    made_.insert(firstWriting_.begin(), firstWriting_.end());
    end = SecondWriting::FirstKept;
  } else {
    for (const auto& [name, beside] : besides_)
      if (!PutInPlace(name, beside)) end = SecondWriting::SomeNotInPlace;
    // What the plain reading wrote and the recovered tape did not is removed, so that no file of
    // the replaced reading is left among the new ones. This has to follow the moves, which fill
    // made_.
    for (const std::string& name : firstWriting_)
      if (made_.count(name) == 0) std::remove(Path(name).c_str());
  }
  besides_.clear();
  firstWriting_.clear();
  secondWriting_ = false;
  return end;
}

// Decides on each backup once the files are complete: it goes back if nothing has taken its name,
// is deleted if the new file has the same bytes, and is otherwise kept and returned. The list is
// then emptied, so a second call does nothing.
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
