// Damages a 16-bit PCM WAV the way worn tapes and uneven transports do,
// repeatably, and joins two mono WAVs into one stereo WAV.
//
//   damage_wav [options] <in.wav> <out.wav>
//   damage_wav --stereo <left.wav> <right.wav> <out.wav>
//
// The places of dropouts and dips depend only on the seed and the options, so
// without --channel every channel loses the same stretches; channels that lose
// different stretches take one run per channel with different seeds. Noise is
// drawn afresh for each channel. Wow moves every channel alike, as one
// transport carries them all.
//
// Random numbers come from std::mt19937 through our own uniform, exponential
// and normal draws: the standard distributions give different numbers with
// different standard libraries, and these recordings must be the same everywhere.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <numbers>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// ---- WAV files ------------------------------------------------------------

using Channel = std::vector<float>;  // samples in 16-bit units; float holds them exactly

struct Recording {
  std::uint32_t rate = 48000;
  std::vector<Channel> channels;
};

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct UsageError : Failure {
  using Failure::Failure;
};

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

std::uint32_t le32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

std::uint16_t le16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                    (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
}

std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure(path + ": cannot read");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Format {
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
};

Format parse_fmt(const std::string& path, const std::string& bytes, std::size_t at, std::size_t size) {
  if (size < 16) throw Failure(path + ": fmt chunk too short");
  std::uint16_t tag = le16(bytes, at);
  // WAVE_FORMAT_EXTENSIBLE keeps the real format tag in the first two bytes of its GUID.
  if (tag == kFormatExtensible && size >= 26) tag = le16(bytes, at + 24);
  const Format format{le16(bytes, at + 2), le32(bytes, at + 4)};
  const std::uint16_t bits = le16(bytes, at + 14);
  if (tag != kFormatPcm || bits != 16) throw Failure(path + ": not 16-bit PCM");
  if (format.channels < 1 || format.channels > 2) throw Failure(path + ": not mono or stereo");
  if (format.rate == 0) throw Failure(path + ": sample rate 0");
  return format;
}

Recording read_wav(const std::string& path) {
  const std::string bytes = read_whole_file(path);
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
    throw Failure(path + ": not a RIFF WAVE file");
  std::optional<Format> format;
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::string id = bytes.substr(at, 4);
    // A data chunk of a stream that was never finished may claim more than is there.
    const std::size_t size = std::min<std::size_t>(le32(bytes, at + 4), bytes.size() - at - 8);
    const std::size_t body = at + 8;
    if (id == "fmt ") format = parse_fmt(path, bytes, body, size);
    if (id == "data") {
      if (!format) throw Failure(path + ": data chunk before the fmt chunk");
      Recording recording{format->rate, std::vector<Channel>(format->channels)};
      const std::size_t frames = size / (2u * format->channels);
      for (auto& channel : recording.channels) channel.reserve(frames);
      for (std::size_t frame = 0; frame < frames; ++frame)
        for (std::size_t c = 0; c < format->channels; ++c)
          recording.channels[c].push_back(
              static_cast<std::int16_t>(le16(bytes, body + 2 * (frame * format->channels + c))));
      return recording;
    }
    at = body + size + (size & 1);  // chunks are padded to an even size
  }
  throw Failure(path + ": no data chunk");
}

void put_le16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

void put_le32(std::string& out, std::uint32_t value) {
  put_le16(out, static_cast<std::uint16_t>(value & 0xFFFF));
  put_le16(out, static_cast<std::uint16_t>(value >> 16));
}

std::int16_t to_16_bits(double sample) {
  return static_cast<std::int16_t>(std::clamp(std::lround(sample), -32768L, 32767L));
}

void write_wav(const std::string& path, const Recording& recording) {
  const auto channels = static_cast<std::uint16_t>(recording.channels.size());
  const std::size_t frames = recording.channels.front().size();
  const auto data_size = static_cast<std::uint32_t>(frames * channels * 2);
  std::string out = "RIFF";
  put_le32(out, 36 + data_size);
  out += "WAVEfmt ";
  put_le32(out, 16);
  put_le16(out, kFormatPcm);
  put_le16(out, channels);
  put_le32(out, recording.rate);
  put_le32(out, recording.rate * channels * 2);
  put_le16(out, static_cast<std::uint16_t>(channels * 2));
  put_le16(out, 16);
  out += "data";
  put_le32(out, data_size);
  out.reserve(out.size() + data_size);
  for (std::size_t frame = 0; frame < frames; ++frame)
    for (const auto& channel : recording.channels)
      put_le16(out, static_cast<std::uint16_t>(to_16_bits(channel[frame])));
  std::ofstream file(path, std::ios::binary);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  if (!file.flush()) throw Failure(path + ": cannot write");
}

