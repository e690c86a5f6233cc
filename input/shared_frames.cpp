// The shared frames of one opened file: decoding blocks, handing them to
// readers, dropping them once passed.
#include "input/shared_frames.h"

#include "input/flac_decoder.h"

#include <algorithm>

namespace {

// The channel `channel` of `count` interleaved frames of `channels` channels.
template <class Sample>
void Pick(const Sample* frames, size_t count, size_t channels, const ChannelChoice& channel, std::vector<Sample>& mono) {
  mono.resize(count);
  if (channels == 1) {
    std::copy_n(frames, count, mono.data());
    return;
  }
  // Channel counts from 1, so channel 2 of a stereo file starts at frames + 1 and takes every
  // second sample. A one-channel file has returned above, whatever channel was asked for.
  const Sample* sample = frames + (channel.Channel - 1);
  for (size_t f = 0; f < count; ++f) mono[f] = sample[f * channels];
}

// The mean of the channels of `count` interleaved frames, each sample scaled by `scale`.
template <class Sample>
void Mean(const Sample* frames, size_t count, int channels, std::vector<float>& mono, float scale) {
  mono.resize(count);
  for (size_t f = 0; f < count; ++f) {
    const Sample* frame = frames + f * static_cast<size_t>(channels);
    float sum = 0.0f;
    for (int c = 0; c < channels; ++c) sum += static_cast<float>(frame[c]) * scale;
    mono[f] = sum / static_cast<float>(channels);
  }
}

}  // namespace

// A block is 32768 samples over all channels: 16384 frames in stereo, and never fewer than 64
// frames however many channels there are. shorts_ tests the member flac_, as the parameter of that
// name has been moved from by then; this needs flac_ declared before shorts_.
SharedFrames::SharedFrames(SNDFILE* file, const SF_INFO& info, std::unique_ptr<StreamInput> stream,
                           std::unique_ptr<PatchedFile> patched, std::unique_ptr<FlacDecoder> flac)
    : file_(file), info_(info), stream_(std::move(stream)), patched_(std::move(patched)), flac_(std::move(flac)),
      blockFrames_(std::max<sf_count_t>(kLeastBlockFrames, kBlockSamples / info.channels)),
      shorts_(flac_ != nullptr || AtMost16Bits(info)) {}

// The thread is joined before sf_close, since it may still be decoding from file_. stopping_ is
// set under the lock so that ReadAheadLoop cannot miss it between its test and its wait.
SharedFrames::~SharedFrames() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  moved_.notify_all();
  if (ahead_.joinable()) ahead_.join();
  sf_close(file_);
}

// The number returned is the reader's place in next_, from which nothing is ever removed, so it
// stays valid after others leave.
int SharedFrames::Join() {
  std::lock_guard<std::mutex> lock(mutex_);
  next_.push_back(firstIndex_);
  return static_cast<int>(next_.size()) - 1;
}

void SharedFrames::Leave(int reader) {
  std::lock_guard<std::mutex> lock(mutex_);
  // kGone is the largest int64_t, so Slowest() passes over this reader. Those waiting for it are
  // woken, as they may now decode.
  next_[static_cast<size_t>(reader)] = kGone;
  DropPassed();
  moved_.notify_all();
}

bool SharedFrames::Unread() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // decoding_ counts too: while the first block is being decoded the lock is free and blocks_
  // still empty.
  return firstIndex_ == 0 && blocks_.empty() && !ended_ && !decoding_;
}

void SharedFrames::ReadAhead() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (readingAhead_ || ended_ || !Compressed()) return;
  // Set before the thread starts, so that from here on Take waits for blocks instead of decoding
  // them itself.
  readingAhead_ = true;
  ahead_ = std::thread([this] { ReadAheadLoop(); });
}

bool SharedFrames::Take(int reader, int64_t index, const ChannelChoice& channel, Picked& mono) {
  std::unique_lock<std::mutex> lock(mutex_);
  // With firstIndex_ 3 and two blocks held, blocks 3 and 4 are there and 5 is not. Tested again
  // after each wait or decoding, as the wake-up may have been for something else. `index` must not
  // lie before firstIndex_, which holds while a reader asks for its blocks in order.
  while (index >= firstIndex_ + static_cast<int64_t>(blocks_.size())) {
    if (ended_) return false;
    if (readingAhead_ || !MayDecode()) {
      moved_.wait(lock);
      continue;
    }
    DecodeNext(lock);
  }
  // Copied out with the lock held, so that no other reader can drop the block meanwhile.
  PickChannel(blocks_[static_cast<size_t>(index - firstIndex_)], channel, mono);
  next_[static_cast<size_t>(reader)] = index + 1;
  DropPassed();
  // A lone reader without a thread reading ahead has no one to wake.
  if (next_.size() > 1 || readingAhead_) moved_.notify_all();
  return true;
}

