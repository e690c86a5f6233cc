// TZX writer: every block of a recording, in order, into one TZX file (or a
// CSW file of the same tape, written as it is made) when the run ends
// (output/tzx_file.h), made by the TZX module.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "output/tzx_file.h"
#include "output/writer.h"
#include "output/writer_set.h"

class RunFiles;

class TzxWriter : public Writer {
 public:
  // `path` is the image file, of `format`; `recording` is named in its
  // archive info. Nothing, with the reason in `error`, when the TZX module
  // cannot be loaded. `files`: the run's files, for WriteWholeFile.
  static std::unique_ptr<TzxWriter> Open(const std::string& path, const std::string& recording, std::string& error,
                                         RunFiles* files = nullptr, ImageFormat format = ImageFormat::Tzx);

  void Write(const TapeItem& item, const Placement& where) override;
  // Writes the file (once: later calls say how that went); false with a
  // message on standard error when it cannot.
  bool Finish() override;
  // What was written, once finished whole; nothing before or otherwise.
  const WrittenImage* Written() const { return written_ ? &image_ : nullptr; }

 private:
  TzxWriter(const TzxModule& module, const std::string& path, const std::string& recording, RunFiles* files,
            ImageFormat format)
      : module_(module), path_(path), recording_(recording), files_(files), format_(format) {}

  bool WriteCsw();
  // False, having said why the file could not be made.
  bool CantWrite(const std::string& error) const;

  const TzxModule& module_;
  std::string path_, recording_;
  RunFiles* files_;
  ImageFormat format_;
  std::vector<TzxBlock> blocks_;
  bool finished_ = false, written_ = false;
  WrittenImage image_;
};
