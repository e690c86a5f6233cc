// A writer: one output made from the items of a tape, in order. The writer
// set (output/writer_set.h) owns the writers, their order and their end.
#pragma once

#include <string>

#include "core/tape.h"

// Where a block went in the TAP files: its file (a TAP file, or a long
// block's raw file) and its record there, counted from 0; an empty name when
// it was not saved (and for items that are not blocks).
struct Placement {
  std::string File;
  int Record = 0;
};

class Writer {
 public:
  virtual ~Writer() = default;
  // The next item of the tape; a block with where the TAP writer put it.
  virtual void Write(const TapeItem& item, const Placement& where) = 0;
  // Ends the output (one written whole is written now); false when some of
  // it could not be written, said on standard error.
  virtual bool Finish() = 0;
};