// ---- Random draws ---------------------------------------------------------

// One generator per purpose, so that adding one kind of damage does not move another.
enum class Stream : std::uint32_t { Dropouts = 1, Dips = 2, Noise = 3, Wow = 4 };

std::mt19937 make_generator(std::uint32_t seed, Stream stream, std::uint32_t channel = 0) {
  std::seed_seq sequence{seed, static_cast<std::uint32_t>(stream), channel};
  return std::mt19937(sequence);
}

// Uniform in (0, 1), never 0, so that its logarithm is finite.
double uniform(std::mt19937& generator) { return (static_cast<double>(generator()) + 0.5) / 4294967296.0; }

double exponential(std::mt19937& generator, double mean) { return -mean * std::log(uniform(generator)); }

// Box-Muller; the second value of each pair is dropped to keep the code plain.
double standard_normal(std::mt19937& generator) {
  const double radius = std::sqrt(-2.0 * std::log(uniform(generator)));
  return radius * std::cos(2.0 * std::numbers::pi * uniform(generator));
}

// ---- Damage ---------------------------------------------------------------

// Dropouts or dips, as asked on the command line.
struct FadeKind {
  std::string name;  // "dropout" or "dip", for --verbose
  Stream stream;
  double rate_per_second;
  double shortest_ms;  // each fade's length is drawn between these, or fixed where they are equal
  double longest_ms;
  double level_db;
};

// A slow wander of the tape speed: 1 + percent/100 * sin(2 pi hz t + phase).
struct Wow {
  double hz;
  double percent;
};

struct Options {
  std::vector<FadeKind> fade_kinds;
  std::optional<double> noise_snr_db;
  std::optional<Wow> wow;
  double start_after_seconds = 0;
  std::uint32_t seed = 1;
  std::optional<std::size_t> channel;  // 0-based; all channels when empty
  bool verbose = false;
};

constexpr double kRampSeconds = 0.0005;
constexpr double kSilenceThreshold = 0.01 * 32768;  // below 1% of full scale is silence

// One fade: a linear ramp down to depth, held, and a linear ramp back up.
struct Fade {
  double begin_seconds;  // where the ramp down starts
  double hold_seconds;
  double depth;  // gain while held

  double end_seconds() const { return begin_seconds + kRampSeconds + hold_seconds + kRampSeconds; }

  double gain_at(double seconds) const {
    const double t = seconds - begin_seconds;
    // How far down the level is: 0 outside, rising over the ramp down, 1 while held.
    const double down = std::clamp(std::min(t, end_seconds() - seconds) / kRampSeconds, 0.0, 1.0);
    return 1.0 - down * (1.0 - depth);
  }
};

// Fades are spaced by exponential gaps from the end of the one before, so they
// never overlap and come at about rate_per_second.
std::vector<Fade> place_fades(const FadeKind& kind, const Options& options, double duration_seconds) {
  std::vector<Fade> fades;
  auto generator = make_generator(options.seed, kind.stream);
  double time = options.start_after_seconds;
  while (true) {
    const double begin = time + exponential(generator, 1.0 / kind.rate_per_second);
    // A fixed length draws nothing, so that its fades stay where they always were.
    const double length_ms = kind.shortest_ms == kind.longest_ms
                                 ? kind.shortest_ms
                                 : kind.shortest_ms + (kind.longest_ms - kind.shortest_ms) * uniform(generator);
    const Fade fade{begin, length_ms / 1000.0, std::pow(10.0, kind.level_db / 20.0)};
    if (fade.begin_seconds >= duration_seconds) return fades;
    if (options.verbose)
      std::fprintf(stderr, "%s at %.3f s, %g ms\n", kind.name.c_str(), fade.begin_seconds + kRampSeconds,
                   length_ms);
    fades.push_back(fade);
    time = fade.end_seconds();
  }
}

void apply_fade(Channel& channel, const Fade& fade, std::uint32_t rate) {
  const auto first = static_cast<std::size_t>(std::ceil(fade.begin_seconds * rate));
  const auto last = std::min(channel.size(), static_cast<std::size_t>(std::ceil(fade.end_seconds() * rate)));
  for (std::size_t i = first; i < last; ++i)
    channel[i] = static_cast<float>(channel[i] * fade.gain_at(static_cast<double>(i) / rate));
}

double rms_of_signal(const Channel& channel) {
  double sum = 0;
  std::size_t count = 0;
  for (const double sample : channel)
    if (std::abs(sample) > kSilenceThreshold) {
      sum += sample * sample;
      ++count;
    }
  return count == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(count));
}

