// The frames of one opened audio file, decoded in blocks and shared by the
// channels read from it in one pass: each reader takes its channel out of
// every block it passes.
//
// Invariants:
// - blocks_ holds the decoded blocks firstIndex_ .. firstIndex_ +
//   blocks_.size() - 1, and every reader's next block is firstIndex_ or
//   later: a block is dropped once every reader has passed it.
// - No block is decoded more than kMostBlocksAhead ahead of the slowest
//   reader; a reader that far ahead waits for it, so memory stays bounded.
//   Readers sharing a file must therefore run at the same time, each on a
//   thread of its own (a reader that has left holds no one back).
// - One block is decoded at a time, with the lock let go meanwhile.
//
// The transitions: Join adds a reader at the first block kept; Take gives a
// reader its block (decoding it on the reader's thread unless a thread
// reads ahead), moves the reader past it and drops the blocks every reader
// has passed; Leave takes a reader out of the count; ReadAhead starts the
// thread that decodes ahead of the readers (compressed files only), which
// ends with the file, once every reader left, or when the frames are let
// go; SeekTo, with one reader and no thread reading ahead, drops every
// block and starts the next at a given frame.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sndfile.h>

#include "input/picked_samples.h"
#include "input/recording.h"
#include "input/sndfile_input.h"

class FlacDecoder;

class SharedFrames {
 public:
  // Takes `file` over (and what it is read through, if any), and closes it.
  SharedFrames(SNDFILE* file, const SF_INFO& info, std::unique_ptr<StreamInput> stream,
               std::unique_ptr<PatchedFile> patched, std::unique_ptr<FlacDecoder> flac);
  ~SharedFrames();
  SharedFrames(const SharedFrames&) = delete;
  SharedFrames& operator=(const SharedFrames&) = delete;

  const SF_INFO& Info() const { return info_; }
  const StreamInput* Stream() const { return stream_.get(); }

  // A new reader, from the first block; its number.
  int Join();

  // The reader reads no more.
  void Leave(int reader);

  // Whether no block has been decoded yet (a reader may still join).
  bool Unread() const;

  // From now on a thread of its own decodes the blocks, ahead of the
  // readers (as far ahead of the slowest as a reader may run), so that the
  // decoding of a compressed file is not done on a reader's time.
  void ReadAhead();

  // Block `index` for `reader`: the chosen channel (or the mean of all) of
  // its frames into `mono`. False once the file has ended before it.
  bool Take(int reader, int64_t index, const ChannelChoice& channel, Picked& mono);

  // With one reader only, and no thread reading ahead: the next block starts at `frame`.
  bool SeekTo(sf_count_t frame);

  // What made decoding stop early, or the damage it went on past; empty
  // when it reached the end unharmed.
  std::string Error() const;
  // Whether the decoding went on past its damage, each gap read as silence
  // (a FLAC stream that lost its sync): Error() then says where.
  bool WentOnPastDamage() const;

 private:
  static constexpr sf_count_t kBlockSamples = 1 << 15;  // samples of every channel in a block
  static constexpr sf_count_t kLeastBlockFrames = 64;
  static constexpr int64_t kMostBlocksAhead = 16;
  static constexpr int64_t kGone = INT64_MAX;

  struct Block {
    std::vector<float> Frames;  // interleaved, unless shorts_
    std::vector<int16_t> Shorts;  // interleaved, when shorts_
    sf_count_t Count = 0;
  };

  // The next block, decoded with the lock let go so that other readers can
  // take blocks meanwhile; at the end, ended_.
  void DecodeNext(std::unique_lock<std::mutex>& lock);

  // Whether decoding it is work enough for a thread of its own: samples
  // stored as they are come at the cost of a copy, which a thread's
  // hand-over would exceed.
  bool Compressed() const;

  // Until the file ends, every reader has left, or the frames are let go.
  void ReadAheadLoop();

  // Whether the next block may be decoded now: no other decoding runs, and
  // it lies less than kMostBlocksAhead ahead of the slowest reader.
  bool MayDecode() const;

  int64_t Slowest() const;
  void DropPassed();
  void PickChannel(const Block& block, const ChannelChoice& channel, Picked& mono) const;

  SNDFILE* file_;
  SF_INFO info_;
  std::unique_ptr<StreamInput> stream_;  // standard input, when it is the file
  std::unique_ptr<PatchedFile> patched_;  // the file with its header's lengths mended, when they were short
  std::unique_ptr<FlacDecoder> flac_;  // decodes a FLAC file of 16 bits or fewer in libsndfile's place
  const sf_count_t blockFrames_;
  // Samples of 16 bits or fewer are read as they are: as floats they would
  // be the same values, at the cost of two conversions.
  const bool shorts_;

  mutable std::mutex mutex_;
  std::condition_variable moved_;
  std::deque<Block> blocks_;  // decoded, not yet passed by every reader
  std::vector<Block> spare_;  // dropped blocks, whose buffers serve the next
  int64_t firstIndex_ = 0;  // the block at blocks_.front()
  std::vector<int64_t> next_;  // per reader, the block it takes next (kGone once it left)
  bool decoding_ = false, ended_ = false;
  bool wentOnPastDamage_ = false;
  bool readingAhead_ = false, stopping_ = false;
  std::thread ahead_;  // the thread that reads ahead, once asked for
  std::string error_;
};
