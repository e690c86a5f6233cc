// The trust rules: when a block can be believed, when its length and doubts
// vouch for it, when a reading confirms another, which bits a checksum
// singles out, and which reading of a block at other timings stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/rom_timing.h"
#include "recovery/readers.h"
#include "recovery/trust.h"
#include "tests/support/signal_gen.h"

namespace {

// A block as a reader would hand it over: every bit read without doubt.
DataBlock Read(const std::vector<uint8_t>& bytes) {
  DataBlock block;
  block.Bytes = bytes;
  block.Rejudge();
  block.Doubtful.assign(bytes.size() * 8, false);
  return block;
}

// `length` data bytes after a flag, with the checksum: a data block of
// `length` + 2 bytes.
DataBlock Data(size_t length) {
  std::vector<uint8_t> data(length);
  for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
  return Read(TapeBlock(0xFF, data));
}

// The block with its last bit wrong: its checksum fails.
DataBlock Broken(DataBlock block) {
  block.Bytes.back() ^= 0x01;
  block.Rejudge();
  return block;
}

// The block with its first `bits` bits marked doubtful.
DataBlock WithDoubtfulBits(DataBlock block, size_t bits) {
  for (size_t bit = 0; bit < bits; ++bit) block.Doubtful[bit] = true;
  return block;
}

// The block with `count` doubtful decisions counted by the plain decoding.
DataBlock WithDoubtCount(DataBlock block, int32_t count) {
  block.Info.MidZeroCount = count;
  return block;
}

DataBlock WithExpectedBitErrors(DataBlock block, double errors) {
  block.ExpectedBitErrors = errors;
  return block;
}

DataBlock EndingOnByte(DataBlock block) {
  block.EndsOnByte = true;
  return block;
}

// The block with another flag, its checksum made to hold again.
DataBlock WithFlag(DataBlock block, uint8_t flag) {
  block.Bytes.back() ^= block.Bytes[0] ^ flag;
  block.Bytes[0] = flag;
  block.Rejudge();
  return block;
}

DataBlock From(DataBlock block, Origin source) {
  block.Source = source;
  return block;
}

const DataBlock kHeader = Read(HeaderBlock(3, "game", 40, 32768));  // announces 42 bytes
const DataBlock kBadHeader = Broken(kHeader);

}  // namespace

TEST(Trust, AHeaderAnnouncesItsDataWithFlagAndChecksum) {
  EXPECT_EQ(AnnouncedLength(kHeader), 42);
  EXPECT_TRUE(FollowsTrustedHeader(&kHeader));
  EXPECT_FALSE(FollowsTrustedHeader(&kBadHeader));
  EXPECT_FALSE(FollowsTrustedHeader(nullptr));
}

// Each block, read after `before`, and the verdicts of the block rules.
TEST(Trust, VerdictsOnABlock) {
  struct Case {
    const char* what;
    const DataBlock* before;
    DataBlock block;
    bool fragment, sound, trustedHeader, announcedLength, trusted, vouched;
  };
  const Case cases[] = {
      // what, before, block: fragment, sound, trusted header, announced length, trusted, vouched for
      {"flag, one byte and checksum", nullptr, Data(1), false, true, false, false, true, false},
      {"the same, the signal ending on its last byte", nullptr, EndingOnByte(Data(1)), false, true, false, false, true, true},
      {"flag and checksum alone", nullptr, Data(0), true, false, false, false, false, false},
      {"pilot tone read as bits", nullptr, Read(TapeBlock(0xFF, {0xAA, 0x55, 0xAA})), true, false, false, false, false, false},
      {"a bad block one byte shorter than a header", nullptr, Broken(Data(16)), true, false, false, false, false, false},
      {"a bad block as long as a header", nullptr, Broken(Data(17)), false, false, false, false, false, false},
      {"a good block shorter than a header", nullptr, Data(16), false, true, false, false, true, false},
      {"as many doubts as bytes", nullptr, WithDoubtCount(Data(40), 42), true, false, false, false, false, false},
      {"one doubt fewer than bytes", nullptr, WithDoubtCount(Data(40), 41), false, true, false, false, true, false},
      {"a header", nullptr, kHeader, false, true, true, false, true, true},
      {"a header whose checksum fails", nullptr, kBadHeader, false, false, false, false, false, false},
      {"a header after a header", &kHeader, kHeader, false, true, true, false, true, true},
      {"the announced length", &kHeader, Data(40), false, true, false, true, true, true},
      {"one byte short of it", &kHeader, Data(39), false, true, false, false, false, false},
      {"one byte over it", &kHeader, Data(41), false, true, false, false, false, false},
      {"the announced length, its checksum failing", &kHeader, Broken(Data(40)), false, false, false, true, false, false},
      {"after a header whose checksum fails", &kBadHeader, Data(41), false, true, false, false, true, false},
      {"the announced length with another flag", &kHeader, WithFlag(Data(40), 0x0F), false, true, false, true,
       false, false},
      {"another flag after no header", nullptr, WithFlag(Data(40), 0x0F), false, true, false, false, true, false},
      {"as many doubtful bits as vouched for", &kHeader, WithDoubtfulBits(Data(40), kDoubtsVouchedFor), false, true,
       false, true, true, true},
      {"one doubtful bit more", &kHeader, WithDoubtfulBits(Data(40), kDoubtsVouchedFor + 1), false, true, false, true,
       true, false},
      {"one more, but as few likely wrong bits as vouched for", &kHeader,
       WithExpectedBitErrors(WithDoubtfulBits(Data(40), kDoubtsVouchedFor + 1), kMostExpectedBitErrors), false, true,
       false, true, true, true},
      {"one more, and more likely wrong bits", &kHeader,
       WithExpectedBitErrors(WithDoubtfulBits(Data(40), kDoubtsVouchedFor + 1), kMostExpectedBitErrors + 0.01), false,
       true, false, true, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsFragment(c.block), c.fragment) << c.what;
    EXPECT_EQ(IsSound(c.block), c.sound) << c.what;
    EXPECT_EQ(IsTrustedHeader(c.block), c.trustedHeader) << c.what;
    EXPECT_EQ(HasAnnouncedLength(c.before, c.block), c.announcedLength) << c.what;
    EXPECT_EQ(IsTrusted(c.before, c.block), c.trusted) << c.what;
    EXPECT_EQ(VouchedFor(c.before, c.block), c.vouched) << c.what;
  }
}