bool SharedFrames::SeekTo(sf_count_t frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (next_.size() != 1 || readingAhead_) return false;
  // A failed seek returns before the blocks and their numbering are touched. After a successful
  // one the block at `frame` is number 0, so the reader counts from 0 again.
  if (flac_ != nullptr ? !flac_->Seek(frame) : sf_seek(file_, frame, SEEK_SET) < 0) return false;
  for (Block& block : blocks_) spare_.push_back(std::move(block));
  blocks_.clear();
  firstIndex_ = 0;
  next_[0] = 0;
  ended_ = false;
  return true;
}

std::string SharedFrames::Error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

bool SharedFrames::WentOnPastDamage() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return wentOnPastDamage_;
}

void SharedFrames::DecodeNext(std::unique_lock<std::mutex>& lock) {
  // Marks the decoder as taken before the lock is let go; MayDecode then keeps every other thread
  // from it. Call with the lock held and MayDecode() true.
  decoding_ = true;
  Block block;
  if (!spare_.empty()) {
    block = std::move(spare_.back());
    spare_.pop_back();
  }
  const size_t samples = static_cast<size_t>(blockFrames_ * info_.channels);
  lock.unlock();
  std::string failure;
  bool wentOn = false;
  if (flac_ != nullptr) {
    block.Shorts.resize(samples);
    block.Count = flac_->ReadFrames(block.Shorts.data(), blockFrames_);
    failure = flac_->Error();
    wentOn = !flac_->Stopped();
  } else if (shorts_) {
    block.Shorts.resize(samples);
    block.Count = sf_readf_short(file_, block.Shorts.data(), blockFrames_);
  } else {
    block.Frames.resize(samples);
    block.Count = sf_readf_float(file_, block.Frames.data(), blockFrames_);
  }
  // libsndfile reports damage on the short read that meets it.
  if (flac_ == nullptr && block.Count < blockFrames_ && sf_error(file_) != SF_ERR_NO_ERROR)
    failure = sf_strerror(file_);
  lock.lock();
  decoding_ = false;
  // A short block is still handed on; only one without frames ends the file.
  if (block.Count > 0)
    blocks_.push_back(std::move(block));
  else
    ended_ = true;
  // libFLAC's damage is told in full, every place it went on past so far.
  if (!failure.empty() && (error_.empty() || flac_ != nullptr)) {
    error_ = failure;
    wentOnPastDamage_ = wentOn;
  }
  moved_.notify_all();
}

bool SharedFrames::Compressed() const {
  switch (info_.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    // A FLAC file carries a PCM subtype in libsndfile, so only its major type shows that it is
    // compressed.
    case SF_FORMAT_DOUBLE: return (info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
    default: return true;
  }
}

void SharedFrames::ReadAheadLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Slowest() is also kGone when no one has joined yet, so a reader should Join before ReadAhead;
  // otherwise the thread may end at once and leave the decoding to the readers.
  while (!stopping_ && !ended_ && Slowest() != kGone) {
    if (!MayDecode()) {
      moved_.wait(lock);
      continue;
    }
    DecodeNext(lock);
  }
  readingAhead_ = false;
  moved_.notify_all();
}

bool SharedFrames::MayDecode() const {
  // With the slowest reader at block 4 and blocks 4 to 19 held, 4 + 16 - 4 = 16 and decoding
  // waits. The slowest reader is never held up by this limit itself: when its block is missing the
  // difference is at most 0.
  return !decoding_ && firstIndex_ + static_cast<int64_t>(blocks_.size()) - Slowest() < kMostBlocksAhead;
}

int64_t SharedFrames::Slowest() const {
  int64_t slowest = kGone;
  for (int64_t next : next_) slowest = std::min(slowest, next);
  return slowest;
}

void SharedFrames::DropPassed() {
  const int64_t slowest = Slowest();
  // Once every reader has left, slowest is kGone and all blocks go. firstIndex_ moves with each
  // one dropped, which keeps the numbering of the rest.
  while (!blocks_.empty() && firstIndex_ < slowest) {
    spare_.push_back(std::move(blocks_.front()));
    blocks_.pop_front();
    ++firstIndex_;
  }
}

void SharedFrames::PickChannel(const Block& block, const ChannelChoice& channel, Picked& mono) const {
  const size_t count = static_cast<size_t>(block.Count);
  const size_t channels = static_cast<size_t>(info_.channels);
  // A one-channel file has nothing to mix, so its 16-bit samples stay as they are even when Mix is
  // set.
  const bool mean = channel.Mix && info_.channels > 1;
  // The mean of the channels is taken in floats, as of a float file.
  mono.Hold(shorts_ && !mean);
  if (shorts_ && mean)
    Mean(block.Shorts.data(), count, info_.channels, mono.Floats(), Picked::kShortScale);
  else if (shorts_)
    Pick(block.Shorts.data(), count, channels, channel, mono.Shorts());
  else if (mean)
    Mean(block.Frames.data(), count, info_.channels, mono.Floats(), 1.0f);
  else
    Pick(block.Frames.data(), count, channels, channel, mono.Floats());
}
