// A quiet recording read at its own level.
#include "recovery/own_level.h"

#include "recovery/readers.h"
#include "recovery/trust.h"

namespace {

bool HoldsATrustedBlock(const Tape& tape) {
  const std::vector<DataBlock> blocks = BlocksOf(tape);
  // Judged with the block before it, as the plain guard does; the first block has none.
  for (size_t i = 0; i < blocks.size(); ++i)
    if (IsTrusted(i > 0 ? &blocks[i - 1] : nullptr, blocks[i])) return true;
  return false;
}

}  // namespace

std::string ReadAtOwnLevel(CopyOfTape& copy, const DecoderSettings& settings) {
  const int level = SuggestedPilotMinAmplitude(copy.Peak);
  // A level equal to the settings' also leaves the copy alone, since only a lower one could find
  // more.
  if (copy.Samples == nullptr || copy.Peak == 0 || level >= settings.PilotMinAmplitude) return "";
  if (HoldsATrustedBlock(copy.Items)) return "";
  DecoderSettings own = settings;
  own.PilotMinAmplitude = static_cast<float>(level);
  // Replaces the whole reading, so Recover calls this before it takes the plain blocks: its guard
  // then keeps this reading's trusted blocks.
  copy.Items = DecodeArchive(*copy.Samples, own, copy.Of);
  return (copy.Label.empty() ? "" : copy.Label + ": ") + "read again at the recording's own level: PilotMinAmplitude " +
         std::to_string(level);
}
