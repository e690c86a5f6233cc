#!/usr/bin/env python3
"""Writes a TZX of the same blocks at six timing schemes: the ROM's (ID 0x10)
and five others (ID 0x11) between it and three times its speed, with other
pilot lengths and zero/one ratios; and the true blocks as a listing.
Usage: turbo_tape.py OUT.tzx OUT.list [BLOCKS_PER_SCHEME]"""
import random
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from turbo_tape_schemes import SCHEMES  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from tape_tools import block, header  # noqa: E402



def main():
    out, listing = sys.argv[1], sys.argv[2]
    per_scheme = int(sys.argv[3]) if len(sys.argv) > 3 else 22
    rng = random.Random(7)
    tzx = bytearray(b"ZXTape!\x1a\x01\x14")
    lines = []
    for s, (label, pilot, hp, dp, s1, s2, zero, one) in enumerate(SCHEMES):
        for i in range(per_scheme // 2):
            length = rng.choice([17, 100, 300, 768, 1500, 6912])
            data = bytes(rng.randrange(256) for _ in range(length))
            for blk, pulses in ((header(3, f"{label}{i}", length, 32768), hp), (block(0xFF, data), dp)):
                if label == "rom":
                    tzx += b"\x10" + struct.pack("<HH", 1000, len(blk)) + blk
                else:
                    tzx += b"\x11" + struct.pack("<HHHHHHBH", pilot, s1, s2, zero, one, pulses, 8, 1000)
                    tzx += struct.pack("<I", len(blk))[:3] + blk
                lines.append(f"{label} {len(blk)} {blk.hex()}")
    open(out, "wb").write(tzx)
    open(listing, "w").write("\n".join(lines) + "\n")


main()
