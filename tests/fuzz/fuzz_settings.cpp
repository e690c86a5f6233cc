// Fuzz target: the command line's setting parser, NAME=VALUE as --set takes it.
#include <cstdint>
#include <string>

#include "core/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t equals = text.find('=');
  if (equals == std::string::npos) return 0;
  DecoderSettings settings;
  std::string error;
  const bool accepted = SetSettingByName(settings, text.substr(0, equals), text.substr(equals + 1), error);
  if (accepted == error.empty()) return 0;
  __builtin_trap();  // an accepted value leaves no message, a refused one always has one
}
