#!/usr/bin/env python3
"""Checks damage_wav against what it promises, on sine waves written here.

  damage_wav_check.py <damage_wav> <work folder>

Fades: as many as --verbose lists, each held at the asked level for the asked
time (or a time drawn in the asked range), with short ramps and nothing changed
around them. Noise: the SNR measured back, nothing before --start-after,
independent per channel. Wow: the frequency of a sine wandering by the asked
share at the asked rate, alike in both channels. Seeds, --channel, --stereo,
and WAV files with other chunks, odd chunk sizes and the extensible fmt chunk.
Exit 1 with a message at the first failure.
"""
import array
import math
import os
import re
import struct
import subprocess
import sys

RATE = 48000
RAMP_MS = 0.5


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def sine(seconds, amplitude, hz=1000.0):
    return array.array("h", (round(amplitude * math.sin(2 * math.pi * hz * i / RATE))
                             for i in range(int(seconds * RATE))))


def interleaved(channels):
    frames = array.array("h", bytes(2 * len(channels) * len(channels[0])))
    for c, channel in enumerate(channels):
        frames[c::len(channels)] = channel
    return frames


def write_wav(path, channels, extensible=False, extra_chunks=()):
    """A WAV written by hand, so that its chunk layout is ours to choose."""
    data = interleaved(channels).tobytes()
    count = len(channels)
    fmt = struct.pack("<HHIIHH", 0xFFFE if extensible else 1, count, RATE, RATE * 2 * count, 2 * count, 16)
    if extensible:
        pcm_guid = struct.pack("<H", 1) + bytes.fromhex("000000001000800000aa00389b71")
        fmt += struct.pack("<HHI", 22, 16, 0) + pcm_guid
    body = b"WAVE" + chunk(b"fmt ", fmt)
    for chunk_id, payload in extra_chunks:
        body += chunk(chunk_id, payload)
    body += chunk(b"data", data)
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def chunk(chunk_id, payload):
    padding = b"\0" if len(payload) % 2 else b""
    return chunk_id + struct.pack("<I", len(payload)) + payload + padding


def read_wav(path):
    """The channels of a WAV as damage_wav writes it: a 44-byte header, then data."""
    with open(path, "rb") as wav:
        raw = wav.read()
    count = struct.unpack_from("<H", raw, 22)[0]
    frames = array.array("h", raw[44:])
    return [frames[c::count] for c in range(count)]


def damage(tool, *args):
    result = subprocess.run([tool, *args], capture_output=True, text=True)
    if result.returncode != 0:
        fail(f"damage_wav {' '.join(args)} exited with {result.returncode}: {result.stderr}")
    return result.stderr


def changed_runs(before, after, join_gap=30):
    """Stretches of changed samples; a gap of join_gap samples is a zero crossing within one."""
    runs = []
    last = -join_gap - 1
    for i, (x, y) in enumerate(zip(before, after)):
        if x != y:
            if i - last > join_gap:
                runs.append([i, i])
            runs[-1][1] = i
            last = i
    return runs


