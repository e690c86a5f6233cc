// Batch: a pool of threads over the jobs, standard output in the given order.
#include "app/batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>

#include "output/log_file.h"

namespace {

int64_t FileSize(const std::string& path) {
  struct stat info;
  return path != "-" && stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
}

struct Progress {
  int done = 0, total = 0, blocks = 0;
  int64_t bytesDone = 0, bytesTotal = 0;
  // Of the recordings not yet done: their sizes and the thousandths read.
  const std::vector<int64_t>* sizes = nullptr;
  const std::vector<bool>* finished = nullptr;
  const std::unique_ptr<std::atomic<int>[]>* shares = nullptr;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

  // The bytes done, with the share read of those still running.
  double BytesRead() const {
    double read = static_cast<double>(bytesDone);
    for (size_t i = 0; sizes != nullptr && i < sizes->size(); ++i)
      if (!(*finished)[i]) read += static_cast<double>((*sizes)[i]) * (*shares)[i].load() / 1000.0;
    return read;
  }

  void Show() const {
    const double share = bytesTotal > 0 ? BytesRead() / static_cast<double>(bytesTotal)
                                        : static_cast<double>(done) / total;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "\rmorvane: %d of %d recordings done, %d blocks found, %3.0f%% of the audio", done, total,
                 blocks, 100 * share);
    if (share > 0 && done < total) std::fprintf(stderr, ", about %.0f s left  ", elapsed * (1 - share) / share);
    if (done == total) std::fputs("                    \n", stderr);
    std::fflush(stderr);
  }

  // Blanks the line while it is still in progress, for a line of text above it.
  void Clear() const {
    if (done < total) std::fprintf(stderr, "\r%*s\r", 110, "");
  }
};

}  // namespace

int RunBatch(std::vector<JobOptions> jobs, int threads, bool showProgress, const BatchDecode& decode) {
  const size_t count = jobs.size();
  std::vector<JobResult> results(count);
  std::vector<bool> finished(count, false);
  std::vector<int64_t> sizes(count);
  auto shares = std::make_unique<std::atomic<int>[]>(count);
  for (size_t i = 0; i < count; ++i) {
    sizes[i] = FileSize(jobs[i].Recording);
    jobs[i].KeepEcho = true;
    jobs[i].ShareRead = &shares[i];
    jobs[i].ShowProgress = false;
  }
  // Largest first, so that the last job to start is a short one.
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&sizes](size_t a, size_t b) { return sizes[a] > sizes[b]; });

  std::mutex mutex;
  std::condition_variable changed;
  std::atomic<size_t> next{0};
  Progress progress;
  progress.total = static_cast<int>(count);
  for (int64_t size : sizes) progress.bytesTotal += size;
  progress.sizes = &sizes;
  progress.finished = &finished;
  progress.shares = &shares;

  const auto work = [&] {
    for (size_t taken; (taken = next.fetch_add(1)) < count;) {
      const size_t i = order[taken];
      JobResult result = decode ? decode(jobs[i], i) : DecodeRecording(jobs[i]);
      std::lock_guard<std::mutex> lock(mutex);
      progress.blocks += result.Blocks;
      results[i] = std::move(result);
      finished[i] = true;
      ++progress.done;
      progress.bytesDone += sizes[i];
      if (showProgress) progress.Show();
      changed.notify_all();
    }
  };
  std::vector<std::thread> pool;
  const size_t workers = std::min<size_t>(count, static_cast<size_t>(std::max(1, threads)));
  for (size_t t = 0; t < workers; ++t) pool.emplace_back(work);

  // Each recording's lines and summary once it is done, in the order given.
  int status = 0;
  for (size_t i = 0; i < count; ++i) {
    std::string text;
    {
      std::unique_lock<std::mutex> lock(mutex);
      // The progress line moves with the audio read while the jobs run.
      while (!changed.wait_for(lock, std::chrono::seconds(1), [&] { return finished[i]; }))
        if (showProgress) progress.Show();
      text.swap(results[i].Echo);
      status = WorseExitStatus(status, ExitStatusOf(results[i]));
    }
    // A blank line between sections, as a serial run sets them.
    if (!text.empty() && !jobs[i].EchoHeading.empty() && StandardOutputWritten()) WriteStandardOutput("\n");
    WriteStandardOutput(text);
    FlushStandardOutput();
    std::lock_guard<std::mutex> lock(mutex);
    if (results[i].Summary.empty()) continue;
    if (showProgress) progress.Clear();
    std::fputs(results[i].Summary.c_str(), stderr);
    if (showProgress && progress.done < progress.total) progress.Show();
  }
  for (std::thread& thread : pool) thread.join();
  return status;
}