void add_noise(Channel& channel, double clean_rms, double snr_db, std::size_t first, std::mt19937& generator) {
  const double sigma = clean_rms / std::pow(10.0, snr_db / 20.0);
  for (std::size_t i = first; i < channel.size(); ++i)
    channel[i] = static_cast<float>(channel[i] + sigma * standard_normal(generator));
}

// Catmull-Rom interpolation between samples, the ends held.
double sample_at(const Channel& channel, double position) {
  const auto last = static_cast<std::ptrdiff_t>(channel.size()) - 1;
  const auto i = static_cast<std::ptrdiff_t>(std::floor(position));
  const double t = position - static_cast<double>(i);
  const auto at = [&](std::ptrdiff_t k) { return static_cast<double>(channel[std::clamp<std::ptrdiff_t>(k, 0, last)]); };
  const double p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
  return p1 + 0.5 * t * (p2 - p0 + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * (3 * (p1 - p2) + p3 - p0)));
}

// Plays the recording back at the wandering speed: the output at time t holds
// the input at tau(t), the integral of the speed, for as long as there is input.
void apply_wow(Recording& recording, const Wow& wow, const Options& options) {
  auto generator = make_generator(options.seed, Stream::Wow);
  const double phase = 2.0 * std::numbers::pi * uniform(generator);
  const double omega = 2.0 * std::numbers::pi * wow.hz;
  const double depth = wow.percent / 100.0;
  const double rate = recording.rate;
  const double input_end = static_cast<double>(recording.channels.front().size() - 1);
  if (options.verbose)
    std::fprintf(stderr, "wow: %g Hz, %g %%, phase %.3f rad\n", wow.hz, wow.percent, phase);
  std::vector<double> positions;
  for (std::size_t n = 0;; ++n) {
    const double t = static_cast<double>(n) / rate;
    const double tau = t + depth / omega * (std::cos(phase) - std::cos(omega * t + phase));
    if (tau * rate > input_end) break;
    positions.push_back(tau * rate);
  }
  for (Channel& channel : recording.channels) {
    Channel played;
    played.reserve(positions.size());
    for (const double position : positions) played.push_back(static_cast<float>(sample_at(channel, position)));
    channel = std::move(played);
  }
}

void damage(Recording& recording, const Options& options) {
  // The transport first: dropouts and noise come at the times of the recording made.
  if (options.wow && !recording.channels.front().empty()) apply_wow(recording, *options.wow, options);
  const std::size_t length = recording.channels.front().size();
  std::vector<Fade> fades;
  for (const auto& kind : options.fade_kinds) {
    const auto placed = place_fades(kind, options, static_cast<double>(length) / recording.rate);
    fades.insert(fades.end(), placed.begin(), placed.end());
  }
  const auto first_damaged = std::min(
      length, static_cast<std::size_t>(std::ceil(options.start_after_seconds * recording.rate)));
  for (std::size_t c = 0; c < recording.channels.size(); ++c) {
    if (options.channel && *options.channel != c) continue;
    Channel& channel = recording.channels[c];
    // The noise level follows the recording as it was, before any fade.
    const double clean_rms = rms_of_signal(channel);
    for (const Fade& fade : fades) apply_fade(channel, fade, recording.rate);
    if (!options.noise_snr_db) continue;
    auto generator = make_generator(options.seed, Stream::Noise, static_cast<std::uint32_t>(c));
    add_noise(channel, clean_rms, *options.noise_snr_db, first_damaged, generator);
    if (options.verbose)
      std::fprintf(stderr, "noise on channel %zu: %g dB below the signal RMS %.1f\n", c + 1,
                   *options.noise_snr_db, clean_rms);
  }
}

Recording interleave(const Recording& left, const Recording& right) {
  if (left.channels.size() != 1 || right.channels.size() != 1) throw Failure("--stereo takes two mono WAVs");
  if (left.rate != right.rate) throw Failure("--stereo: the two WAVs have different rates");
  Recording stereo{left.rate, {left.channels[0], right.channels[0]}};
  // The shorter one is padded with silence.
  const std::size_t length = std::max(left.channels[0].size(), right.channels[0].size());
  for (auto& channel : stereo.channels) channel.resize(length, 0.0f);
  return stereo;
}

// ---- Command line ---------------------------------------------------------

