// The order of recovery: repair each copy, combine the copies, read the
// blocks at other timings.
#include "recovery/pipeline.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>

#include "recovery/chain_cut.h"
#include "recovery/own_level.h"
#include "recovery/plain_guard.h"
#include "recovery/repair.h"
#include "recovery/turbo_reader.h"

namespace {

void Show(const RecoveryPlan& plan, const std::string& stage) {
  if (plan.ShowStage) plan.ShowStage(stage);
}

// Each copy whose samples can be read again, repaired: on up to
// plan.Threads threads, each copy by one of them, its result in its place.
void RepairEach(std::vector<CopyOfTape>& copies, const RecoveryPlan& plan) {
  std::vector<CopyOfTape*> due;
  for (CopyOfTape& copy : copies)
    if (copy.Samples != nullptr) due.push_back(&copy);
  if (due.empty()) return;
  Show(plan, "repairing the stretches in doubt");
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t i = next++; i < due.size(); i = next++)
      due[i]->Items = RepairTape(std::move(due[i]->Items), *due[i]->Samples, plan.Settings, due[i]->Of);
  };
  const size_t helpers = std::min(due.size(), static_cast<size_t>(std::max(1, plan.Threads))) - 1;
  std::vector<std::thread> threads;
  for (size_t i = 0; i < helpers; ++i) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
}

// The copies as one tape: the first alone, or all combined; their tapes are taken in.
Tape Combined(std::vector<CopyOfTape> copies, const RecoveryPlan& plan, std::vector<std::string>& warnings) {
  if (copies.size() == 1) return std::move(copies.front().Items);
  const bool takes = plan.Takes > 1;
  Show(plan, takes ? "combining " + std::to_string(copies.size()) + " copies of " + std::to_string(plan.Takes) + " takes"
                   : "combining the " + std::to_string(copies.size()) + " channels");
  std::vector<CopyOfTape> whole = takes ? ChannelsCombinedPerTake(std::move(copies), &plan.Settings, warnings) : std::move(copies);
  if (whole.size() == 1) return std::move(whole.front().Items);
  CombineResult combined = CombineCopies(std::move(whole), !takes, takes ? "takes" : "channels", &plan.Settings);
  if (!combined.Warning.empty()) warnings.push_back(combined.Warning);
  return std::move(combined.Items);
}

// The blocks of the first copy's plain reading: all that the guard needs of it.
Tape PlainBlocks(const Tape& plain) {
  Tape blocks;
  blocks.reserve(BlockCount(plain));
  for (const TapeItem& item : plain)
    if (item.IsBlock()) blocks.push_back(item);
  return blocks;
}

std::string UnreadAgainText(size_t stretches) {
  const std::string counted = stretches == 1 ? "1 stretch" : std::to_string(stretches) + " stretches";
  return "can't read the recording again: " + counted + " of signal not kept as raw";
}

}  // namespace

Recovered Recover(std::vector<CopyOfTape> copies, const RecoveryPlan& plan) {
  Recovered result;
  if (copies.empty()) return result;
  if (plan.FindLevel)
    for (CopyOfTape& copy : copies)
      if (std::string note = ReadAtOwnLevel(copy, plan.Settings); !note.empty()) result.Notes.push_back(note);
  const Tape plain = PlainBlocks(copies.front().Items);
  if (plan.Repair) RepairEach(copies, plan);
  SampleArchive* const samples = copies.front().Samples;
  const Origin origin = copies.front().Of;
  result.Items = Combined(std::move(copies), plan, result.Warnings);
  if (plan.OtherTimings && samples != nullptr) {
    Show(plan, "reading blocks at other timings");
    result.Items = CutAtNextPilots(std::move(result.Items), *samples, origin);
    result.Items = WithOtherTimings(result.Items, *samples, plan.KeepRaw, plan.Settings, origin, &result.LeftOut);
    // Kept raw, only a stretch the recording could not give again is left out.
    if (plan.KeepRaw && !result.LeftOut.empty()) result.Warnings.push_back(UnreadAgainText(result.LeftOut.size()));
  }
  result.Items = WithTrustedPlainBlocks(plain, std::move(result.Items));
  if (!plan.OtherTimings && plan.NameUndecoded && samples != nullptr)
    result.LeftOut = UndecodedSignal(result.Items, *samples, origin);
  result.Violation = TapeViolation(result.Items);
  return result;
}
