// Run driver: start-up, the block loop and shutdown of one recording.
#include "app/run_driver.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "app/settings.h"
#include "app/window_shell.h"
#include "decode/bit_assembly.h"
#include "decode/bit_clock.h"
#include "decode/lock_on.h"
#include "detect/correlator.h"
#include "detect/pulse_detector.h"
#include "display/canvas.h"
#include "display/markers.h"
#include "display/sweep.h"
#include "input/sample_window.h"
#include "output/block_report.h"
#include "output/log_file.h"
#include "output/tap_writer.h"

#ifdef _WIN32
// Only the file-system calls: windows.h would rename DrawText.
#include <windef.h>
#include <winbase.h>
// Gives 0 for success and -1 for failure, as mkdir does, so callers test both platforms alike.
#define MakeDirectory(path) (CreateDirectoryA(path, nullptr) ? 0 : -1)
static const char kSeparators[] = "\\/";
static const char kSeparator = '\\';
#else
#include <unistd.h>
#define MakeDirectory(path) mkdir(path, 0777)
static const char kSeparators[] = "/";
static const char kSeparator = '/';
#endif

RunDriverState RunDriver;

namespace {

// At most 1023 characters of folder path fit, because the terminator takes one place.
constexpr size_t kFolderPathCapacity = 1024;  // characters, terminator included
constexpr int64_t kProgressEverySamples = 48000 * 30;

// Owns both buffers for one run and frees them on every way out of DecodeRecording. The modules
// are handed only raw pointers, so none may touch samples or block bytes after the run until the
// next ResetModules.
struct RunResources {
  std::unique_ptr<float[]> samples;
  std::unique_ptr<uint8_t[]> block;
};

int64_t g_lastProgressPosition = 0;
std::string g_progressName;

// Shows the message first, then closes what the run has opened. The recording is found through
// SampleWindow, so ResetModules must have taken it over before the first call. Returning RunFailed
// lets callers leave in one statement.
RunStatus FatalError(const char* text) {
  WindowShell->ShowFatalError(text);
  CloseRunFiles();
  return RunFailed;
}

std::string CurrentDirectory() {
#ifdef _WIN32
  char buffer[kFolderPathCapacity];
  const DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
  // When the buffer is too small the call returns the size it needs and no usable path, so a
  // length that doesn't fit counts as a failure too.
  if (length == 0 || length >= sizeof buffer) return ".";
#else
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer) == nullptr) return ".";
#endif
  return buffer;
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates a folder and the folders above it that are missing.
bool MakeFolders(const std::string& path) {
  if (path.empty() || IsDirectory(path)) return true;
  // The search starts at the last character but one, to step over a trailing separator: for
  // "out/a/" it starts at index 4, finds index 3 and gives the parent "out". A one-character path
  // wraps to npos, which searches the whole string. A separator at index 0 is the root, which
  // needs no creating.
  const size_t parentEnd = path.find_last_of(kSeparators, path.size() - 2);
  if (parentEnd != std::string::npos && parentEnd > 0 && !MakeFolders(path.substr(0, parentEnd))) return false;
  // The second test accepts a folder that already exists by now, for instance one made meanwhile
  // by another process.
  return MakeDirectory(path.c_str()) == 0 || IsDirectory(path);
}

// Measures by seeking to the end, then rewinds so that decoding reads from the first byte. A size
// that can't be found is given as 0.
int64_t FileSize(FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return 0;
  const long size = std::ftell(file);
  std::rewind(file);
  return size < 0 ? 0 : size;
}

void ResetModules(float* samples, uint8_t* block, FILE* wave, const std::string& folder) {
  RunDriver = RunDriverState{};
  ResetSampleWindow(samples, wave);
  ResetCorrelator();
  ResetDetector();
  ResetDecoderState();
  ResetBitAssembly(block);
  ResetBitClock();
  ResetBlockReport();
  ResetTapWriter(folder);
  ResetSweep();
  ResetPeriodChart();
}

}  // namespace

