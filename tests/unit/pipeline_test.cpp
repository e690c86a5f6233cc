// The recovery pipeline and the splice: the order of the stages on small
// hand-made copies, what they say, and the splice's cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/rom_timing.h"
#include "recovery/pipeline.h"
#include "recovery/readers.h"
#include "recovery/splice.h"
#include "tests/support/memory_ports.h"
#include "tests/support/signal_gen.h"
#include "tests/support/sound_tape.h"

namespace {

// What the log says recovery did to the block.
const std::string& NotesOf(const DataBlock& block) { return block.Recovery; }

// ---- The splice --------------------------------------------------------------

// A block of [from, to), as `reader` read it.
DataBlock BlockAt(int32_t from, int32_t to, Reader reader = Reader::Plain, bool good = true) {
  DataBlock block;
  block.Bytes = {0xFF, 0x12, 0x34, static_cast<uint8_t>(0xFF ^ 0x12 ^ 0x34 ^ (good ? 0 : 1))};
  block.Rejudge();
  block.Info.StartPos = from;
  block.Info.EndPos = to;
  block.Info.PauseBefore = -1;  // as measured: kept unless the splice measures it again
  block.Source.Reading = reader;
  return block;
}

// An item as the table writes it: its kind and stretch.
struct Item {
  char Kind;  // 'b' block, 'p' pause, 'r' raw signal
  int32_t From, To;
  bool operator==(const Item&) const = default;
};

std::vector<Item> Items(const Tape& tape) {
  std::vector<Item> items;
  for (const TapeItem& item : tape)
    items.push_back({item.IsBlock() ? 'b' : item.IsPause() ? 'p' : 'r', item.From(), item.To()});
  return items;
}

std::string Shown(const std::vector<Item>& items) {
  std::string text;
  for (const Item& item : items) text += std::string(1, item.Kind) + std::to_string(item.From) + "-" + std::to_string(item.To) + " ";
  return text;
}

bool ByPulses(const DataBlock& block) { return block.Source.Reading == Reader::Pulses; }

TEST(Splice, PutsItemsInPlaceAndKeepsTheMeasuredPausesAroundThem) {
  // The plain tape: a pause, a failed block, a pause, a good block, a pause.
  const Tape measured = {Pause{0, 1000}, BlockAt(1000, 2000, Reader::Plain, false), Pause{2000, 3000},
                         BlockAt(3000, 4000), Pause{4000, 6000}};
  struct Case {
    const char* what;
    Tape put;           // put in place of what it overlaps
    PauseCut pauses;
    std::vector<Item> expected;
    std::vector<int32_t> pausesBefore;  // of the blocks, in order
  };
  const Case cases[] = {
      {"a block in place of the failed one, pauses kept whole",
       {BlockAt(900, 2100, Reader::Pulses)}, PauseCut::Around,
       {{'p', 0, 900}, {'b', 900, 2100}, {'p', 2100, 3000}, {'b', 3000, 4000}, {'p', 4000, 6000}},
       {900, -1}},
      {"raw signal around the blocks cuts the pauses",
       {RawSignal{4500, 5000, std::vector<uint8_t>(63, 0)}}, PauseCut::Around,
       {{'p', 0, 1000}, {'b', 1000, 2000}, {'p', 2000, 3000}, {'b', 3000, 4000}, {'p', 4000, 4500},
        {'r', 4500, 5000}, {'p', 5000, 6000}},
       {-1, -1}},
      {"a block in a pause: cut around it",
       {BlockAt(5000, 5500, Reader::Pulses)}, PauseCut::Around,
       {{'p', 0, 1000}, {'b', 1000, 2000}, {'p', 2000, 3000}, {'b', 3000, 4000}, {'p', 4000, 5000},
        {'b', 5000, 5500}, {'p', 5500, 6000}},
       {-1, -1, 1000}},
      {"a block in a pause: the pause goes where pauses stay whole",
       {BlockAt(5000, 5500, Reader::Pulses)}, PauseCut::Whole,
       {{'p', 0, 1000}, {'b', 1000, 2000}, {'p', 2000, 3000}, {'b', 3000, 4000}, {'b', 5000, 5500}},
       {-1, -1, 1000}},
  };
  for (const Case& c : cases) {
    Tape items;
    for (const TapeItem& item : measured)
      if (!item.IsPause()) items.push_back(item);
    for (const TapeItem& item : c.put) PutInPlace(items, item);
    SpliceRules rules{c.pauses, 1, {}, ByPulses};
    if (c.pauses == PauseCut::Whole) SortByStart(items);
    const Tape tape = Spliced(measured, items, rules);
    EXPECT_EQ(Shown(Items(tape)), Shown(c.expected)) << c.what;
    std::vector<int32_t> pausesBefore;
    for (const DataBlock& block : BlocksOf(tape)) pausesBefore.push_back(block.Info.PauseBefore);
    EXPECT_EQ(pausesBefore, c.pausesBefore) << c.what;
    EXPECT_TRUE(IsSoundTape(tape)) << c.what;
  }
}

TEST(Splice, PutInPlaceSaysHowManyItTookThePlaceOf) {
  Tape items = {BlockAt(0, 100), BlockAt(100, 200), BlockAt(300, 400)};
  EXPECT_EQ(PutInPlace(items, BlockAt(50, 150, Reader::Pulses)), 2u);
  EXPECT_EQ(Shown(Items(items)), Shown({{'b', 300, 400}, {'b', 50, 150}}));
  EXPECT_EQ(PutInPlace(items, BlockAt(200, 300, Reader::Pulses)), 0u) << "touching is no overlap";
}

TEST(Splice, ReplacedSaysTheNoteOnTheNextBlock) {
  const std::vector<DataBlock> blocks = {BlockAt(0, 100), BlockAt(100, 200, Reader::Plain, false), BlockAt(300, 400)};
  const std::vector<DataBlock> result = Replaced(blocks, {{1, 2, {}, "1 fragment before it dropped"}});
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[1].Info.StartPos, 300);
  EXPECT_EQ(NotesOf(result[1]), "1 fragment before it dropped");
}

