// Session: construction, the block loop, and every reset of a run in one
// place: of the run (the constructor), of a block (StartBlock), of a lock
// attempt and of a data phase.
#include "core/session.h"

Session::Session(const DecoderSettings& settings, SampleSource& source, BlockSink& sink, Observer* view)
    : Settings(settings),
      Source(source),
      Sink(sink),
      View(view),
      samples_(new float[SampleBufferLength + SampleBufferPadding]()) {
  // The window borrows the buffer; samples_ frees it with the session.
  SampleWindow.SampleBuffer = samples_.get();
}

void Session::Start() {
  // The reset comes first: it restores polarity 1 and clears FileEnded, both of which ReadSamples
  // obeys.
  ResetSampleWindow(*this);
  ReadSamples(*this, HeadMargin);
  SampleWindow.ReadCursor = HeadMargin;
  if (View != nullptr) View->OnStart(*this);
}

void Session::StartBlock() {
  BitAssembly.BitCount = 0;
  BitClock.FloatZeroCount = 0;
  // With floor and limit equal, ClassifyRun can accept a zero only at exactly that length; longer
  // runs up to OneRunLimit can pass as ones.
  Detector.ZeroRunFloor = Settings.SearchRunRatio;
  Detector.ZeroRunLimit = Settings.SearchRunRatio;
  Detector.MidZeroLimit = Settings.SearchRunRatio;
  Detector.MidOneLimit = Settings.SearchRunRatio;
  Detector.OneRunLimit = Settings.OneRunMax;
  Correlator.WindowLength = StartingWindowLength;
  Decoder.BitPeriod = StartingBitPeriod;
  Decoder.Phase = PilotSearch;
  Detector.TurnHasEvent = false;
  // Must come last, since the search uses the thresholds, window length and phase set above.
  NextPulseEvent(*this);  // fills the look-ahead; its code is not used
}

SessionEnd Session::Run() {
  Start();
  return RunBlocks();
}

SessionEnd Session::RunBlocks() {
  do {
    StartBlock();
    LastDetectorResult = LockOn(*this);
    // When lock-on meets the end of the data, the bit reading is skipped but the block is still
    // judged.
    if (LastDetectorResult != CodeEndOfData) LastDetectorResult = ReadDataBits(*this);
    // Tested before JudgeBlock, so a stopped run drops its unfinished block.
    if (StopRequested) return SessionEnd::Stopped;
    JudgeBlock(*this);
  } while (LastDetectorResult != CodeEndOfData);
  return SessionEnd::Finished;
}

void ResetForLockAttempt(Session& s) {
  s.Decoder.Phase = PilotSearch;
  s.BitAssembly.MaxZeroSize = 0.0f;
  s.Detector.MinOneSize = 0.0f;
  s.Detector.ZeroAmplitudeRef = 0.0f;
  s.Detector.LastEventAmplitude = 0.0f;
  // The fresh extremes are 0 and 100, so a first sample of 20 sets both.
  s.Speed = SpeedMeterState{};
}

void ResetForDataPhase(Session& s) {
  s.BitClock.FixedPilotRun = 0;
  s.BitClock.TrackedPilotRun = 0;
  s.Detector.MidZeroCount = 0;
  s.Detector.MidOneCount = 0;
  s.BitAssembly.RestZeroCount = 0;
  s.BitAssembly.MaxZeroSize = 0.0f;
  // RecordOneEvent only lowers this value. From 1.0, a run of 18 at window length 24 brings it to
  // 0.75; from the lock attempt's 0.0, no run could lower it.
  s.Detector.MinOneSize = 1.0f;
  s.BitClock.FixedPilotLow = PilotWindowBound(s, s.Settings.PilotEndWindowMin);
  s.BitClock.FixedPilotHigh = PilotWindowBound(s, s.Settings.PilotEndWindowMax);
}
