#!/usr/bin/env python3
"""Tapes of the real-client test: a BASIC program that loads a machine-code
loader at ROM speed, then a Screen$ in a scheme of the loader's own.

  make_tape.py equ SCHEME            pasmo options that give the loader its timings
  make_tape.py loader SCHEME         the loader's source: loader_pilot or loader_leader
  make_tape.py tape SCHEME LOADER OUT.tzx [--damage pixel|checksum|missing|rom] [--direct RATE]
                                     the tape: BASIC header and program, the
                                     loader's header and bytes (LOADER, a binary
                                     assembled for 32768), then the screen;
                                     damaged: one pixel changed (and the
                                     checksum made to fit), one bit of the
                                     last block's checksum changed, no
                                     screen at all, or the screen's blocks at
                                     the ROM's timings (ID 0x10); direct: the
                                     screen's block as its signal sampled
                                     RATE times a second (ID 0x15)
  make_tape.py screen OUT.scr        the 6912 bytes of the screen

Schemes (pulse lengths in T-states of the 3.5 MHz clock):
  pilot   a turbo block (ID 0x11) at about twice the ROM speed
  leader  no pilot and no pulse pairs: a leader of alternating pulses, one long
          sync pulse, then bits of a fixed short pulse and a data pulse whose
          length is the bit (ID 0x19)
  rom15, rom2, rom3
          turbo blocks with the ROM's proportions at 1.5, 2 and 3 times its
          speed (ID 0x11)
  chain   every block with no pause after it: the loader's ROM block runs
          straight into the pilot of the bitmap's turbo block, and that one's
          last bit into the attributes' turbo block (ID 0x11, pause 0)
  asym    a pilot and two sync pulses, then bits of a short pulse and a long
          one, both longer for a one (ID 0x19)
  quad    the same pilot and sync, then symbols of two pulses that carry two
          bits each, four lengths (ID 0x19)
  custom  a pilot tone, three sync pulses, then pure data (IDs 0x12, 0x13, 0x14)
  sync4   the pilot of asym, a sync of four pulses of four lengths, then the
          bits of asym (ID 0x19)
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import tape_tools  # noqa: E402
from tape_tools import block, header, tzx_standard  # noqa: E402

LOAD_ADDRESS = 32768
SCREEN_ADDRESS = 16384
BITMAP_LENGTH = 6144
FLAG = 0xFF


def rom_scaled(speed):
    """The ROM's timings of a data block, every pulse shorter by the factor."""
    def scaled(length):
        return round(length / speed)
    return {"format": "turbo", "tone": ((scaled(2168),), 3223), "sync": (scaled(667), scaled(735)),
            "symbols": ((scaled(855),) * 2, (scaled(1710),) * 2), "pause": 2000}


# Each scheme: its blocks' format, the tone before them (its pulses, repeated),
# the sync pulses, the pulses of each data symbol (a symbol per bit, or per
# two bits where four), the pause after the last block.
SCHEMES = {
    "pilot": {"format": "turbo", "tone": ((1300,), 2000), "sync": (480, 520),
              "symbols": ((427, 427), (855, 855)), "pause": 2000},
    "leader": {"format": "generalized", "loader": "leader", "tone": ((1100, 700), 256), "sync": (3000,),
               "symbols": ((400, 700), (400, 1400)), "pause": 2000},
    # Pilot 1500, sync 450/520, bits 570/1140.
    "rom15": dict(rom_scaled(1.5), tone=((1500,), 3223), sync=(450, 520)),
    "rom2": rom_scaled(2),
    "rom3": rom_scaled(3),
    "chain": {"format": "turbo", "tone": ((1300,), 2000), "sync": (480, 520),
              "symbols": ((427, 427), (855, 855)), "pause": 2000, "chained": True},
    "asym": {"format": "generalized", "tone": ((1500,), 2000), "sync": (500, 600),
             "symbols": ((300, 700), (600, 1400)), "pause": 2000},
    "quad": {"format": "generalized", "tone": ((1500,), 2000), "sync": (500, 600),
             "symbols": ((300, 500), (500, 700), (700, 900), (900, 1100)), "pause": 2000},
    "sync4": {"format": "generalized", "tone": ((1500,), 2000), "sync": (500, 800, 1200, 650),
              "symbols": ((300, 700), (600, 1400)), "pause": 2000},
    "custom": {"format": "pure", "tone": ((1700,), 2500), "sync": (450, 650, 900),
               "symbols": ((500, 500), (1000, 1000)), "pause": 2000},
}


def symbol_bits(scheme):
    return int(math.log2(len(SCHEMES[scheme]["symbols"])))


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


def tzx_turbo(data, scheme, pause):
    s = SCHEMES[scheme]
    (pilot,), count = s["tone"]
    zero, one = (symbol[0] for symbol in s["symbols"])
    body = b"".join(word(value) for value in (pilot, *s["sync"], zero, one, count))
    return b"\x11" + body + b"\x08" + word(pause) + len(data).to_bytes(3, "little") + data


def tzx_pure(data, scheme, pause):
    """IDs 0x12, 0x13, 0x14: the tone, the sync pulses, the bits."""
    s = SCHEMES[scheme]
    (pilot,), count = s["tone"]
    zero, one = (symbol[0] for symbol in s["symbols"])
    sync = s["sync"]
    return (b"\x12" + word(pilot) + word(count)
            + b"\x13" + bytes([len(sync)]) + b"".join(word(p) for p in sync)
            + b"\x14" + word(zero) + word(one) + b"\x08" + word(pause)
            + len(data).to_bytes(3, "little") + data)