// ---- The pipeline -------------------------------------------------------------

using Timing = SignalBuilder::Timing;
const Timing kTwiceTheSpeed{1800, 500, 600, 428, 855, 2000};

const std::vector<uint8_t> kData = TapeBlock(0xFF, std::vector<uint8_t>(40, 0x5A));
const std::vector<uint8_t> kFast = TapeBlock(0xFF, std::vector<uint8_t>(200, 0x33));

// A take of a header and its data (damaged by a dip where `dip`), and a
// block at twice the ROM's speed after them.
std::vector<int16_t> TakeSignal(bool dip, int lead) {
  SignalBuilder signal;
  signal.Silence(lead).StandardBlock(HeaderBlock(3, "game", 40, 32768)).Silence(24000);
  const size_t start = signal.samples.size();
  signal.StandardBlock(kData);
  if (dip) {
    const size_t length = signal.samples.size() - start;
    for (size_t i = start + length * 9 / 10; i < start + length * 9 / 10 + 300; ++i)
      signal.samples[i] = static_cast<int16_t>(signal.samples[i] / 12);
  }
  signal.Silence(48000).TimedBlock(kFast, kTwiceTheSpeed).Silence(48000);
  return signal.samples;
}

struct Takes {
  std::vector<std::unique_ptr<MemoryArchive>> Archives;
  std::vector<CopyOfTape> Copies;
};

// Take 1 damaged, take 2 whole, each decoded plainly.
Takes TwoTakes() {
  Takes takes;
  for (int take = 1; take <= 2; ++take) {
    const std::vector<int16_t> samples = TakeSignal(take == 1, 24000 * take);
    const Origin origin{take, 0, Reader::Plain};
    takes.Archives.push_back(std::make_unique<MemoryArchive>(samples));
    takes.Copies.push_back({DecodeStretch(samples, 0, DecoderSettings{}, origin), "take " + std::to_string(take),
                            takes.Archives.back().get(), origin});
  }
  return takes;
}