// Only another source confirms a reading: a reading corrected by its own
// checksum is still the reading it came from.
TEST(Trust, OnlyAnotherSourceConfirms) {
  const DataBlock plain = Data(40);
  DataBlock corrected = WithDoubtfulBits(Broken(plain), 0);
  corrected.Doubtful.back() = true;
  int flipped = 0;
  ASSERT_TRUE(CorrectByChecksum(corrected, flipped));
  ASSERT_EQ(corrected.Bytes, plain.Bytes);
  DataBlock noted = plain;
  noted.Note("repaired 1 bit");
  struct Case {
    const char* what;
    DataBlock other;
    bool sameSource, confirms;
  };
  const Case cases[] = {
      {"the same reading again", plain, true, false},
      {"the reading corrected by its own checksum", corrected, true, false},
      {"the reading noted as corrected", noted, true, false},
      {"another reader", From(plain, {1, 0, Reader::Normalised}), false, true},
      {"another take", From(plain, {2, 0, Reader::Plain}), false, true},
      {"another channel", From(plain, {1, 2, Reader::Plain}), false, true},
      {"another reader, other bytes", From(Broken(plain), {1, 0, Reader::Normalised}), false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameSource(c.other, plain), c.sameSource) << c.what;
    EXPECT_EQ(Confirms(c.other, plain), c.confirms) << c.what;
    EXPECT_EQ(Confirms(plain, c.other), c.confirms) << c.what << ", the other way round";
  }
  EXPECT_FALSE(ConfirmedBy({}, plain));
  EXPECT_FALSE(ConfirmedBy({plain, corrected}, plain));
  EXPECT_FALSE(ConfirmedBy({plain, plain}, noted));
  EXPECT_TRUE(Confirms(From(plain, {1, 0, Reader::Normalised}), noted));
  EXPECT_TRUE(ConfirmedBy({plain, From(plain, {1, 0, Reader::BitByBit})}, corrected));
}

