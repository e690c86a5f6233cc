// The writer set: which writers a plan makes, in what order they write and
// finish, and the second writing of a recovery run.
#include "output/writer_set.h"

#include <cstdio>

#include "output/log_file.h"
#include "output/screen_writer.h"
#include "platform/file_system.h"
#include "platform/path_names.h"
#include "platform/run_files.h"
#ifdef MORVANE_HAVE_TZX
#include "output/tzx_writer.h"
#endif
#ifdef MORVANE_HAVE_JSON
#include "output/json_writer.h"
#endif

namespace {

// The summary's counts of one item written.
void CountItem(WrittenCounts& counts, const TapeItem& item, bool (*isFragment)(const DataBlock&)) {
  if (item.IsBlock()) {
    const bool failed = !item.Block().ChecksumOk();
    ++counts.Blocks;
    counts.Failed += failed;
    counts.Unconfirmed += !failed && item.Block().Unconfirmed;
    if (isFragment != nullptr && isFragment(item.Block())) {
      ++counts.Fragments;
      counts.FailedFragments += failed;
    }
  } else if (item.IsUndecoded()) {
    counts.Raw.Add(item.From(), item.To());
  }
}

}  // namespace

// TAP files and log lines of the plain reading's own.
class WriterSet::PlainStream : public TapeSink {
 public:
  PlainStream(const std::string& directory, LogFile& log, int8_t tapNamingMode, RunFiles* files,
              bool (*isFragment)(const DataBlock&))
      : tap(directory, log, tapNamingMode, files), isFragment_(isFragment) {}
  void OnItem(const TapeItem& item) override {
    tap.Put(item);
    CountItem(counts, item, isFragment_);
  }

  TapLogWriter tap;
  WrittenCounts counts;  // what stays written if no recovered tape replaces it

 private:
  bool (*isFragment_)(const DataBlock&);
};

WriterSet::WriterSet(const WriterPlan& plan)
    : plan_(plan),
      directory_(plan.Folder + kFolderSeparator),
      log_(*plan.Log),
      tap_(directory_, log_, plan.TapNamingMode, plan.Files) {
  std::string error;
#ifdef MORVANE_HAVE_TZX
  for (const ImageFormat format : {ImageFormat::Tzx, ImageFormat::Csw}) {
    const bool tzx = format == ImageFormat::Tzx;
    if (!(tzx ? plan.Tzx : plan.Csw)) continue;
    const std::string path = directory_ + FileNamePart(plan.Folder) + (tzx ? ".tzx" : ".csw");
    if (std::unique_ptr<TzxWriter> image = TzxWriter::Open(path, FileNamePart(plan.Recording), error, plan.Files, format)) {
      images_.push_back(image.get());
      later_.push_back(std::move(image));
    } else {
      CantWrite(path, error);
    }
  }
#endif
  if (plan.Screens) {
    if (plan.Pictures == nullptr)
      CantWrite("the loading screens", "no picture writer");
    else if (!plan.Pictures->Available(error))
      CantWrite("the loading screens", error);
    else
      later_.push_back(std::make_unique<ScreenWriter>(directory_, *plan.Pictures, plan.Files));
  }
#ifdef MORVANE_HAVE_JSON
  if (plan.Json)
    later_.push_back(
        std::make_unique<JsonWriter>(directory_ + "Blocks.json", plan.Recording, plan.Conversion, plan.Files));
#endif
}

WriterSet::~WriterSet() = default;

void WriterSet::CantWrite(const std::string& what, const std::string& error) {
  std::fprintf(stderr, "morvane: can't write %s: %s\n", what.c_str(), error.c_str());
  allMade_ = false;
}

void SignalStretches::Add(int32_t from, int32_t to) {
  if (Count++ == 0 || from < First) First = from;
  Samples += to - from;
}

void WriterSet::OnItem(const TapeItem& item) {
  const Placement where = tap_.Put(item);
  CountItem(counts_, item, plan_.IsFragment);
  for (const std::unique_ptr<Writer>& writer : later_) writer->Write(item, where);
}

void WriterSet::Write(const Tape& tape) {
  for (const TapeItem& item : tape) OnItem(item);
}

TapeSink& WriterSet::BeginPlainReading() {
  log_.Mark();
  plain_ = std::make_unique<PlainStream>(directory_, log_, plan_.TapNamingMode, plan_.Files, plan_.IsFragment);
  echo_ = log_.EchoesToStdout();
  log_.EchoToStdout(false);
  return *plain_;
}

bool WriterSet::ReplacePlainReading(const std::string& notes, const Tape& tape) {
  log_.EchoToStdout(echo_);
  if (plain_ != nullptr) plain_->tap.Finish();  // what it could not write, the recovered tape's writing says again
  plain_.reset();
  if (plan_.Files != nullptr) plan_.Files->BeginSecondWriting();
  log_.HoldBack();
  log_.Write(notes);
  Write(tape);
  const bool written = tap_.Finish();
  const RunFiles::SecondWriting end =
      plan_.Files != nullptr ? plan_.Files->EndSecondWriting() : RunFiles::SecondWriting::InPlace;
  if (end == RunFiles::SecondWriting::FirstKept)
    log_.DropHeld();  // the plain reading's files stay, and the log that names them
  else
    log_.ReplaceSinceMark();  // a failure is the log's, said when it is closed
  return written && end == RunFiles::SecondWriting::InPlace;
}

const WrittenImage* WriterSet::FinishImages() {
  const WrittenImage* checked = nullptr;
#ifdef MORVANE_HAVE_TZX
  for (TzxWriter* image : images_) {
    image->Finish();
    if (checked == nullptr) checked = image->Written();
  }
#endif
  return checked;
}

bool WriterSet::Finish() {
  // A run cut short while its plain reading was read: what it wrote stays, and is what the summary counts.
  if (plain_ != nullptr) counts_ = plain_->counts;
  plain_.reset();
  bool written = SayIfTheLogFailed(log_.Flush());  // the log stays open, and locked, until CloseLog
  if (!tap_.Finish()) {
    std::fprintf(stderr, "morvane: could not write all TAP records into %s\n", plan_.Folder.c_str());
    written = false;
  }
  for (const std::unique_ptr<Writer>& writer : later_)
    if (!writer->Finish()) written = false;
  return written;
}

bool WriterSet::CloseLog() { return SayIfTheLogFailed(log_.Close()); }

bool WriterSet::SayIfTheLogFailed(bool written) {
  if (!written && !logFailureSaid_)
    std::fprintf(stderr, "morvane: could not write all of %sLog.txt\n", directory_.c_str());
  logFailureSaid_ = logFailureSaid_ || !written;
  return written;
}
