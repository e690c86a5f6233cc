#!/usr/bin/env python3
"""Which blocks of a wear.sh run stayed lost, and the damage over each.

  wear_losses.py <work folder> <kind> <damage_wav> <damage_wav options...>

The blocks' places come from the clean rendering decoded with --json (the
folder's clean/ run, made here when missing); the damage is drawn again with
the same options and --verbose, which lists every fade. A block stays lost
when no good record of the repair run has its bytes. For each lost block the
line says how long it is on tape and which fades fall on it: a fade of
-20 dB under noise 8 dB below the signal leaves the bits there about 12 dB
under the noise, some fifty bits to a 40 ms dropout, beyond what the
checksum (one byte) can put right.
"""
import json
import re
import subprocess
import sys
from pathlib import Path


def records(make_test_tap, tap):
    out = subprocess.run([make_test_tap, "list-records", str(tap)], capture_output=True, text=True).stdout
    return [line.split() for line in out.splitlines() if line.strip()]


def main():
    work, kind, damage_wav, *options = sys.argv[1:]
    work = Path(work)
    morvane = str(Path(sys.argv[0]).resolve().parents[2] / "build" / "morvane")
    make_test_tap = str(Path(damage_wav).with_name("make_test_tap"))
    clean_json = work / "runs" / "clean-json" / "clean" / "Blocks.json"
    if not clean_json.exists():
        subprocess.run([morvane, "--no-window", "-q", "--json", "--output-dir", str(clean_json.parents[1]),
                        str(work / "clean.wav")], check=True)
    blocks = json.loads(clean_json.read_text())["blocks"]
    tape = records(make_test_tap, work / "tape.tap")
    if len(blocks) != len(tape):
        sys.exit(f"the clean rendering gives {len(blocks)} blocks, the tape has {len(tape)}")
    got = set()
    for tap in sorted((work / "runs" / f"{kind}-repair").rglob("*.tap")):
        got |= {(r[1], r[2], r[4]) for r in records(make_test_tap, tap) if r[3] == "ok"}
    source = "quiet.wav" if kind == "noise3" else "dull.wav" if kind == "worn" else "clean.wav"
    listing = subprocess.run([damage_wav, "--verbose", *options, str(work / source), "/dev/null"],
                             capture_output=True, text=True).stderr
    fades = [(name, float(at), float(ms)) for name, at, ms in re.findall(r"(\w+) at ([\d.]+) s, ([\d.]+) ms", listing)]
    lost = 0
    for block, record in zip(blocks, tape):
        if (record[1], record[2], record[4]) in got:
            continue
        lost += 1
        start, end = block["start"]["seconds"], block["end"]["seconds"]
        on = [f"{name} {ms:.0f} ms at {at:.2f} s" for name, at, ms in fades if at < end and at + ms / 1000 > start]
        print(f"{record[1]:>5} bytes {start:7.2f}-{end:7.2f} s: {len(on)} fades" + (": " + ", ".join(on) if on else ""))
    print(f"{lost} of {len(tape)} lost")


main()