// The data block after the header.
const DataBlock* DataOf(const Tape& tape) {
  bool afterHeader = false;
  for (const TapeItem& item : tape) {
    if (!item.IsBlock()) continue;
    if (afterHeader) return &item.Block();
    afterHeader = item.Block().Info.IsHeader;
  }
  return nullptr;
}

TEST(Recover, RepairsAndReadsOtherTimingsInEachCopyBeforeCombiningThem) {
  Takes takes = TwoTakes();
  const DataBlock* plain = DataOf(takes.Copies[0].Items);
  ASSERT_NE(plain, nullptr);
  ASSERT_FALSE(plain->ChecksumOk()) << "the fixture must defeat the plain decoding of take 1";
  std::vector<std::string> stages;
  RecoveryPlan plan;
  plan.Repair = true;
  plan.Takes = 2;
  plan.OtherTimings = true;
  plan.ShowStage = [&stages](const std::string& stage) { stages.push_back(stage); };
  const Recovered recovered = Recover(takes.Copies, plan);
  EXPECT_EQ(stages, (std::vector<std::string>{"repairing the stretches in doubt", "reading blocks at other timings",
                                               "combining 2 copies of 2 takes"}));
  EXPECT_TRUE(recovered.Warnings.empty());
  EXPECT_EQ(recovered.Violation, "");
  EXPECT_TRUE(IsSoundTape(recovered.Items));
  // Repaired in take 1 before the takes were combined: take 2's reading is not needed.
  const DataBlock* data = DataOf(recovered.Items);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->Bytes, kData);
  EXPECT_EQ(data->Source.Take, 1);
  EXPECT_NE(data->Source.Reading, Reader::Plain);
  EXPECT_EQ(NotesOf(*data).find("from take 2"), std::string::npos) << NotesOf(*data);
  // The block at other timings, read in both takes: the first take's reading.
  const std::vector<DataBlock> blocks = BlocksOf(recovered.Items);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[2].Bytes, kFast);
  EXPECT_EQ(blocks[2].Source.Reading, Reader::Pulses);
  EXPECT_EQ(blocks[2].Source.Take, 1);

  // Without repair the takes are combined as read: take 2's reading stands in.
  plan.Repair = false;
  plan.OtherTimings = false;
  stages.clear();
  const Tape asRead = Recover(takes.Copies, plan).Items;
  const DataBlock* combined = DataOf(asRead);
  ASSERT_NE(combined, nullptr);
  EXPECT_EQ(combined->Bytes, kData);
  EXPECT_EQ(NotesOf(*combined), "from take 2");
  EXPECT_EQ(stages, std::vector<std::string>{"combining 2 copies of 2 takes"});
}

TEST(Recover, APlanWithoutRepairLeavesABadBlockAsRead) {
  Takes takes = TwoTakes();
  takes.Copies.resize(1);
  std::vector<std::string> stages;
  RecoveryPlan plan;
  plan.ShowStage = [&stages](const std::string& stage) { stages.push_back(stage); };
  const Recovered recovered = Recover(takes.Copies, plan);
  EXPECT_TRUE(stages.empty());
  const DataBlock* data = DataOf(recovered.Items);
  ASSERT_NE(data, nullptr);
  EXPECT_FALSE(data->ChecksumOk());
  EXPECT_EQ(data->Bytes, DataOf(takes.Copies[0].Items)->Bytes);
  EXPECT_EQ(Items(recovered.Items), Items(takes.Copies[0].Items));
}