// Puts the search back to its starting thresholds, so nothing learned from the previous block's
// pulses carries over. It must run before each LockOn. The pulse fetch stays last, after the
// limits, window length and phase are set.
void BlockStart() {
  BitAssembly.BitCount = 0;
  BitClock.FloatZeroCount = 0;
  Detector.ZeroRunFloor = Settings.SearchRunRatio;
  Detector.ZeroRunLimit = Settings.SearchRunRatio;
  Detector.MidZeroLimit = Settings.SearchRunRatio;
  Detector.MidOneLimit = Settings.SearchRunRatio;
  Detector.OneRunLimit = Settings.OneRunMax;
  Correlator.WindowLength = 30;
  Decoder.BitPeriod = 30.0f;
  Decoder.Phase = PilotSearch;
  Detector.TurnHasEvent = false;
  NextPulseEvent();  // fills the look-ahead; its code is not used
}

// The report also runs on the turn that meets the end of data, so a block cut short by the end of
// the recording still reaches BlockReport. If LockOn already met the end, no data bits are read
// and its code ends the loop.
void RunBlockLoop() {
  do {
    BlockStart();
    RunDriver.LastDetectorResult = LockOn();
    if (RunDriver.LastDetectorResult != CodeEndOfData) RunDriver.LastDetectorResult = ReadDataBits();
    BlockReport();
  } while (RunDriver.LastDetectorResult != CodeEndOfData);
}

// The order matters: the reset comes first because it would undo the later steps, and the view
// origin is computed from the cursor, which is set only after the first samples are in.
void StartDecoding(float* samples, uint8_t* block, FILE* wave, const std::string& folderPrefix) {
  ResetModules(samples, block, wave, folderPrefix);
  SetTapName(6, reinterpret_cast<const uint8_t*>("Noname"));
  ReadSamples(HeadMargin);
  SampleWindow.ReadCursor = HeadMargin;
  // Widened before the multiplication, so that four times a large position doesn't overflow 32
  // bits.
  Sweep.ViewOrigin = 4 * static_cast<int64_t>(PositionOfIndex(SampleWindow.ReadCursor));
  ClearPeriodChart();
}

// Only the last extension goes: "tapes/game.side1.wav" with base "/out" has its separator at 5 and
// its last dot at 16, so the 11 characters "/game.side1" are appended, giving "/out/game.side1".
// The recording's own separator is reused; a bare file name gets one added.
bool OutputFolderPath(const std::string& recording, const std::string& base, std::string& folder,
                      std::string& error) {
  const size_t lastSeparator = recording.find_last_of(kSeparators);
  const size_t lastDot = recording.rfind('.');
  // A dot before the last separator belongs to a folder name: "a.b/game" has no extension.
  if (lastDot == std::string::npos || (lastSeparator != std::string::npos && lastDot < lastSeparator)) {
    error = "Filename must have extension!";
    return false;
  }
  if (lastSeparator == std::string::npos)
    folder = base + kSeparator + recording.substr(0, lastDot);
  else
    folder = base + recording.substr(lastSeparator, lastDot - lastSeparator);
  if (folder.size() + 1 > kFolderPathCapacity) {
    error = "Output folder path is too long!";
    return false;
  }
  return true;
}

int NextRecordedPulseEvent() {
  RunDriver.LastDetectorResult = NextPulseEvent();
  return RunDriver.LastDetectorResult;
}

// Clearing the pointer makes a second call harmless for the recording. Close results are ignored
// here, while the normal end of DecodeRecording checks those of the log and the TAP file.
void CloseRunFiles() {
  if (SampleWindow.WaveFile != nullptr) {
    std::fclose(SampleWindow.WaveFile);
    SampleWindow.WaveFile = nullptr;
  }
  CloseLog();
  CloseTapFile();
}

void ReportProgress() {
  // The size test also keeps zero out of the division below.
  if (g_progressName.empty() || RunDriver.RecordingBytes <= 0) return;
  const int64_t position = PositionOfIndex(SampleWindow.ReadCursor);
  if (position - g_lastProgressPosition < kProgressEverySamples) return;
  g_lastProgressPosition = position;
  const double percent = 100.0 * 2 * position / RunDriver.RecordingBytes;
  std::fprintf(stderr, "\r%s: %3.0f%%", g_progressName.c_str(), percent > 100 ? 100.0 : percent);
  std::fflush(stderr);
}

