// Copies of one stretch of tape combined by time, sample by sample, so that
// a block damaged in every copy at other places is read whole: at each
// moment the copy whose signal is strongest there carries it, and one
// timing serves every copy, so a copy that a dropout broke cannot shift
// the bits of the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Where another take's samples lie against the reference's: at each anchor,
// a reference position and the other's position of the same moment, in
// order; between anchors the speed is taken as even, and beyond them as at
// the nearest two.
struct TimeMap {
  std::vector<std::pair<double, double>> Anchors;
};

// Stretches of one length and one time base as one signal: each scaled to
// one level, turned to the reference's polarity and moved by the few samples
// its head stood apart (both found by their correlation with the first
// stretch), then summed with the weight of its strength about each sample
// (its mean magnitude over a millisecond, squared): where a dropout takes
// one copy down, the others carry the signal. A stretch that does not carry
// the first one's signal is left out; empty when no other is left.
std::vector<int16_t> CombinedByTime(const std::vector<std::vector<int16_t>>& copies);

// How `other` (a stretch of another take, from a little before the
// reference's start to a little after its end) lies against `reference`:
// offset and speed found by correlating pieces of both along the stretch,
// so that wow is followed too; the search starts at reference position
// `startNear` (a stretch of data: a pilot's waves are all alike). False when
// too few pieces correlate to tell.
bool FindTimeMap(const std::vector<int16_t>& reference, const std::vector<int16_t>& other, int32_t startNear,
                 TimeMap& map);

// `other` read at the reference's sample positions (linearly interpolated):
// a stretch as long as `length`, zero where `other` has no samples.
std::vector<int16_t> Resampled(const std::vector<int16_t>& other, const TimeMap& map, size_t length);
