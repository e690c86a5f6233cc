#!/usr/bin/env python3
"""Tapes of the real-client test: a BASIC program that loads a machine-code
loader at ROM speed, then a Screen$ in a scheme of the loader's own.

  make_tape.py equ SCHEME            pasmo options that give the loader its timings
  make_tape.py tape SCHEME LOADER OUT.tzx [--damage pixel|checksum|missing] [--direct RATE]
                                     the tape: BASIC header and program, the
                                     loader's header and bytes (LOADER, a binary
                                     assembled for 32768), then the screen;
                                     damaged: one pixel changed (and the
                                     checksum made to fit), one bit of the
                                     checksum changed, or no screen at all;
                                     direct: the screen's block as its signal
                                     sampled RATE times a second (ID 0x15)
  make_tape.py screen OUT.scr        the 6912 bytes of the screen

Schemes (pulse lengths in T-states of the 3.5 MHz clock):
  pilot   a turbo block (ID 0x11) at about twice the ROM speed
  leader  no pilot and no pulse pairs: a leader of alternating pulses, one long
          sync pulse, then bits of a fixed short pulse and a data pulse whose
          length is the bit (ID 0x19)
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import tape_tools  # noqa: E402
from tape_tools import block, header, tzx_standard  # noqa: E402

LOAD_ADDRESS = 32768
SCREEN_ADDRESS = 16384
FLAG = 0xFF

SCHEMES = {
    "pilot": {"pilot": 1300, "pilot_count": 2000, "sync1": 480, "sync2": 520,
              "zero": 427, "one": 855, "pause": 2000},
    "leader": {"leader": (1100, 700), "leader_pairs": 256, "sync": 3000,
               "clock": 400, "zero": 700, "one": 1400, "pause": 2000},
}


def word(value):
    return value.to_bytes(2, "little")


def number(value):
    """A whole number in a BASIC line: its digits, then its hidden five-byte form."""
    return str(value).encode("ascii") + b"\x0e\x00\x00" + word(value) + b"\x00"


def basic_line(line, body):
    body += b"\x0d"
    return line.to_bytes(2, "big") + word(len(body)) + body


CLEAR, LOAD, CODE, RANDOMIZE, USR = 0xFD, 0xEF, 0xAF, 0xF9, 0xC0


def basic_loader():
    """10 CLEAR 32767: LOAD "" CODE : RANDOMIZE USR 32768"""
    body = bytes([CLEAR]) + number(LOAD_ADDRESS - 1) + b":" + bytes([LOAD]) + b'""' + bytes([CODE])
    body += b":" + bytes([RANDOMIZE, USR]) + number(LOAD_ADDRESS)
    return basic_line(10, body)


def tzx_turbo(data, scheme):
    s = SCHEMES[scheme]
    body = b"".join(word(s[k]) for k in ("pilot", "sync1", "sync2", "zero", "one", "pilot_count"))
    return b"\x11" + body + b"\x08" + word(s["pause"]) + len(data).to_bytes(3, "little") + data


def tzx_generalized(data, scheme):
    """ID 0x19: pilot and sync symbols (the leader pair, the sync pulse), then one
    two-pulse symbol per bit, most significant bit first. Each pulse starts with
    an edge (flag 0)."""
    s = SCHEMES[scheme]
    first, second = s["leader"]
    pilot_symbols = b"\x00" + word(first) + word(second) + b"\x00" + word(s["sync"]) + word(0)
    pilot_stream = b"\x00" + word(s["leader_pairs"]) + b"\x01" + word(1)
    data_symbols = b"\x00" + word(s["clock"]) + word(s["zero"]) + b"\x00" + word(s["clock"]) + word(s["one"])
    body = (word(s["pause"]) + (2).to_bytes(4, "little") + b"\x02\x02"
            + (len(data) * 8).to_bytes(4, "little") + b"\x02\x02"
            + pilot_symbols + pilot_stream + data_symbols + data)
    return b"\x19" + len(body).to_bytes(4, "little") + body


def pulses(data, scheme):
    """The screen block's pulses in T-states, each starting with an edge."""
    s = SCHEMES[scheme]
    bits = [byte >> (7 - i) & 1 for byte in data for i in range(8)]
    if scheme == "pilot":
        out = [s["pilot"]] * s["pilot_count"] + [s["sync1"], s["sync2"]]
        for bit in bits:
            out += [s["one"] if bit else s["zero"]] * 2
    else:
        out = list(s["leader"]) * s["leader_pairs"] + [s["sync"]]
        for bit in bits:
            out += [s["clock"], s["one"] if bit else s["zero"]]
    return out


