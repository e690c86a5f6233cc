// The self-check of the image a run wrote (a TZX or CSW file): played back
// by the TZX module and set against the recording's pulses, stretch by
// stretch (recovery/playback_check.h), and what the log and the summary say
// of it.
#pragma once

#include <string>

#include "core/ports.h"
#include "output/writer_set.h"
#include "recovery/playback_check.h"

// `image` played back against the recording in `archive`; not Done, with the
// reason in `error`, when it cannot be played back or the recording read again.
PlaybackCheck CheckImage(const WrittenImage& image, SampleArchive& archive, std::string& error);

// The log's text of a check: how much of the recording the image plays back,
// then each stretch that it does not, an empty line before.
std::string PlaybackText(const PlaybackCheck& check, const std::string& kind);

// The summary's: "; the TZX plays back 97.3 % of the recording".
std::string PlayedBackSummary(const PlaybackCheck& check, const std::string& kind);
