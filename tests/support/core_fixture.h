// Test fixture that runs a session in-process over samples held in a file of
// a temporary folder, into the TAP files and log there, with the canvas
// observer attached, so tests can drive single steps and read every state.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/session.h"
#include "core/tape.h"
#include "display/canvas_observer.h"
#include "output/log_file.h"
#include "input/raw_source.h"
#include "output/writer_set.h"

class CoreFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts a session over the given samples (or raw bytes) from their first
  // byte, with `settings_` as they are now: the first fill is read.
  void Load(const std::vector<int16_t>& samples);
  void LoadBytes(const std::vector<uint8_t>& bytes);
  // Runs the whole block loop and closes the log and TAP files.
  void DecodeAll();
  // Closes the log and TAP files.
  void CloseFiles();
  // The log text written so far, CR LF as written.
  std::string LogText();
  std::vector<uint8_t> ReadOutputFile(const std::string& name) const;
  std::vector<std::string> OutputFiles() const;

  Session& S() { return *session_; }
  CanvasObserver& View() { return view_; }

  DecoderSettings settings_;
  bool attachView_ = true;  // false: the session runs without an observer
  std::string folder_;      // with a trailing separator
  Canvas canvas_;           // what the observer draws on
  CanvasObserver view_{canvas_};
  LogFile log_;
  FILE* recording_ = nullptr;
  std::unique_ptr<RawSampleSource> source_;
  std::unique_ptr<WriterSet> writers_;
  std::unique_ptr<TapeRecorder> recorder_;  // forwards to writers_
  std::unique_ptr<Session> session_;
};

std::string MakeTempFolder();
// A file's bytes (none when it cannot be read), and a folder's file names in order.
std::vector<uint8_t> ReadFileBytes(const std::string& path);
std::vector<std::string> FileNamesIn(const std::string& folder);