TEST(Recover, TheTapeDoesNotDependOnTheThreads) {
  Takes takes = TwoTakes();
  RecoveryPlan plan;
  plan.Repair = true;
  plan.Takes = 2;
  const Tape serial = Recover(takes.Copies, plan).Items;
  plan.Threads = 4;
  const Tape parallel = Recover(takes.Copies, plan).Items;
  ASSERT_EQ(Items(parallel), Items(serial));
  const std::vector<DataBlock> a = BlocksOf(serial), b = BlocksOf(parallel);
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].Bytes, b[i].Bytes) << i;
    EXPECT_EQ(NotesOf(a[i]), NotesOf(b[i])) << i;
  }
}

// Takes of different tapes: nothing combined, said in a warning; the tape
// keeps each take in its own time, so it is reported unsound.
TEST(Recover, TakesOfDifferentTapesAreWarnedOf) {
  Takes takes = TwoTakes();
  SignalBuilder other;
  other.Silence(24000).StandardBlock(HeaderBlock(0, "other tape", 300, 0)).Silence(24000);
  other.StandardBlock(TapeBlock(0xFF, std::vector<uint8_t>(300, 0x77))).Silence(24000);
  takes.Archives[1] = std::make_unique<MemoryArchive>(other.samples);
  takes.Copies[1] = {DecodeStretch(other.samples, 0, DecoderSettings{}, {2, 0, Reader::Plain}), "take 2",
                     takes.Archives[1].get(), {2, 0, Reader::Plain}};
  RecoveryPlan plan;
  plan.Takes = 2;
  const Recovered recovered = Recover(takes.Copies, plan);
  ASSERT_EQ(recovered.Warnings.size(), 1u);
  EXPECT_NE(recovered.Warnings[0].find("not a copy of the same tape"), std::string::npos) << recovered.Warnings[0];
  EXPECT_EQ(recovered.Violation, TapeViolation(recovered.Items));
  EXPECT_NE(recovered.Violation, "");
}

// ---- Blocks at other timings in every copy ----------------------------------

const std::vector<uint8_t> kFastA = TapeBlock(0xFF, std::vector<uint8_t>(300, 0x3C));
const std::vector<uint8_t> kFastB = TapeBlock(0xFF, std::vector<uint8_t>(400, 0xA5));

// A header and its data at the ROM's timings, then two blocks at twice its
// speed; a dropout (silence) of `dropout` samples in the middle of block
// `broken` (0: none, 1: the first fast block, 2: the second).
std::vector<int16_t> FastTapeSignal(int lead, int broken, int dropout = 240) {
  SignalBuilder signal;
  signal.Silence(lead).StandardBlock(HeaderBlock(3, "fast", 40, 32768)).Silence(24000).StandardBlock(kData);
  for (int which = 1; which <= 2; ++which) {
    signal.Silence(48000);
    const size_t start = signal.samples.size();
    signal.TimedBlock(which == 1 ? kFastA : kFastB, kTwiceTheSpeed);
    if (which == broken) {
      const size_t middle = start + (signal.samples.size() - start) * 3 / 4;
      std::fill_n(signal.samples.begin() + static_cast<long>(middle), dropout, int16_t{0});
    }
  }
  signal.Silence(48000);
  return signal.samples;
}

// Copies of the fast tape, each decoded plainly: the channels of one
// recording (take 1), or takes of one channel each.
Takes FastCopies(bool asTakes, const std::vector<int>& broken) {
  Takes copies;
  for (size_t i = 0; i < broken.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    const Origin origin = asTakes ? Origin{number, 0, Reader::Plain} : Origin{1, number, Reader::Plain};
    const std::vector<int16_t> samples = FastTapeSignal(asTakes ? 24000 * number : 24000, broken[i]);
    copies.Archives.push_back(std::make_unique<MemoryArchive>(samples));
    copies.Copies.push_back({DecodeStretch(samples, 0, DecoderSettings{}, origin),
                             (asTakes ? "take " : "channel ") + std::to_string(number), copies.Archives.back().get(),
                             origin});
  }
  return copies;
}

