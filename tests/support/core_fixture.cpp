// Test fixture for in-process decoding.
#include "support/core_fixture.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "display/canvas.h"

// Runs one decoding session per test inside a private temporary folder. Sample bytes are first
// written to a file there, then read back through a source by the session, whose results go
// through the recorder to the writers, with the log alongside. Loading again tears down the
// previous chain before building a new one. Output files can be read back reliably once the
// writers are finished, which decoding everything does at its end.
std::string MakeTempFolder() {
  char pattern[] = "/tmp/morvane-test-XXXXXX";
  const char* made = mkdtemp(pattern);
  return made ? std::string(made) + "/" : std::string("/tmp/");
}

void CoreFixture::SetUp() {
  folder_ = MakeTempFolder();
}

void CoreFixture::TearDown() {
  CloseFiles();
  // Teardown runs from user to used: the session holds the source and recorder, the recorder
  // forwards to the writers, and the source reads from recording_, so the FILE is closed last.
  session_.reset();
  recorder_.reset();
  writers_.reset();
  source_.reset();
  if (recording_ != nullptr) std::fclose(recording_);
  recording_ = nullptr;
  const std::string command = "rm -rf '" + folder_ + "'";
  if (std::system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << folder_;
}

void CoreFixture::LoadBytes(const std::vector<uint8_t>& bytes) {
  session_.reset();
  recorder_.reset();
  writers_.reset();
  source_.reset();
  if (recording_ != nullptr) std::fclose(recording_);
  const std::string path = folder_ + "recording.raw";
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  // An empty vector may have a null data pointer, so the write is skipped; the file still exists,
  // with length zero.
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  ASSERT_TRUE(log_.Open(folder_ + "Log.txt"));
  recording_ = std::fopen(path.c_str(), "rb");
  source_ = std::make_unique<RawSampleSource>(recording_);
  WriterPlan plan;
  plan.Folder = folder_.substr(0, folder_.size() - 1);
  plan.TapNamingMode = settings_.TapNamingMode;
  plan.Log = &log_;
  writers_ = std::make_unique<WriterSet>(plan);
  recorder_ = std::make_unique<TapeRecorder>();
  recorder_->ForwardTo(writers_.get());
  session_ = std::make_unique<Session>(settings_, *source_, *recorder_, attachView_ ? &view_ : nullptr);
  session_->Start();
}

void CoreFixture::Load(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes;
  bytes.reserve(samples.size() * 2);
  for (int16_t sample : samples) {
    // Low byte first: sample -2 is 0xFFFE and is stored as FE FF.
    bytes.push_back(static_cast<uint16_t>(sample) & 0xFF);
    bytes.push_back(static_cast<uint16_t>(sample) >> 8);
  }
  LoadBytes(bytes);
}

void CoreFixture::DecodeAll() {
  session_->RunBlocks();
  CloseFiles();
}

void CoreFixture::CloseFiles() {
  // No writers exist before the first load. After DecodeAll, TearDown comes here again, so
  // finishing and closing must both tolerate a repeat.
  if (writers_) writers_->Finish();
  log_.Close();
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  // An int keeps EOF distinct from a 0xFF byte.
  for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(file);
  return bytes;
}

std::vector<std::string> FileNamesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  // readdir promises no order.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<uint8_t> CoreFixture::ReadOutputFile(const std::string& name) const { return ReadFileBytes(folder_ + name); }

std::string CoreFixture::LogText() {
  log_.Flush();
  const std::vector<uint8_t> bytes = ReadOutputFile("Log.txt");
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> CoreFixture::OutputFiles() const {
  std::vector<std::string> names;
  for (const std::string& name : FileNamesIn(folder_))
    if (name != "recording.raw" && name != "Log.txt") names.push_back(name);
  return names;
}