def check_fades(tool, work, option, rate, lengths, db):
    """lengths: "MS", or "MIN-MAX" for lengths drawn in a range."""
    clean_path, damaged_path = f"{work}/sine.wav", f"{work}/{option}.wav"
    clean = sine(20, 16000)
    write_wav(clean_path, [clean])
    log = damage(tool, "--verbose", f"--{option}", f"{rate},{lengths},{db}", clean_path, damaged_path)
    logged = [(float(at), float(ms)) for at, ms in re.findall(r" at ([0-9.]+) s, ([0-9.]+) ms", log)]
    damaged = read_wav(damaged_path)[0]
    runs = changed_runs(clean, damaged)
    if len(runs) != len(logged) or not logged:
        fail(f"{option}: {len(logged)} logged, {len(runs)} found in the samples")
    shortest, longest = (float(x) for x in (str(lengths).split("-") * 2)[:2])
    drawn = {ms for _, ms in logged}
    if min(drawn) < shortest or max(drawn) > longest or (shortest < longest and len(drawn) < len(logged) // 2):
        fail(f"{option}: lengths {sorted(drawn)} logged, asked {lengths}")
    depth = 10 ** (db / 20)
    for (first, last), (logged_at, ms) in zip(runs, logged):
        if logged_at + (ms + RAMP_MS) / 1000 >= len(clean) / RATE:
            continue  # cut short by the end of the recording
        held = [i for i in range(first, last + 1)
                if abs(clean[i]) > 2000 and abs(damaged[i] / clean[i] - depth) < 0.005]
        held_ms = (held[-1] - held[0] + 1) / RATE * 1000
        whole_ms = (last - first + 1) / RATE * 1000
        level_db = 10 * math.log10(sum(damaged[i] ** 2 for i in held) / sum(clean[i] ** 2 for i in held))
        where = f"{option} at {logged_at} s"
        if abs(level_db - db) > 0.05:
            fail(f"{where}: held at {level_db:.2f} dB, asked {db}")
        # The held part is found on samples away from zero crossings: within 0.1 ms.
        if abs(held_ms - ms) > 0.1:
            fail(f"{where}: held {held_ms:.2f} ms, asked {ms}")
        if whole_ms > ms + 2 * RAMP_MS + 0.05:
            fail(f"{where}: {whole_ms:.2f} ms changed, more than {ms} ms and the two ramps")
        if abs(held[0] / RATE - logged_at) > 0.001:
            fail(f"{where}: the samples are held from {held[0] / RATE:.4f} s")


def signal_rms(samples):
    loud = [x for x in samples if abs(x) > 327.68]
    return math.sqrt(sum(x * x for x in loud) / len(loud))


def correlation(a, b):
    mean_a, mean_b = sum(a) / len(a), sum(b) / len(b)
    covariance = sum((x - mean_a) * (y - mean_b) for x, y in zip(a, b))
    return covariance / math.sqrt(sum((x - mean_a) ** 2 for x in a) * sum((y - mean_b) ** 2 for y in b))


def check_noise(tool, work):
    clean_path, faded_path, noisy_path = f"{work}/stereo.wav", f"{work}/faded.wav", f"{work}/noisy.wav"
    # A tape-like square wave with silent gaps, which must not count in the signal RMS.
    square = array.array("h", (0 if (i // RATE) % 3 == 2 else (6000 if (i // 24) % 2 else -6000)
                               for i in range(8 * RATE)))
    clean = [square, sine(8, 9000)]
    write_wav(clean_path, clean)
    # Deep dips a third of the time: the noise level must follow the signal as it was
    # before them, and adding noise must not move them.
    dips = ["--dips", "5,100,-20", "--start-after", "1.5"]
    damage(tool, *dips, clean_path, faded_path)
    damage(tool, *dips, "--noise", "6", clean_path, noisy_path)
    faded, noisy = read_wav(faded_path), read_wav(noisy_path)
    start = int(1.5 * RATE)
    noise = []
    for c in range(2):
        if noisy[c][:start] != clean[c][:start]:
            fail(f"noise: channel {c + 1} changed before --start-after")
        noise.append([y - x for x, y in zip(faded[c][start:], noisy[c][start:])])
        snr = 20 * math.log10(signal_rms(clean[c]) / math.sqrt(sum(e * e for e in noise[c]) / len(noise[c])))
        if abs(snr - 6) > 0.5:
            fail(f"noise: channel {c + 1} has an SNR of {snr:.2f} dB, asked 6")
    if abs(correlation(noise[0], noise[1])) > 0.05:
        fail(f"noise: the channels' noise is correlated ({correlation(noise[0], noise[1]):.2f})")


def check_seeds_and_channels(tool, work):
    mono, stereo = f"{work}/mono.wav", f"{work}/pair.wav"
    clean = sine(10, 12000)
    write_wav(mono, [clean])
    runs = {}
    for name, args in {"seed1": [], "again": [], "seed2": ["--seed", "2"]}.items():
        damage(tool, "--dropouts", "3,4,-16", "--noise", "20", *args, mono, f"{work}/{name}.wav")
        runs[name] = read_wav(f"{work}/{name}.wav")[0]
    if runs["seed1"] != runs["again"]:
        fail("the same seed gave different recordings")
    if runs["seed1"] == runs["seed2"]:
        fail("seeds 1 and 2 gave the same recording")
    dips_alone = damage(tool, "--verbose", "--dips", "2,50,-20", mono, f"{work}/x.wav")
    with_dropouts = damage(tool, "--verbose", "--dropouts", "3,4,-16", "--dips", "2,50,-20", mono, f"{work}/x.wav")
    if [line for line in with_dropouts.splitlines() if line.startswith("dip ")] != dips_alone.splitlines():
        fail("adding dropouts moved the dips")

    damage(tool, "--stereo", mono, mono, stereo)
    if read_wav(stereo) != [clean, clean]:
        fail("--stereo did not interleave the two recordings")
    damage(tool, "--dropouts", "3,4,-16", mono, f"{work}/mono-dropouts.wav")
    damage(tool, "--channel", "1", "--dropouts", "3,4,-16", stereo, f"{work}/left.wav")
    damage(tool, "--channel", "2", "--seed", "2", "--dropouts", "3,4,-16", f"{work}/left.wav", f"{work}/both.wav")
    left, right = read_wav(f"{work}/left.wav")
    if left != read_wav(f"{work}/mono-dropouts.wav")[0] or right != clean:
        fail("--channel 1 did not damage the left channel alone, as the mono run did")
    both = read_wav(f"{work}/both.wav")
    if both[0] != left or not changed_runs(clean, both[1]) or changed_runs(clean, both[1]) == changed_runs(clean, left):
        fail("--channel 2 --seed 2 did not damage the right channel in other places")


def check_wav_layouts(tool, work):
    clean = [sine(1, 10000), sine(1, 5000, 700)]
    write_wav(f"{work}/plain.wav", clean)
    damage(tool, "--dips", "2,50,-20", f"{work}/plain.wav", f"{work}/plain-out.wav")
    expected = read_wav(f"{work}/plain-out.wav")
    layouts = {
        "extensible": dict(extensible=True),
        "other chunks": dict(extra_chunks=[(b"LIST", b"odd-sized"), (b"fact", b"\0\0\0\0")]),
    }
    for name, layout in layouts.items():
        write_wav(f"{work}/layout.wav", clean, **layout)
        damage(tool, "--dips", "2,50,-20", f"{work}/layout.wav", f"{work}/layout-out.wav")
        if read_wav(f"{work}/layout-out.wav") != expected:
            fail(f"a WAV with {name} gave another result")
    with open(f"{work}/24bit.wav", "wb") as out:
        fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE * 3, 3, 24)
        body = b"WAVE" + chunk(b"fmt ", fmt) + chunk(b"data", bytes(300))
        out.write(b"RIFF" + struct.pack("<I", len(body)) + body)
    refused = subprocess.run([tool, "--noise", "6", f"{work}/24bit.wav", f"{work}/x.wav"], capture_output=True)
    if refused.returncode != 1:
        fail(f"a 24-bit WAV was not refused (exit status {refused.returncode})")


def zero_crossings(samples):
    """Times in samples where the signal rises through zero, between samples."""
    return [i - 1 + samples[i - 1] / (samples[i - 1] - samples[i])
            for i in range(1, len(samples)) if samples[i - 1] < 0 <= samples[i]]


def check_wow(tool, work):
    clean_path, warped_path = f"{work}/wow-in.wav", f"{work}/wow.wav"
    hz, percent, seconds = 1.5, 0.8, 6
    tone = sine(seconds, 12000)
    write_wav(clean_path, [tone, tone])
    damage(tool, "--wow", f"{hz},{percent}", clean_path, warped_path)
    left, right = read_wav(warped_path)
    if left != right:
        fail("wow: the two channels were moved apart")
    if abs(len(left) - len(tone)) > 2 * percent / 100 / (2 * math.pi * hz) * RATE + 1:
        fail(f"wow: {len(left)} samples from {len(tone)}")
    # The frequency from one rising zero crossing to the next, 1000 Hz times the speed.
    crossings = zero_crossings(left)
    speeds = [RATE / (b - a) / 1000 - 1 for a, b in zip(crossings, crossings[1:])]
    if abs(max(speeds) * 100 - percent) > 0.05 or abs(min(speeds) * 100 + percent) > 0.05:
        fail(f"wow: the speed wandered from {min(speeds):+.4f} to {max(speeds):+.4f}, asked {percent} %")
    peaks = sum(1 for a, b in zip(speeds, speeds[1:]) if a < 0 <= b)
    if abs(peaks - hz * seconds) > 1:
        fail(f"wow: the speed rose through its mean {peaks} times in {seconds} s, asked {hz} a second")
    refused = subprocess.run([tool, "--wow", "1,1", "--channel", "1", clean_path, f"{work}/x.wav"],
                             capture_output=True)
    if refused.returncode != 2:
        fail(f"--wow with --channel was not refused (exit status {refused.returncode})")


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    tool, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    check_fades(tool, work, "dropouts", 3, 4, -16)
    check_fades(tool, work, "dips", 0.5, 50, -20)
    check_fades(tool, work, "dropouts", 3, "2-6", -16.5)
    check_wow(tool, work)
    check_noise(tool, work)
    check_seeds_and_channels(tool, work)
    check_wav_layouts(tool, work)
    print("PASS: damage_wav")


if __name__ == "__main__":
    main()