// Failures during set-up end the run at once; problems found after the block loop only change the
// status, so the remaining files are still closed and what was decoded is kept.
RunStatus DecodeRecording(const RunOptions& options) {
  RunResources resources;
  resources.samples.reset(new (std::nothrow) float[SampleBufferLength + SampleBufferPadding]());
  resources.block.reset(new (std::nothrow) uint8_t[BlockBufferLength]());
  // Nothing has been opened yet, so this returns without FatalError and its closing of files.
  if (!resources.samples || !resources.block) {
    std::fputs("Not enought memory!\n", stdout);
    return RunFailed;
  }

  if (options.PrepareCanvas) {
    CreateCanvas(options.DrawCanvas);
    FillBox(CanvasHeight - 1, 0, 0, CanvasWidth - 1, BackgroundColour);
  }

  FILE* wave = std::fopen(options.Recording.c_str(), "rb");
  // This early reset hands the new file to SampleWindow, so that a FatalError below closes this
  // run's recording. StartDecoding resets again once the output folder is known.
  ResetModules(resources.samples.get(), resources.block.get(), wave, std::string());
  // On Linux fopen can open a folder for reading and only the reads fail, hence the separate test.
  if (wave == nullptr || IsDirectory(options.Recording)) return FatalError("Файл не найден!");
  RunDriver.RecordingBytes = FileSize(wave);

  const std::string base = options.OutputBase.empty() ? CurrentDirectory() : options.OutputBase;
  if (!MakeFolders(base)) {
    std::fprintf(stderr, "Can't create the folder %s: %s\n", base.c_str(), std::strerror(errno));
    return FatalError("Can't create Log File!");
  }
  std::string folder, error;
  if (!OutputFolderPath(options.Recording, base, folder, error)) return FatalError(error.c_str());
  // An existing folder is not an error: a repeated run writes into the same one.
  if (MakeDirectory(folder.c_str()) != 0 && !IsDirectory(folder)) {
    // As with a folder that cannot be entered, the output goes to the base folder.
    std::fprintf(stderr, "Can't create the output folder %s (%s); writing into %s\n", folder.c_str(),
                 std::strerror(errno), base.c_str());
    folder = base;
  }
  const std::string prefix = folder + kSeparator;
  // Opened only after the fallback above has settled the folder, and before StartDecoding, which
  // expects an open log.
  if (!OpenLog(prefix + "Log.txt")) return FatalError("Can't create Log File!");
  Log.EchoToStdout = options.EchoLog;
  StartDecoding(resources.samples.get(), resources.block.get(), wave, prefix);

  g_progressName = options.ShowProgress ? options.Recording : std::string();
  g_lastProgressPosition = 0;
  RunBlockLoop();
  if (!g_progressName.empty()) std::fputs("\n", stderr);
  g_progressName.clear();

  RunStatus status = RunSucceeded;
  if (SampleWindow.StoppedAtLimit) {
    std::fprintf(stderr, "%s is longer than 2 GiB: only its first 2 GiB were decoded.\n", options.Recording.c_str());
    status = RunFailed;
  }
  if (SampleWindow.ReadFailed) {
    std::fprintf(stderr, "Read error in %s: the recording was decoded only up to the error.\n",
                 options.Recording.c_str());
    status = RunFailed;
  }
  std::fclose(SampleWindow.WaveFile);
  SampleWindow.WaveFile = nullptr;
  // Buffered text may reach the disk only on closing, so a full disk can first show here.
  if (!CloseLog()) {
    std::fprintf(stderr, "Could not write all of %sLog.txt\n", prefix.c_str());
    status = RunFailed;
  }
  if (!CloseTapFile()) {
    std::fprintf(stderr, "Could not write all TAP records into %s\n", folder.c_str());
    status = RunFailed;
  }
  return status;
}