RecoveryPlan EveryPass(int takes) {
  RecoveryPlan plan;
  plan.Repair = plan.OtherTimings = true;
  plan.Takes = takes;
  return plan;
}

// Each block as its length, then "ok", or "bad" where its bytes are not `whole`'s.
std::string BlocksShown(const Tape& tape, const std::vector<std::vector<uint8_t>>& whole) {
  std::string text;
  const std::vector<DataBlock> blocks = BlocksOf(tape);
  for (size_t i = 0; i < blocks.size(); ++i)
    text += std::to_string(blocks[i].Length()) + (i < whole.size() && blocks[i].Bytes == whole[i] ? " ok " : " bad ");
  return text;
}

// Each copy's blocks at other timings are read from its own samples before
// the copies are combined: a block that a dropout broke in one copy comes
// whole from another, for channels and for takes alike, whatever the threads.
TEST(Recover, ReadsBlocksAtOtherTimingsInEveryCopy) {
  const std::vector<std::vector<uint8_t>> whole = {HeaderBlock(3, "fast", 40, 32768), kData, kFastA, kFastB};
  for (const bool asTakes : {false, true}) {
    SCOPED_TRACE(asTakes ? "takes" : "channels");
    Takes copies = FastCopies(asTakes, {1, 2});
    RecoveryPlan plan = EveryPass(asTakes ? 2 : 1);
    const Recovered serial = Recover(copies.Copies, plan);
    EXPECT_EQ(BlocksShown(serial.Items, whole), "19 ok 42 ok 302 ok 402 ok ");
    EXPECT_EQ(serial.Violation, "");
    const std::vector<DataBlock> blocks = BlocksOf(serial.Items);
    ASSERT_EQ(blocks.size(), whole.size());
    for (size_t i : {2, 3}) {
      EXPECT_TRUE(blocks[i].Timed) << i;
      EXPECT_EQ(blocks[i].Source.Reading, Reader::Pulses) << i;
    }
    // Each from the copy that read it whole, in the first copy's time base.
    EXPECT_NE(NotesOf(blocks[2]).find(asTakes ? "from take 2" : "from channel 2"), std::string::npos) << NotesOf(blocks[2]);
    EXPECT_EQ(NotesOf(blocks[3]).find("from"), std::string::npos) << NotesOf(blocks[3]);
    EXPECT_LT(blocks[1].Info.EndPos, blocks[2].Info.StartPos);
    EXPECT_LT(blocks[2].Info.EndPos, blocks[3].Info.StartPos);
    EXPECT_TRUE(IsSoundTape(serial.Items));
    plan.Threads = 4;
    const Recovered parallel = Recover(copies.Copies, plan);
    EXPECT_EQ(Items(parallel.Items), Items(serial.Items));
    EXPECT_EQ(BlocksShown(parallel.Items, whole), BlocksShown(serial.Items, whole));
  }
}

// A block at other timings whose checksum fails is corrected where its
// header announced its length and its doubtful bits single out the wrong
// ones, as a block at the ROM's timings is; without the header, it is not.
TEST(Recover, CorrectsABlockAtOtherTimingsByItsChecksum) {
  for (const bool announced : {true, false}) {
    SCOPED_TRACE(announced ? "announced" : "headerless");
    Tape tape;
    const auto timed = [&tape](const std::vector<uint8_t>& bytes, int32_t at) {
      DataBlock block;
      block.Bytes = bytes;
      block.Rejudge();
      block.Info.StartPos = at;
      block.Info.EndPos = at + 40000;
      block.Info.IsHeader = bytes.size() == 19 && bytes[0] == 0;
      block.Timed = true;
      block.Source.Reading = Reader::Pulses;
      tape.push_back(block);
      return &tape.back().Block();
    };
    timed(announced ? HeaderBlock(3, "fast", 200, 32768) : TapeBlock(0xFF, {1, 2, 3}), 0);
    DataBlock* data = timed(kFast, 48000);
    data->Doubtful.assign(kFast.size() * 8, false);
    for (const size_t bit : {100, 901}) {
      data->Bytes[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
      data->Doubtful[bit] = true;
    }
    data->Rejudge();
    ASSERT_FALSE(data->ChecksumOk());
    MemoryArchive silence(std::vector<int16_t>(100000, 0));
    RecoveryPlan plan;
    plan.OtherTimings = true;
    const std::vector<DataBlock> blocks = BlocksOf(Recover({{tape, "", &silence, {}}}, plan).Items);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[1].ChecksumOk(), announced);
    EXPECT_EQ(blocks[1].Bytes == kFast, announced);
    EXPECT_EQ(NotesOf(blocks[1]), announced ? "repaired 2 bits" : "");
  }
}