constexpr const char* kUsage =
    "usage: damage_wav [options] <in.wav> <out.wav>\n"
    "       damage_wav --stereo <left.wav> <right.wav> <out.wav>\n"
    "  --dropouts RATE,MS,DB  RATE fades a second on average, MS ms long at DB dB;\n"
    "                         MS may be a range MIN-MAX, each fade's length drawn in it\n"
    "  --dips RATE,MS,DB      the same, for long dips\n"
    "  --noise SNR_DB         white noise SNR_DB below the RMS of the signal\n"
    "  --wow HZ,PERCENT       the speed wandering by PERCENT, HZ times a second (every channel)\n"
    "  --start-after SECONDS  leave the first SECONDS undamaged\n"
    "  --channel C            damage channel C only (1 = left; default: all)\n"
    "  --seed N               seed of the random draws (default 1)\n"
    "  --verbose              print every fade on standard error\n";

double parse_number(const std::string& text, const std::string& option) {
  std::size_t used = 0;
  double value = 0;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size() || !std::isfinite(value))
    throw UsageError(option + ": '" + text + "' is not a number");
  return value;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
  return parts;
}

FadeKind parse_fade_kind(const std::string& name, Stream stream, const std::string& text, const std::string& option) {
  const auto parts = split(text, ',');
  const std::string usage = option + " takes RATE,MS,DB or RATE,MIN-MAX,DB with RATE and the lengths above 0";
  if (parts.size() != 3) throw UsageError(usage);
  const auto lengths = split(parts[1], '-');
  const auto dashes = static_cast<std::size_t>(std::count(parts[1].begin(), parts[1].end(), '-'));
  if (lengths.empty() || lengths.size() > 2 || lengths.size() != dashes + 1) throw UsageError(usage);
  const double rate = parse_number(parts[0], option);
  const double shortest = parse_number(lengths.front(), option);
  const double longest = parse_number(lengths.back(), option);
  if (rate <= 0 || shortest <= 0 || longest < shortest) throw UsageError(usage);
  return FadeKind{name, stream, rate, shortest, longest, parse_number(parts[2], option)};
}

Wow parse_wow(const std::string& text, const std::string& option) {
  const auto parts = split(text, ',');
  if (parts.size() != 2) throw UsageError(option + " takes HZ,PERCENT");
  const Wow wow{parse_number(parts[0], option), parse_number(parts[1], option)};
  if (wow.hz <= 0 || wow.percent <= 0 || wow.percent >= 50)
    throw UsageError(option + " takes HZ above 0 and PERCENT above 0 and below 50");
  return wow;
}

std::uint32_t parse_count(const std::string& text, const std::string& option) {
  const double value = parse_number(text, option);
  if (value < 0 || value > 4294967295.0 || value != std::floor(value))
    throw UsageError(option + ": '" + text + "' is not a whole number");
  return static_cast<std::uint32_t>(value);
}

int run(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "--stereo") {
    if (args.size() != 4) throw UsageError(kUsage);
    write_wav(args[3], interleave(read_wav(args[1]), read_wav(args[2])));
    return 0;
  }
  Options options;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--verbose") {
      options.verbose = true;
      continue;
    }
    if (arg.rfind("--", 0) != 0) {
      files.push_back(arg);
      continue;
    }
    if (i + 1 == args.size()) throw UsageError(arg + " needs a value");
    const std::string& value = args[++i];
    if (arg == "--dropouts") {
      options.fade_kinds.push_back(parse_fade_kind("dropout", Stream::Dropouts, value, arg));
    } else if (arg == "--dips") {
      options.fade_kinds.push_back(parse_fade_kind("dip", Stream::Dips, value, arg));
    } else if (arg == "--noise") {
      options.noise_snr_db = parse_number(value, arg);
    } else if (arg == "--wow") {
      options.wow = parse_wow(value, arg);
    } else if (arg == "--start-after") {
      options.start_after_seconds = std::max(0.0, parse_number(value, arg));
    } else if (arg == "--seed") {
      options.seed = parse_count(value, arg);
    } else if (arg == "--channel") {
      const std::uint32_t channel = parse_count(value, arg);
      if (channel < 1) throw UsageError("--channel counts from 1");
      options.channel = channel - 1;
    } else {
      throw UsageError("unknown option " + arg + "\n" + kUsage);
    }
  }
  if (files.size() != 2) throw UsageError(kUsage);
  // One channel's own speed would split the clock the channels share.
  if (options.wow && options.channel) throw UsageError("--wow moves every channel; it takes no --channel");
  Recording recording = read_wav(files[0]);
  if (options.channel && *options.channel >= recording.channels.size())
    throw Failure(files[0] + " has no channel " + std::to_string(*options.channel + 1));
  damage(recording, options);
  write_wav(files[1], recording);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& error) {
    std::cerr << "damage_wav: " << error.what() << "\n";
    return 2;
  } catch (const Failure& failure) {
    std::cerr << "damage_wav: " << failure.what() << "\n";
    return 1;
  }
}
