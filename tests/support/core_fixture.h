// Test fixture that loads samples into the decoder in-process, with a
// temporary output folder, so tests can drive single steps and read state.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CoreFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts decoding the given samples (or raw bytes) from their first byte.
  void Load(const std::vector<int16_t>& samples);
  void LoadBytes(const std::vector<uint8_t>& bytes);
  // Runs the whole block loop and closes the log and TAP files.
  void DecodeAll();
  // The log text written so far, CR LF as written.
  std::string LogText() const;
  std::vector<uint8_t> ReadOutputFile(const std::string& name) const;
  std::vector<std::string> OutputFiles() const;

  std::string folder_;  // with a trailing separator
  std::unique_ptr<float[]> samples_;
  std::unique_ptr<uint8_t[]> block_;
};

std::string MakeTempFolder();