def tzx_direct(data, scheme, rate):
    """ID 0x15: the level at the middle of each sample, high in the first pulse."""
    per_sample = round(3500000 / rate)
    ends, time = [], 0
    for length in pulses(data, scheme):
        time += length
        ends.append(time)
    levels, pulse, high = [], 0, True
    for sample in range(ends[-1] // per_sample):
        middle = sample * per_sample + per_sample // 2
        while ends[pulse] <= middle:
            pulse, high = pulse + 1, not high
        levels.append(high)
    levels += [False] * (-len(levels) % 8)
    packed = bytes(sum(levels[i + j] << (7 - j) for j in range(8)) for i in range(0, len(levels), 8))
    return (b"\x15" + word(per_sample) + word(SCHEMES[scheme]["pause"]) + b"\x08"
            + len(packed).to_bytes(3, "little") + packed)


def screen():
    """A picture of stripes, checks, crosses and varied bytes in every ink, each
    cell's paper another colour, about half of it bright, none of it flashing."""
    bitmap = bytearray(6144)
    for y in range(192):
        for column in range(32):
            row, cell = y % 8, (column + y // 8) % 6
            value = [0xFF if row < 4 else 0x00,           # stripes across
                     0xAA if row % 2 else 0x55,           # checks
                     (0x80 >> row) | (0x01 << row),       # a cross
                     0xF0 if (row + column) % 2 else 0x0F,
                     (y * 7 + column * 13) & 0xFF,
                     0xCC][cell]
            offset = (y // 64) * 2048 + (y % 8) * 256 + ((y // 8) % 8) * 32 + column
            bitmap[offset] = value
    attributes = bytearray(768)
    for i in range(768):
        row, column = divmod(i, 32)
        ink = (column + row) % 8
        paper = (ink + 1 + (column // 8 + row) % 7) % 8
        bright = 0x40 if (column // 2 + row) % 2 else 0
        attributes[i] = bright | paper << 3 | ink
    return bytes(bitmap + attributes)


# Fuse's palette: 0xC0 for the plain colours, 0xFF for the bright ones.
FUSE_PLAIN = 0xC0


def rgb(colour, bright):
    return tape_tools.colour(colour, bright, plain=FUSE_PLAIN)


def screen_rgb(data):
    """The screen's picture: 256 x 192 RGB bytes in the colours Fuse shows."""
    return tape_tools.screen_rgb(data, plain=FUSE_PLAIN)


def tape(scheme, loader, damage=None, direct=None):
    program = basic_loader()
    parts = [
        tzx_standard(header(0, "turbo", len(program), 10, len(program)), 500),
        tzx_standard(block(0xFF, program), 500),
        tzx_standard(header(3, "loader", len(loader), LOAD_ADDRESS, LOAD_ADDRESS), 500),
        tzx_standard(block(0xFF, loader), 300),
    ]
    picture = bytearray(screen())
    if damage == "pixel":
        picture[1000] ^= 0x10
    data = bytearray(block(FLAG, picture))
    if damage == "checksum":
        data[-1] ^= 0x01
    data = bytes(data)
    if direct:
        parts.append(tzx_direct(data, scheme, direct))
    elif scheme == "pilot":
        parts.append(tzx_turbo(data, scheme))
    else:
        parts.append(tzx_generalized(data, scheme))
    if damage == "missing":
        parts.pop()
    return b"ZXTape!\x1a\x01\x14" + b"".join(parts)


def equ(scheme):
    """The loader's assembly-time values: pulse lengths and the screen's place."""
    s = SCHEMES[scheme]
    values = {"FLAG": FLAG, "START": SCREEN_ADDRESS, "LENGTH": 6912}
    if scheme == "pilot":
        values.update(PILOT=s["pilot"], SYNC1=s["sync1"], ZERO_BIT=2 * s["zero"], ONE_BIT=2 * s["one"])
    else:
        values.update(LEADER_SHORT=min(s["leader"]), LEADER_LONG=max(s["leader"]), SYNC=s["sync"],
                      ZERO_BIT=s["clock"] + s["zero"], ONE_BIT=s["clock"] + s["one"])
    return " ".join(f"--equ {name}={value}" for name, value in values.items())


def main(argv):
    command = argv[1] if len(argv) > 1 else ""
    if command == "equ" and len(argv) == 3 and argv[2] in SCHEMES:
        print(equ(argv[2]))
    elif command == "tape" and len(argv) >= 5 and argv[2] in SCHEMES:
        options = dict(zip(argv[5::2], argv[6::2]))
        if (len(argv) % 2 == 0 or set(options) - {"--damage", "--direct"}
                or options.get("--damage", "pixel") not in ("pixel", "checksum", "missing")
                or not options.get("--direct", "1").isdigit() or options.get("--direct") == "0"):
            sys.exit(__doc__)
        with open(argv[3], "rb") as f:
            loader = f.read()
        if not loader:
            sys.exit(f"{argv[0]}: {argv[3]} is empty")
        direct = int(options["--direct"]) if "--direct" in options else None
        with open(argv[4], "wb") as f:
            f.write(tape(argv[2], loader, options.get("--damage"), direct))
    elif command == "screen" and len(argv) == 3:
        with open(argv[2], "wb") as f:
            f.write(screen())
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
