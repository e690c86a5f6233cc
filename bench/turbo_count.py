#!/usr/bin/env python3
"""Counts what a decoding of bench/turbo_tape.py's tape got back, per timing
scheme: blocks recovered byte for byte, wrong blocks passed off as good
(checksum "ok" but no true block), junk (any other block written), and the
largest error of the measured timings against the true ones.
Usage: turbo_count.py TAPE.list OUTPUT_FOLDER [RENDER_RATE]"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import turbo_tape_schemes as ts  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from tape_tools import records  # noqa: E402

RENDER_RATE = 192000


def main():
    global RENDER_RATE
    listing, folder = sys.argv[1], sys.argv[2]
    RENDER_RATE = int(sys.argv[3]) if len(sys.argv) > 3 else 192000
    truth = [line.split() for line in open(listing)]
    schemes = []
    for label, _, hexed in truth:
        if label not in schemes:
            schemes.append(label)
    by_bytes = {bytes.fromhex(h): label for label, _, h in truth}
    doc = json.load(open(os.path.join(folder, "Blocks.json")))
    taps = {}
    found = {label: set() for label in schemes}
    wrong_good, junk = 0, 0
    timing_error = {label: 0.0 for label in schemes}
    # tape2wav makes every pulse a whole number of samples at its rate
    # (rounding up): the signal holds those lengths, measured against too.
    rendered_error = {label: 0.0 for label in schemes}
    for b in doc["blocks"]:
        if b["file"] is None:
            junk += 1
            continue
        if b["file"] not in taps:
            taps[b["file"]] = records(open(os.path.join(folder, b["file"]), "rb").read())
        data = taps[b["file"]][b["record"]]
        label = by_bytes.get(bytes(data))
        if label is None:
            if b["checksum"] == "ok":
                wrong_good += 1
            else:
                junk += 1
            continue
        found[label].add(bytes(data))
        t = b.get("timing_tstates")
        if t:
            scheme = ts.BY_LABEL[label]
            truth_t = {"pilot": scheme[1], "zero": scheme[6], "one": scheme[7]}
            for key, value in truth_t.items():
                timing_error[label] = max(timing_error[label], abs(t[key] - value) / value)
                step = 3500000 / RENDER_RATE
                rendered = -(-value // step) * step
                rendered_error[label] = max(rendered_error[label], abs(t[key] - rendered) / rendered)
    total = {label: sum(1 for l, _, _ in truth if l == label) for label in schemes}
    for label in schemes:
        print(f"{label:9s} {len(found[label]):3d}/{total[label]:3d}  timing error {100 * timing_error[label]:.1f}%"
              f" of the true lengths, {100 * rendered_error[label]:.1f}% of the rendered ones")
    print(f"recovered {sum(len(v) for v in found.values())}/{len(truth)}, wrong-good {wrong_good}, junk {junk}")


main()