// ---- The first copy's signal around the combined blocks --------------------

constexpr int kTonePulses = 600;
constexpr double kTonePulse = 1000 * Rom::SamplesPerTState;  // no pilot's length of these blocks

// A header and its data, the data block's pulses silenced for `length`
// samples at `dropout` (a share of its stretch, pilot first; none where
// negative); with `tone`, a tone leads into the data block's pilot with
// no pause between. `lead`: the silence before it all.
std::vector<int16_t> DroppedOutSignal(int lead, double dropout, int length, bool tone) {
  SignalBuilder signal;
  signal.Silence(lead).StandardBlock(HeaderBlock(3, "lead", 40, 32768)).Silence(24000);
  if (tone)
    for (int i = 0; i < kTonePulses; ++i) signal.Pulse(kTonePulse);
  const size_t start = signal.samples.size();
  signal.StandardBlock(kData);
  const size_t span = signal.samples.size() - start;
  if (dropout >= 0)
    std::fill_n(signal.samples.begin() + static_cast<long>(start + static_cast<size_t>(dropout * span)), length,
                int16_t{0});
  signal.Silence(48000);
  return signal.samples;
}

// The first copy loses the data block at its sync, so that it keeps the
// block's signal raw; the second copy reads it after a dropout in its pilot.
Takes LeadInCopies(bool asTakes, bool tone) {
  Takes copies;
  for (int number = 1; number <= 2; ++number) {
    const Origin origin = asTakes ? Origin{number, 0, Reader::Plain} : Origin{1, number, Reader::Plain};
    const std::vector<int16_t> samples = number == 1 ? DroppedOutSignal(24000, 0.889, 960, tone)
                                                     : DroppedOutSignal(asTakes ? 30000 : 24000, 0.3, 480, tone);
    copies.Archives.push_back(std::make_unique<MemoryArchive>(samples));
    copies.Copies.push_back({DecodeStretch(samples, 0, DecoderSettings{}, origin),
                             (asTakes ? "take " : "channel ") + std::to_string(number), copies.Archives.back().get(),
                             origin});
  }
  return copies;
}

std::vector<Item> Undecoded(const Tape& tape) {
  std::vector<Item> items = Items(tape);
  std::erase_if(items, [](const Item& item) { return item.Kind != 'r'; });
  return items;
}

