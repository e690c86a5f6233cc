// Decodes recordings on several threads at once in one process, one job per
// recording, as a batch would: parallel_decode THREADS OUTPUT_DIR RECORDING...
// Exit status 1 if any recording failed.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/job.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: parallel_decode THREADS OUTPUT_DIR RECORDING...\n");
    return 2;
  }
  const int threads = std::atoi(argv[1]);
  const std::string output = argv[2];
  const std::vector<std::string> recordings(argv + 3, argv + argc);
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (size_t i; (i = next++) < recordings.size();) {
        JobOptions options;
        options.Recording = recordings[i];
        options.OutputBase = output;
        if (DecodeRecording(options).Status != JobStatus::Succeeded) failed = true;
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  return failed ? 1 : 0;
}
