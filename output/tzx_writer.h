// TZX writer: every block of a recording, in order, into one TZX file when
// the run ends (output/tzx_file.h), written by the TZX module.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "output/tzx_file.h"
#include "output/writer.h"

class RunFiles;

class TzxWriter : public Writer {
 public:
  // `path` is the TZX file; `recording` is named in its archive info.
  // Nothing, with the reason in `error`, when the TZX module cannot be loaded.
  // `files`: the run's files, for WriteWholeFile.
  static std::unique_ptr<TzxWriter> Open(const std::string& path, const std::string& recording, std::string& error,
                                         RunFiles* files = nullptr);

  void Write(const TapeItem& item, const Placement& where) override;
  // Writes the file; false with a message on standard error when it cannot.
  bool Finish() override;

 private:
  TzxWriter(const TzxModule& module, const std::string& path, const std::string& recording, RunFiles* files)
      : module_(module), path_(path), recording_(recording), files_(files) {}

  const TzxModule& module_;
  std::string path_, recording_;
  RunFiles* files_;
  std::vector<TzxBlock> blocks_;
  bool finished_ = false;
};
