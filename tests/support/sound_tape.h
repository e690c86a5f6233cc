// The check of a tape's soundness for tests: EXPECT_TRUE(IsSoundTape(tape))
// reports what is wrong at the caller's line.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/tape.h"

inline ::testing::AssertionResult IsSoundTape(const Tape& tape) {
  const std::string violation = TapeViolation(tape);
  if (violation.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the tape is unsound: " << violation;
}