// The pilot of a block that another copy's reading locked onto later than
// the first copy's signal shows it is that block's signal: neither kept
// raw nor told as undecoded, for channels and takes. A tone that leads
// into the pilot is signal of its own, kept up to where the pilot begins.
TEST(Recover, ThePilotBeforeABlockFromAnotherCopyIsTheBlocksSignal) {
  const std::vector<std::vector<uint8_t>> whole = {HeaderBlock(3, "lead", 40, 32768), kData};
  for (const bool asTakes : {false, true})
    for (const bool tone : {false, true}) {
      SCOPED_TRACE(std::string(asTakes ? "takes" : "channels") + (tone ? ", a tone before the pilot" : ""));
      Takes copies = LeadInCopies(asTakes, tone);
      RecoveryPlan plan = EveryPass(asTakes ? 2 : 1);
      const Recovered alone = Recover({copies.Copies[0]}, plan);
      ASSERT_EQ(BlocksShown(alone.Items, whole), "19 ok ") << "the first copy must lose the data block";
      const Recovered kept = Recover(copies.Copies, plan);
      EXPECT_EQ(BlocksShown(kept.Items, whole), "19 ok 42 ok ");
      EXPECT_EQ(kept.Violation, "");
      const std::vector<DataBlock> blocks = BlocksOf(kept.Items);
      ASSERT_EQ(blocks.size(), 2u);
      const std::vector<Item> undecoded = Undecoded(kept.Items);
      plan.KeepRaw = false;
      const Recovered told = Recover(copies.Copies, plan);
      if (!tone) {
        EXPECT_EQ(Shown(undecoded), "");
        EXPECT_TRUE(told.LeftOut.empty()) << told.LeftOut.front().From << "-" << told.LeftOut.front().To;
        continue;
      }
      // The tone, and the pilot that follows it in the first copy left out.
      const int32_t toneFrom = Undecoded(alone.Items).at(0).From;
      const int32_t pilotFrom = toneFrom + static_cast<int32_t>(kTonePulses * kTonePulse);
      ASSERT_EQ(undecoded.size(), 1u) << Shown(undecoded);
      EXPECT_EQ(undecoded[0].From, toneFrom);
      EXPECT_NEAR(undecoded[0].To, pilotFrom, 48);
      ASSERT_EQ(told.LeftOut.size(), 1u);
      EXPECT_EQ(told.LeftOut[0].From, toneFrom);
      EXPECT_NEAR(told.LeftOut[0].To, pilotFrom, 48);
    }
}

// An archive whose recording can be read once through, in slices, and then
// no more: a re-read by position fails, as a seek can.
class ReadOnceArchive : public SampleArchive {
 public:
  ReadOnceArchive(std::vector<int16_t> samples, bool lost) : inner_(std::move(samples)), lost_(lost) {}
  std::vector<int16_t> Slice(int32_t from, int32_t to) override {
    if (lost_ && from < readTo_) return {};
    readTo_ = std::max(readTo_, to);
    return inner_.Slice(from, to);
  }
  int32_t Size() const override { return inner_.Size(); }

 private:
  MemoryArchive inner_;
  bool lost_;
  int32_t readTo_ = 0;
};

// Signal no reader decodes is kept raw from the samples read again; where
// they can't be read again, it is left out and said, never kept with levels
// made up.
TEST(Recover, SignalThatCantBeReadAgainIsLeftOutAndWarnedOf) {
  SignalBuilder signal;
  signal.Silence(24000).StandardBlock(HeaderBlock(0, "clicks", 300, 0)).Silence(24000);
  for (int i = 0; i < 200; ++i) signal.Pulse(4 + (i * 37) % 41);  // irregular: no tone, no pulse sequence
  signal.Silence(48000);
  for (const bool lost : {false, true}) {
    SCOPED_TRACE(lost ? "lost after the first reading" : "read again");
    ReadOnceArchive archive(signal.samples, lost);
    const Origin origin{1, 0, Reader::Plain};
    RecoveryPlan plan;
    plan.OtherTimings = true;
    const Recovered recovered =
        Recover({{DecodeStretch(signal.samples, 0, DecoderSettings{}, origin), "", &archive, origin}}, plan);
    size_t raw = 0;
    for (const TapeItem& item : recovered.Items) raw += item.IsRaw() ? 1 : 0;
    EXPECT_EQ(BlocksOf(recovered.Items).size(), 1u);
    EXPECT_EQ(raw, lost ? 0u : 1u);
    EXPECT_EQ(recovered.LeftOut.size(), lost ? 1u : 0u);
    EXPECT_EQ(recovered.Warnings, lost ? std::vector<std::string>{"can't read the recording again: 1 stretch of "
                                                                  "signal not kept as raw"}
                                       : std::vector<std::string>{});
    EXPECT_TRUE(IsSoundTape(recovered.Items));
  }
}

}  // namespace