def symbol_table(symbols):
    """Symbols of a 0x19 block, each as many pulses as the longest (a 0 ends
    a shorter one), each pulse starting with an edge (flag 0)."""
    width = max(len(symbol) for symbol in symbols)
    return width, b"".join(b"\x00" + b"".join(word(p) for p in symbol + (0,) * (width - len(symbol)))
                           for symbol in symbols)


def tzx_generalized(data, scheme, pause):
    """ID 0x19: the tone's symbol repeated, then the sync as one symbol; then
    the data symbols, the first bits the most significant."""
    s = SCHEMES[scheme]
    tone, repeats = s["tone"]
    pilot_width, pilot_symbols = symbol_table((tone, s["sync"]))
    pilot_stream = b"\x00" + word(repeats) + b"\x01" + word(1)
    data_width, data_symbols = symbol_table(s["symbols"])
    body = (word(pause) + (2).to_bytes(4, "little") + bytes([pilot_width, 2])
            + (len(data) * 8 // symbol_bits(scheme)).to_bytes(4, "little")
            + bytes([data_width, len(s["symbols"]) % 256])
            + pilot_symbols + pilot_stream + data_symbols + data)
    return b"\x19" + len(body).to_bytes(4, "little") + body


WRITERS = {"turbo": tzx_turbo, "pure": tzx_pure, "generalized": tzx_generalized}


def pulses(data, scheme):
    """The screen block's pulses in T-states, each starting with an edge."""
    s = SCHEMES[scheme]
    tone, repeats = s["tone"]
    out = list(tone) * repeats + list(s["sync"])
    bits = symbol_bits(scheme)
    for byte in data:
        for shift in range(8 - bits, -1, -bits):
            out += s["symbols"][byte >> shift & (1 << bits) - 1]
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


def screen_blocks(scheme, damage):
    """The screen's data blocks: one, or the bitmap's and the attributes'."""
    picture = bytearray(screen())
    if damage == "pixel":
        picture[1000] ^= 0x10
    parts = [picture[:BITMAP_LENGTH], picture[BITMAP_LENGTH:]] if SCHEMES[scheme].get("chained") else [picture]
    blocks = [bytearray(block(FLAG, part)) for part in parts]
    if damage == "checksum":
        blocks[-1][-1] ^= 0x01
    return [bytes(data) for data in blocks]


def tape(scheme, loader, damage=None, direct=None):
    s = SCHEMES[scheme]
    program = basic_loader()
    pauses = [0] * 4 if s.get("chained") else [500, 500, 500, 300]
    parts = [
        tzx_standard(header(0, "turbo", len(program), 10, len(program)), pauses[0]),
        tzx_standard(block(0xFF, program), pauses[1]),
        tzx_standard(header(3, "loader", len(loader), LOAD_ADDRESS, LOAD_ADDRESS), pauses[2]),
        tzx_standard(block(0xFF, loader), pauses[3]),
    ]
    blocks = screen_blocks(scheme, damage)
    if damage == "missing":
        blocks = []
    for number, data in enumerate(blocks):
        pause = s["pause"] if number == len(blocks) - 1 else 0
        if damage == "rom":
            parts.append(tzx_standard(data, pause))
        elif direct:
            parts.append(tzx_direct(data, scheme, direct))
        else:
            parts.append(WRITERS[s["format"]](data, scheme, pause))
    return b"ZXTape!\x1a\x01\x14" + b"".join(parts)


def loader_name(scheme):
    return "loader_" + SCHEMES[scheme].get("loader", "pilot")


def equ(scheme):
    """The loader's assembly-time values: pulse lengths and the screen's place."""
    s = SCHEMES[scheme]
    totals = [sum(symbol) for symbol in s["symbols"]]
    second_start = SCREEN_ADDRESS + (BITMAP_LENGTH if s.get("chained") else 6912)
    values = {"FLAG": FLAG, "START": SCREEN_ADDRESS, "LENGTH": 6912, "SECOND_START": second_start,
              "SYMBOL_BITS": symbol_bits(scheme)}
    if symbol_bits(scheme) == 1:
        values.update(ZERO_BIT=totals[0], ONE_BIT=totals[1])
    else:
        values.update({f"SYMBOL_{i}": total for i, total in enumerate(totals)})
    tone = s["tone"][0]
    if s.get("loader") == "leader":
        values.update(LEADER_SHORT=min(tone), LEADER_LONG=max(tone), SYNC=s["sync"][0])
    else:
        values.update(PILOT=tone[0], SYNC1=s["sync"][0], SYNC_PULSES=len(s["sync"]))
    return " ".join(f"--equ {name}={value}" for name, value in values.items())


def main(argv):
    command = argv[1] if len(argv) > 1 else ""
    if command == "equ" and len(argv) == 3 and argv[2] in SCHEMES:
        print(equ(argv[2]))
    elif command == "loader" and len(argv) == 3 and argv[2] in SCHEMES:
        print(loader_name(argv[2]))
    elif command == "tape" and len(argv) >= 5 and argv[2] in SCHEMES:
        options = dict(zip(argv[5::2], argv[6::2]))
        if (len(argv) % 2 == 0 or set(options) - {"--damage", "--direct"}
                or options.get("--damage", "pixel") not in ("pixel", "checksum", "missing", "rom")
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
