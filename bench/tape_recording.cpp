// Writes one generated benchmark recording (48 kHz mono 16-bit WAV): tapes of
// headers, BASIC, Screen$ and code blocks with pauses, clean or worn.
//
//   tape_recording [--worn] SECONDS PATH
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_tape.h"

int main(int argc, char** argv) {
  bool worn = false;
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "--worn") == 0) {
    worn = true;
    first = 2;
  }
  char* end = nullptr;
  const double seconds = argc == first + 2 ? std::strtod(argv[first], &end) : 0.0;
  if (end == nullptr || *end != '\0' || !(seconds > 0.0)) {
    std::fprintf(stderr, "usage: tape_recording [--worn] SECONDS PATH\n");
    return 2;
  }
  RecordingSummary summary;
  if (!WriteTapeRecording(argv[first + 1], seconds, worn, summary)) {
    std::fprintf(stderr, "tape_recording: cannot write %s\n", argv[first + 1]);
    return 1;
  }
  std::printf("%d blocks of %d tapes, %lld samples\n", summary.blocks, summary.tapes,
              static_cast<long long>(summary.samples));
  return 0;
}
