// A quiet recording read at its own level: a copy that the plain reading
// found nothing trusted in, and whose peak asks for a lower
// PilotMinAmplitude than the settings', is decoded again from its samples
// at the level its peak suggests.
#pragma once

#include <string>

#include "core/settings.h"
#include "recovery/merge.h"

// `copy` decoded again at its own level where it needs it; what the log says
// of it, or empty when it was left as it was.
std::string ReadAtOwnLevel(CopyOfTape& copy, const DecoderSettings& settings);
