// The writer set: every output of a run, made from its tape. It owns the
// writers, their order (the TAP files and the log first, so that where a
// block went is known to the others), their making, writing and finishing,
// and the second writing of a recovery run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/tape.h"
#include "output/tap_log_writer.h"
#include "output/writer.h"

class LogFile;
class PngWriter;
class TzxWriter;
class RunFiles;

// What a run writes, and where.
struct WriterPlan {
  std::string Folder;       // the output folder, without a trailing separator
  std::string Recording;    // the recording's path as given
  std::string Conversion;   // what the recording was converted from, or empty
  int8_t TapNamingMode = 1;
  bool Tzx = false, Screens = false, Json = false;  // the outputs asked for besides the TAP files and the log
  bool Csw = false;
  const PngWriter* Pictures = nullptr;  // writes the screens' pictures; none: they cannot be written
  RunFiles* Files = nullptr;            // the run's files, or none: each file opened directly
  LogFile* Log = nullptr;               // open (or closed to write no log); must outlive the set
  bool (*IsFragment)(const DataBlock&) = nullptr;  // judges the blocks counted apart as fragments; none: no block is
};

// Stretches of signal, counted: how many, their length, where the first starts.
struct SignalStretches {
  int Count = 0;
  int64_t Samples = 0;
  int32_t First = 0;
  void Add(int32_t from, int32_t to);
};

// What a run wrote, for its summary and its exit status.
struct WrittenCounts {
  int Blocks = 0, Failed = 0;              // every block written, and those whose checksum failed
  int Fragments = 0, FailedFragments = 0;  // of them, the fragments (WriterPlan::IsFragment)
  int Unconfirmed = 0;                     // good blocks noted unconfirmed (DataBlock::Unconfirmed)
  SignalStretches Raw;                     // the raw signal written
  SignalStretches LeftOut;                 // signal no reader decoded, not kept (told by LeaveOut)
};

// An image written (a TZX or CSW file), as its self-check plays it.
struct WrittenImage {
  bool Csw = false;              // a CSW, played pulse by pulse from Path; else a TZX
  std::string Path;              // the file written
  std::vector<uint8_t> File;     // a TZX's bytes; a CSW is played from Path
  // For each stretch, the TZX's first block that plays it, or the CSW's first pulse.
  std::vector<int> FirstBlocks;
  const char* Kind() const { return Csw ? "CSW" : "TZX"; }
  struct Stretch {
    int32_t From = 0, To = 0;
  };
  std::vector<Stretch> Stretches;  // the items the image plays, in order: blocks and raw signal
};

class WriterSet : public TapeSink {
 public:
  // Makes the writers asked for; an output that cannot be made (its module
  // missing) is said on standard error now.
  explicit WriterSet(const WriterPlan& plan);
  ~WriterSet() override;

  // False when some output asked for could not be made: the run fails.
  bool AllMade() const { return allMade_; }

  // Each item in turn to every writer, as it comes: a plain run streams so.
  void OnItem(const TapeItem& item) override;
  void Write(const Tape& tape);

  // The second writing of a recovery run. The plain reading goes first to
  // TAP files and log lines of its own as it is read, so that a kill or a
  // crash loses at most the block in hand; the log's echo is off meanwhile
  // (it shows the recovered lines only).
  TapeSink& BeginPlainReading();
  // Then `notes` and the recovered tape take the place of what the plain
  // reading wrote: each file put there whole, the log's lines replaced in one
  // short step. False when some TAP record could not be written (said again
  // by Finish).
  bool ReplacePlainReading(const std::string& notes, const Tape& tape);

  // Writes the images (TZX, CSW) now, before the log is closed, so that
  // what their self-check finds can still be logged; the one to check (the
  // TZX if there is one), or nothing when none was written whole.
  const WrittenImage* FinishImages();

  // Puts the log's text on disk and ends every writer, in order; false when
  // some output could not be written whole, each said on standard error.
  // The log stays open and locked: another run into the folder waits.
  bool Finish();
  // Closes the log, releasing its lock: the run's last step, once every
  // other file is closed and its backups settled. False when some of its
  // text could not be written (said, unless Finish said it).
  bool CloseLog();

  // Signal no reader decoded that the tape leaves out, [from, to): counted for the summary.
  void LeaveOut(int32_t from, int32_t to) { counts_.LeftOut.Add(from, to); }

  // The blocks written, and those whose checksum failed, for the summary.
  int Blocks() const { return counts_.Blocks; }
  int Failed() const { return counts_.Failed; }
  const WrittenCounts& Counts() const { return counts_; }

 private:
  void CantWrite(const std::string& what, const std::string& error);
  // `written` as it is, said on standard error the first time it is false.
  bool SayIfTheLogFailed(bool written);

  WriterPlan plan_;
  std::string directory_;  // the folder with a trailing separator
  LogFile& log_;
  TapLogWriter tap_;
  std::vector<std::unique_ptr<Writer>> later_;  // each told where the TAP writer put a block
  std::vector<TzxWriter*> images_;              // of them, the images, the TZX first
  bool allMade_ = true;
  WrittenCounts counts_;
  // The plain reading of a recovery run, while it is read.
  class PlainStream;
  std::unique_ptr<PlainStream> plain_;
  bool echo_ = false;  // the log's echo before it
  bool logFailureSaid_ = false;
};
