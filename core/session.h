// Session: every state of one decoding, made from the settings and the three
// ports. Run() decodes the source to its end, handing each finished block to
// the sink and showing every step to the observer (if any). Sessions share
// nothing: several run at once on several threads, each giving what a
// separate process gives.
//
// Each module of core/ is a set of functions over the session, passed first
// (sample_window, correlator, pulse_detector, lock_on, bit_clock,
// bit_assembly, block_judge); this file owns the block loop and the resets
// that start a run, a block, a lock attempt and a data phase.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/bit_assembly.h"
#include "core/bit_clock.h"
#include "core/block_judge.h"
#include "core/correlator.h"
#include "core/lock_on.h"
#include "core/ports.h"
#include "core/pulse_detector.h"
#include "core/sample_window.h"
#include "core/settings.h"

// How a run ended.
enum class SessionEnd {
  Finished,  // the recording was decoded to its end
  Stopped,   // the observer or the stop signal asked to stop; the block in hand was dropped
};

struct Session {
  Session(const DecoderSettings& settings, SampleSource& source, BlockSink& sink, Observer* view = nullptr);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Decodes the source to its end, or until the observer asks to stop.
  SessionEnd Run();

  // The steps of Run, for tests and benchmarks that drive the decoder
  // themselves: the first fill of the sample window (Start), then the block
  // loop (RunBlocks), which per block runs StartBlock, LockOn, ReadDataBits
  // and JudgeBlock.
  void Start();
  SessionEnd RunBlocks();
  void StartBlock();

  const DecoderSettings Settings;
  SampleSource& Source;
  BlockSink& Sink;
  Observer* const View;

  SampleWindowState SampleWindow;
  CorrelatorState Correlator;
  DetectorState Detector;
  DecoderState Decoder;
  BitClockState BitClock;
  BitAssemblyState BitAssembly;
  BlockJudgeState Report;
  SpeedMeterState Speed;

  int32_t LastDetectorResult = 0;  // the code that ended the last turn
  bool StopRequested = false;
  // Set from outside (a signal handler, another thread) to stop the run as
  // the observer can: checked at every detector call.
  const std::atomic<bool>* StopSignal = nullptr;

 private:
  std::unique_ptr<float[]> samples_;
};

// The resets of a lock attempt and of a data phase; a block's is StartBlock.
void ResetForLockAttempt(Session& s);
void ResetForDataPhase(Session& s);
