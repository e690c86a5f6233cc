// TZX sink: every block of a recording, in order, into one TZX file when the
// run ends (output/tzx_file.h), written by the TZX module.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/ports.h"
#include "output/tzx_file.h"

class RunFiles;

class TzxSink : public BlockSink {
 public:
  // `path` is the TZX file; `recording` is named in its archive info.
  // Nothing, with the reason in `error`, when the TZX module cannot be loaded.
  // `files`: the run's files, for WriteWholeFile.
  static std::unique_ptr<TzxSink> Open(const std::string& path, const std::string& recording, std::string& error,
                                       RunFiles* files = nullptr);

  void OnPause(int32_t /*fromPos*/, int32_t /*toPos*/) override {}
  void OnBlock(const FinishedBlock& block) override;
  void OnRawSignal(int32_t fromPos, int32_t toPos, const std::vector<uint8_t>& levels) override;
  // Writes the file; false with a message on standard error when it cannot.
  bool Close();

 private:
  TzxSink(const TzxModule& module, const std::string& path, const std::string& recording, RunFiles* files)
      : module_(module), path_(path), recording_(recording), files_(files) {}

  const TzxModule& module_;
  std::string path_, recording_;
  RunFiles* files_;
  std::vector<TzxBlock> blocks_;
  bool closed_ = false;
};
