// Output folders: named after the recording or as given, claimed once per
// call, and their failures in words.
#include "app/output_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "input/recording.h"
#include "platform/file_system.h"
#include "platform/path_names.h"
#include "platform/windows_files.h"

namespace {

// Works out the path of a job's output folder and reserves it among the recordings of one call. A
// given name must pass as a single path component; without one, the recording's file name loses
// its extension. PlannedFolder makes the path and FolderClaims then adds a number if it is taken.
// No folder is created here: a claim is only an entry in the FolderClaims object, so jobs that
// must not collide have to share one.
bool IsFolderName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of(kPathSeparators) == std::string::npos;
}

// The folder name of a recording that needs none of its own making: the one
// given, "stdin" for standard input, and the whole file name of a pipe or a
// device without extension (/dev/stdin: stdin); else empty.
std::string GivenFolderName(const JobOptions& options) {
  if (!options.FolderName.empty()) return options.FolderName;
  if (options.Recording == "-") return "stdin";
  const std::string name = FileNamePart(options.Recording);
  // An ordinary file without a dot also gives the empty string, so PlannedFolder passes it on to
  // OutputFolderPath, which refuses it.
  return name.find('.') == std::string::npos && IsPipeOrDevice(options.Recording) ? name : "";
}

}  // namespace

std::string OutputBaseFolder(const JobOptions& options) {
  return options.OutputBase.empty() ? CurrentDirectory() : options.OutputBase;
}

bool OutputFolderPath(const std::string& recording, const std::string& base, std::string& folder,
                      std::string& error, std::string* cause) {
  const auto refuse = [&](const char* message, const char* why) {
    error = message;
    if (cause != nullptr) *cause = why;
    return false;
  };
  const std::string name = FileNamePart(recording);
  if (name.find('.') == std::string::npos) return refuse("Filename must have extension!", "no extension");
  const std::string stem = WithoutExtension(name);
  if (stem.empty() || stem == "." || stem == "..")
    return refuse("Filename gives no folder name!", "no name before the extension");
  folder = base + kFolderSeparator + stem;
  // The longest path let through has kFolderPathCapacity - 1 characters. `folder` is already set
  // when this refuses, so callers go by the result, not by the string.
  if (folder.size() + 1 > kFolderPathCapacity)
    return refuse("Output folder path is too long!", "the folder's path is too long");
  return true;
}

bool PlannedFolder(const JobOptions& options, const std::string& base, std::string& folder, std::string& error,
                   std::string& detail) {
  const std::string folderName = GivenFolderName(options);
  if (folderName.empty()) {
    std::string cause;
    // The message arrives in `error` and only the cause is worded here: a file "tape" gives "tape:
    // no extension; --name NAME names its folder".
    if (OutputFolderPath(options.Recording, base, folder, error, &cause)) return true;
    detail = options.Recording + ": " + cause + "; --name NAME names its folder";
    return false;
  }
  if (!IsFolderName(folderName)) {
    error = "The folder name must be a name, not a path!";
    detail = "--name " + folderName;
    return false;
  }
#ifdef _WIN32
  if (IsWindowsDeviceName(folderName)) {
    error = "Can't create Log File!";
    detail = "--name " + folderName + ": " + WindowsDeviceNameText();
    return false;
  }
#endif
  folder = base + kFolderSeparator + folderName;
  return true;
}

std::string ShownFolder(const JobOptions& options, const std::string& base, const std::string& folder) {
  if (!options.OutputBase.empty()) return folder + kFolderSeparator;
  if (folder == base) return std::string(".") + kFolderSeparator;
  return FileNamePart(folder) + kFolderSeparator;
}

std::string ClaimWithMessage(FolderClaims& claims, const std::string& recording, const std::string& folder) {
  const std::string own = claims.Claim(folder);
  if (own != folder)
    std::fprintf(stderr, "morvane: %s goes into %s, since %s holds an earlier recording of this run\n",
                 recording.c_str(), own.c_str(), folder.c_str());
  return own;
}

std::string FolderFailureText(int error) {
  if (error == ENOTDIR) return "a file of that name is in the way; --name NAME names another folder";
  if (error == ENAMETOOLONG) return std::string(std::strerror(error)) + "; --name NAME names a shorter one";
  return std::strerror(error);
}

std::string ClaimFolderName(const JobOptions& options, FolderClaims& claims) {
  struct stat info;
  // A recording that is missing or is a directory claims nothing, so it can't push a later one of
  // the same name to "-2". Standard input has no path to look up.
  if (options.Recording != "-" && (stat(options.Recording.c_str(), &info) != 0 || S_ISDIR(info.st_mode))) return "";
  const std::string base = OutputBaseFolder(options);
  std::string folder, error, detail;
  if (!PlannedFolder(options, base, folder, error, detail)) return "";
  // Only the last component is returned, because the caller stores it as FolderName and
  // PlannedFolder joins it to the base again.
  return FileNamePart(ClaimWithMessage(claims, options.Recording, folder));
}

std::string FolderClaims::Claim(const std::string& folder) {
  std::string candidate = folder;
  for (int n = 2;; ++n) {
    bool taken = false;
    // SameFolderName decides what counts as taken, not plain string equality.
    for (const std::string& other : taken_) taken = taken || SameFolderName(other, candidate);
    if (!taken) break;
    // The number is added to `folder`, not to the last candidate: with "tape" and "tape-2" taken,
    // the next is "tape-3", not "tape-2-3".
    candidate = folder + "-" + std::to_string(n);
  }
  taken_.push_back(candidate);
  return candidate;
}