// Where copies read a stretch otherwise, a checksum alone believes nothing:
// a header needs its data block or a copy of the same bytes, a data block
// the length its header announced or such a copy.
TEST(Trust, AmongCopiesAChecksumAloneBelievesNothing) {
  const DataBlock data = Data(40), shorter = Data(39), failing = Broken(data);
  DataBlock garbled = kHeader;  // its length field another, its checksum made to hold
  garbled.Bytes[12] ^= 0x01;
  garbled.Bytes[14] ^= 0x01;
  garbled.Rejudge();
  ASSERT_TRUE(garbled.ChecksumOk());
  struct Case {
    const char* what;
    const DataBlock* before;
    DataBlock block;
    bool sameBytesElsewhere;
    const DataBlock* after;
    bool believed;
  };
  const Case cases[] = {
      {"a header its data block confirms", nullptr, kHeader, false, &data, true},
      {"a header whose data block is shorter", nullptr, kHeader, false, &shorter, false},
      {"a header whose data block fails", nullptr, kHeader, false, &failing, false},
      {"a header with no data block after it", nullptr, kHeader, false, nullptr, false},
      {"a header with another length", nullptr, garbled, false, &data, false},
      {"a header another copy read the same", nullptr, kHeader, true, nullptr, true},
      {"a header that fails, however confirmed", nullptr, kBadHeader, true, &data, false},
      {"data with the announced length", &kHeader, data, false, nullptr, true},
      {"data of another length", &kHeader, shorter, false, nullptr, false},
      {"data after a header that fails", &kBadHeader, data, false, nullptr, false},
      {"data after no header", nullptr, data, false, nullptr, false},
      {"data after no header, another copy read the same", nullptr, data, true, nullptr, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BelievedAmongCopies(c.before, c.block, c.sameBytesElsewhere, c.after), c.believed) << c.what;
}

// A header's data block confirms it, contradicts it (it holds, but is not
// the block announced) or says nothing of it (lost, broken or another header).
TEST(Trust, AHeadersOwnDataBlockConfirmsOrContradictsIt) {
  const DataBlock data = Data(40);
  struct Case {
    const char* what;
    const DataBlock& header;
    std::optional<DataBlock> data;
    bool confirmed, contradicted;
  };
  const Case cases[] = {
      {"the announced block", kHeader, data, true, false},
      {"a longer block", kHeader, Data(45), false, true},
      {"a shorter block", kHeader, Data(39), false, true},
      {"the announced length with another flag", kHeader, WithFlag(data, 0x0F), false, true},
      {"its data lost", kHeader, std::nullopt, false, false},
      {"its data broken", kHeader, Broken(data), false, false},
      {"its data broken, another length", kHeader, Broken(Data(45)), false, false},
      {"another header after it", kHeader, kHeader, false, false},
      {"a header whose checksum fails", kBadHeader, data, false, false},
      {"a header whose checksum fails, another length", kBadHeader, Data(45), false, false},
  };
  for (const Case& c : cases) {
    const DataBlock* after = c.data ? &*c.data : nullptr;
    EXPECT_EQ(ConfirmedByItsData(c.header, after), c.confirmed) << c.what;
    EXPECT_EQ(ContradictedByItsData(c.header, after), c.contradicted) << c.what;
  }
}

// Only a header that its data block contradicts is noted, the length or the
// flag that contradicts it said; the blocks stay as they were.
TEST(Trust, AHeaderItsDataContradictsIsNotedUnconfirmed) {
  Tape tape = {kHeader, Data(45), Pause{}, kHeader, Data(40), kHeader, WithFlag(Data(40), 0x0F), kHeader, Broken(Data(45)), kHeader};
  NoteHeadersTheirDataContradicts(tape);
  ASSERT_EQ(tape.size(), 10u);
  const std::string notes[] = {"unconfirmed, its data block holds with 47 bytes, not the 42 announced", "", "", "", "",
                               "unconfirmed, its data block holds with flag 15, not 255", "", "", "", ""};
  for (size_t i = 0; i < tape.size(); ++i)
    if (tape[i].IsBlock()) EXPECT_EQ(tape[i].Block().Recovery, notes[i]) << i;
  EXPECT_EQ(tape[1].Block().Bytes, Data(45).Bytes);
}

TEST(Trust, ZerosFilledInOrBitsLeftOverShowASlip) {
  struct Case {
    const char* what;
    int32_t restZeros, floatZeros, leftoverBits;
    bool slipped;
  };
  const Case cases[] = {
      {"clean, whole bytes", 0, 0, 0, false},
      {"clean, a bit left over (a stray edge at its end)", 0, 0, 1, false},
      {"a few zeros in doubt, whole bytes", 4, 4, 0, false},
      {"zeros in doubt beyond one per checksum column", 5, 4, 0, true},
      {"dropouts filled with zeros", 48, 0, 0, true},
      {"one zero filled in and a bit left over", 1, 0, 1, true},
      {"one zero counted in doubt and bits left over", 0, 1, 7, true},
  };
  for (const Case& c : cases) {
    DataBlock block = Data(40);
    block.Info.RestZeroCount = c.restZeros;
    block.Info.FloatZeroCount = c.floatZeros;
    block.Info.LeftoverBits = c.leftoverBits;
    EXPECT_EQ(LooksSlipped(block), c.slipped) << c.what;
  }
}

// The plain decoding keeps how many bits it read after a block's last whole
// byte: the evidence of a bit slipped in.
TEST(Trust, APlainReadingKeepsTheBitsLeftOverAfterItsLastByte) {
  const std::vector<uint8_t> bytes = Data(40).Bytes;
  const double onePulse = Rom::OnePulse * Rom::SamplesPerTState;
  for (const int32_t stray : {0, 1, 3}) {
    SignalBuilder signal;
    signal.Silence(24000).StandardBlock(bytes);
    for (int32_t bit = 0; bit < stray; ++bit) signal.Pulse(onePulse).Pulse(onePulse);
    signal.Silence(24000);
    const std::vector<DataBlock> read = BlocksOf(DecodeStretch(signal.samples, 0, DecoderSettings{}, {}));
    ASSERT_EQ(read.size(), 1u) << stray;
    EXPECT_EQ(read[0].Bytes, bytes) << stray;
    EXPECT_EQ(read[0].Info.LeftoverBits, stray);
  }
}

TEST(Trust, TheChecksumSinglesOutOneDoubtfulBitPerColumn) {
  const DataBlock good = Data(40);
  const auto wrong = [&good](std::vector<size_t> bits, std::vector<size_t> doubtful) {
    DataBlock block = good;
    for (size_t bit : bits) block.Bytes[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
    for (size_t bit : doubtful) block.Doubtful[bit] = true;
    block.Rejudge();
    return block;
  };
  DataBlock doubtsUnknown = wrong({13}, {});
  doubtsUnknown.Doubtful.clear();
  DataBlock overLength = wrong({13}, {13});
  overLength.Info.OverLength = 1;
  struct Case {
    const char* what;
    DataBlock block;
    std::vector<size_t> singledOut;
  };
  const Case cases[] = {
      {"a good block", WithDoubtfulBits(good, 3), {}},
      {"one doubtful wrong bit", wrong({13}, {13}), {13}},
      {"three in three columns, a doubtful right bit in a fourth", wrong({9, 26, 47}, {9, 26, 47, 20}), {9, 26, 47}},
      {"two doubtful bits in its column", wrong({13}, {13, 21}), {}},
      {"the wrong bit not marked", wrong({13}, {}), {}},
      {"the doubt of its bits unknown", doubtsUnknown, {}},
      {"bytes read past the announced length", overLength, {}},
      {"a doubtful wrong bit in the flag", wrong({3}, {3}), {}},
      {"one in the flag, one in the data", wrong({3, 49}, {3, 49}), {}},
      {"the first bit after the flag", wrong({8}, {8}), {8}},
  };
  for (const Case& c : cases) {
    std::vector<size_t> bits = BitsSingledOut(c.block);
    std::sort(bits.begin(), bits.end());
    EXPECT_EQ(bits, c.singledOut) << c.what;
  }
}

// A correction mends only a header's data block with the announced length
// and the data flag: a reading that slipped has another flag.
TEST(Trust, OnlyAnAnnouncedDataBlockIsCorrected) {
  struct Case {
    const char* what;
    const DataBlock* before;
    DataBlock block;
    bool correctable;
  };
  const Case cases[] = {
      {"the announced length", &kHeader, Broken(Data(40)), true},
      {"another length", &kHeader, Broken(Data(39)), false},
      {"another flag", &kHeader, Broken(WithFlag(Data(40), 0x1F)), false},
      {"after a header whose checksum fails", &kBadHeader, Broken(Data(40)), false},
      {"after no header", nullptr, Broken(Data(40)), false},
      {"a header after a header", &kHeader, kBadHeader, false},
  };
  for (const Case& c : cases) EXPECT_EQ(Correctable(c.before, c.block), c.correctable) << c.what;
}

TEST(Trust, AReadingByItsPulsesReplacesThePlainOneWhereItIsBetter) {
  struct Case {
    bool romTiming, plainHolds, pulsesHold, replaces;
  };
  const Case cases[] = {
      {true, false, true, true},    // the plain decoding failed where the pulses hold
      {true, true, true, false},    // at the ROM's timings the plain decoding reads better
      {true, false, false, false},  // neither holds: the plain reading stays
      {true, true, false, false},
      {false, true, true, true},    // at other timings the plain reading is wrong, however it holds
      {false, false, false, true},  // nor does a failing plain one stand against it
      {false, false, true, true},
      {false, true, false, false},  // only a plain reading that holds outlasts a failing one
  };
  for (const Case& c : cases) {
    const DataBlock byPulses = c.pulsesHold ? Data(40) : Broken(Data(40));
    EXPECT_EQ(ReplacesPlainReading(byPulses, c.romTiming, c.plainHolds), c.replaces)
        << "ROM timing " << c.romTiming << ", plain holds " << c.plainHolds << ", pulses hold " << c.pulsesHold;
  }
  // A plain block with the length its header announced gives way to the same
  // bytes at their own timings, never to another reading that holds (noise).
  const DataBlock announced = Data(40);
  EXPECT_TRUE(ReplacesPlainReading(Data(40), false, true, &announced));
  EXPECT_FALSE(ReplacesPlainReading(Data(6), false, true, &announced));
  EXPECT_FALSE(ReplacesPlainReading(Data(6), true, false, &announced));
}
