// The files one run makes in its output folder, kept apart from an earlier
// run's. A file of an earlier run that this run would replace is first set
// aside as a numbered backup ("000_game.tap.~1~", named as cp
// --backup=numbered names them); when the run ends, a backup whose file came
// out the same byte for byte is removed, and one whose file the run did not
// make after all goes back in its place. So a second run into a folder never
// destroys the first one's bytes.
//
// A run that writes its files twice (the plain reading as it comes, so that
// a kill loses at most the block in hand, then the recovered tape) writes
// each file of the second writing beside its place ("name.part", made new,
// never over anything there) and, once every one of them is whole, puts
// them in place by renaming; the first writing's files that the second
// does not make again are removed then. A second writing that cannot be
// written whole (a full disk) leaves the first as it was.
#pragma once

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

class RunFiles {
 public:
  // `directory`: the output folder with a trailing separator, or empty for
  // the current directory. The files already there are noted now.
  explicit RunFiles(std::string directory);

  // Opens the file `name` to write from its start, setting an earlier run's
  // file of that name aside first; nothing (errno set) if it cannot be made.
  // In the second writing the file is made new beside its place (never
  // over anything there), to take its place when the second writing ends.
  FILE* Create(const std::string& name);
  // The path that the file `name`, opened by Create, is being written at.
  std::string WritingPath(const std::string& name) const;
  // A file opened by Create has been closed, `whole` or not. In the second
  // writing, one not whole is removed, and the second writing with it
  // (EndSecondWriting); false then.
  bool Finished(const std::string& name, bool whole = true);
  // Makes way for a file that another writer puts at `name` by renaming:
  // an earlier run's file there is set aside, and the name is this run's.
  void Claim(const std::string& name);

  // How a second writing ended.
  enum class SecondWriting {
    InPlace,         // every file took its place
    SomeNotInPlace,  // some could not (a link at its name); theirs of the first writing stay
    FirstKept,       // some file could not be written whole: none took its place
  };
  // The files made so far are the first writing; the ones made from now on
  // are the second, which replaces it.
  void BeginSecondWriting();
  // Puts the second writing's files in place, if every one of them was
  // written whole, and removes the first writing's that it did not make
  // again; else removes them and the first writing stays whole. A file not
  // in place is said on standard error.
  SecondWriting EndSecondWriting();

  // Settles the backups: removes those whose file is the same, puts back
  // those whose file is gone. Returns the backups kept, by name.
  std::vector<std::string> Settle();
  // Files that were in the folder before the run (its log and backups
  // aside) and that this run did not replace: another run's, by name.
  std::vector<std::string> EarlierFilesLeft() const;

  const std::string& Directory() const { return directory_; }

 private:
  std::string Path(const std::string& name) const { return directory_ + name; }
  void SetAside(const std::string& name);
  FILE* CreateInSecondWriting(const std::string& name);
  bool PutInPlace(const std::string& name, const std::string& beside);

  std::string directory_;
  std::set<std::string> before_;  // regular files in the folder at the start
  std::set<std::string> made_;    // by this run (by the second writing, once it has begun)
  std::set<std::string> firstWriting_;
  std::map<std::string, std::string> besides_;  // of the second writing: name, the path it is written at
  bool secondWritingWhole_ = true;
  bool secondWriting_ = false;
  std::vector<std::pair<std::string, std::string>> setAside_;  // name, backup name
};

// Renames `from` to `to`, replacing a file there in one step.
bool MoveIntoPlace(const std::string& from, const std::string& to);
// Puts the file written whole at `beside` in the place of `path`: never over
// a symbolic link (ELOOP). On failure `beside` is removed and the cause is
// in `error`.
bool PutBesideInPlace(const std::string& beside, const std::string& path, int& error);

// Whether `name` is a numbered backup ("x.~3~", with any count of digits).
bool IsNumberedBackup(const std::string& name);
// The name of the next backup of `name` among the folder's `entries`: one
// past the highest number there, however many digits it has.
std::string NextBackupName(const std::string& name, const std::vector<std::string>& entries);

// Makes a new file beside `path`, to be put in its place whole: "<path>.part",
// or where anything is already there (not made by this run, so left as it
// is; said on standard error) "<path>.1.part", "<path>.2.part", ...
// `beside`: its path. Nothing (errno set) if none can be made.
FILE* CreateBeside(const std::string& path, std::string& beside);
