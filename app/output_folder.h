// Output folders: the folder a recording's files go into, named after the
// recording or as given, and claimed once per call so that two recordings of
// one name never share one.
#pragma once

#include <string>
#include <vector>

#include "app/job_options.h"

// The output folders that the recordings of one call have taken: a second
// recording of the same name gets "<name>-2" (then -3, ...), never the first
// one's folder.
class FolderClaims {
 public:
  // `folder` if no recording of this call has it, else the first free
  // "<folder>-N"; the result is taken.
  std::string Claim(const std::string& folder);

 private:
  std::vector<std::string> taken_;
};

// The folder that receives the job's output folder: --output-dir, or the
// current directory.
std::string OutputBaseFolder(const JobOptions& options);

// The output folder for a recording: `base` joined with the recording's file
// name without its last extension. False with a message when the name has no
// extension, gives no folder name (".wav", "..wav", "...wav": nothing, "."
// or "..", which would be the base or the folder above it) or the path is too
// long; the cause in plain words in `cause`, if given.
bool OutputFolderPath(const std::string& recording, const std::string& base, std::string& folder,
                      std::string& error, std::string* cause = nullptr);

// The output folder of the job: inside `base`, named as given (--name, "stdin"
// for standard input, the whole name of a pipe or device without extension)
// or after the recording. False with the message, and in `detail` the file
// and the cause.
bool PlannedFolder(const JobOptions& options, const std::string& base, std::string& folder, std::string& error,
                   std::string& detail);

// A folder for the summary as the user would name it: DIR/name inside
// --output-dir DIR, its name alone inside the current folder.
std::string ShownFolder(const JobOptions& options, const std::string& base, const std::string& folder);

// `folder` claimed for `recording`; when another recording of this call has
// it, the one claimed instead, said on standard error.
std::string ClaimWithMessage(FolderClaims& claims, const std::string& recording, const std::string& folder);

// Why a folder could not be made, in words.
std::string FolderFailureText(int error);

// The output folder's name that the job of `options` will use, claimed in
// `claims` now, as DecodeRecording would claim it (with the same message),
// so that jobs run in any order get the folders a serial run gives. Empty
// when the job will fail before it makes a folder.
std::string ClaimFolderName(const JobOptions& options, FolderClaims& claims);
