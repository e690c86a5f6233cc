#!/usr/bin/env python3
"""The tapes of bench.sh, drawn from a seed.

  drawn_tape.py short SEED OUT.tap
  drawn_tape.py loader SEED OUT.tap
  drawn_tape.py turbo SEED OUT.tzx OUT.tap

short: a program's header and data, one or two files of a Screen$, a code
block of 200 to 7168 bytes or an array, and half the time a headerless block
of 200 to 1500 bytes: 4 to 7 records.
loader: a BASIC loader, a Screen$ and 18 to 20 KB of code, each a header and
its data: 6 records.
turbo: a BASIC loader and a loader's code at the ROM's timings, then a Screen$
and a code block of 1000 to 8000 bytes in a scheme of tests/turbo/make_tape.py
drawn from the seed (standard blocks but for those two); the TAP holds the six
records as the decoder should write them. The scheme's name goes to standard
output.
The same seed gives the same bytes on every machine.
"""
import os
import random
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "e2e"))
sys.path.insert(0, os.path.join(here, "..", "turbo"))
from tape_tools import block, header, tap, tzx_standard  # noqa: E402
from wear_tape import CODE, NAMES, NO_AUTOSTART, NUMARRAY, CHARARRAY, PROGRAM  # noqa: E402
from wear_tape import array_bytes, code_bytes, program_bytes, screen_bytes  # noqa: E402
import make_tape  # noqa: E402

# Schemes whose blocks stand alone: chain's run into each other, which the tape here does not.
TURBO_SCHEMES = sorted(scheme for scheme, timing in make_tape.SCHEMES.items() if not timing.get("chained"))


def program_file(rng, name, low, high):
    data, program_length = program_bytes(rng, rng.randint(low, high))
    autostart = rng.choice([10, 1, NO_AUTOSTART])
    return [header(PROGRAM, name, len(data), autostart, program_length), block(0xFF, data)]


def code_file(rng, name, data, start):
    return [header(CODE, name, len(data), start), block(0xFF, data)]


def array_file(rng, name, kind):
    data = array_bytes(rng, kind == NUMARRAY)
    variable = (0x80 if kind == NUMARRAY else 0xC0) | (rng.randrange(26) + 1)
    return [header(kind, name, len(data), variable << 8), block(0xFF, data)]


def short_tape(rng):
    names = rng.sample(NAMES, 3)
    records = program_file(rng, names[0], 100, 600)
    for name in names[1:1 + rng.randint(1, 2)]:
        kind = rng.choice(["screen", "code", "numbers", "characters"])
        if kind == "screen":
            records += code_file(rng, name, screen_bytes(rng), 16384)
        elif kind == "code":
            records += code_file(rng, name, code_bytes(rng, rng.randint(200, 7168)), rng.randint(24576, 60000))
        else:
            records += array_file(rng, name, NUMARRAY if kind == "numbers" else CHARARRAY)
    if rng.random() < 0.5:
        records.append(block(0xFF, code_bytes(rng, rng.randint(198, 1498))))
    return records


def loader_tape(rng):
    names = rng.sample(NAMES, 3)
    return (program_file(rng, names[0], 100, 400)
            + code_file(rng, names[1], screen_bytes(rng), 16384)
            + code_file(rng, names[2], code_bytes(rng, rng.randint(18432, 20480)), rng.randint(24576, 40000)))


def turbo_tape(rng):
    """The TZX and its records, and the scheme's name."""
    scheme = rng.choice(TURBO_SCHEMES)
    names = rng.sample(NAMES, 2)
    loader = code_bytes(rng, rng.randint(200, 1500))
    rom = program_file(rng, names[0], 60, 200) + code_file(rng, names[1], loader, make_tape.LOAD_ADDRESS)
    fast = [block(0xFF, screen_bytes(rng)), block(0xFF, code_bytes(rng, rng.randint(1000, 8000)))]
    writer = make_tape.WRITERS[make_tape.SCHEMES[scheme]["format"]]
    tzx = b"ZXTape!\x1a\x01\x14"
    tzx += b"".join(tzx_standard(record, rng.randint(500, 1000)) for record in rom)
    tzx += b"".join(writer(record, scheme, rng.randint(500, 1500)) for record in fast)
    return tzx, rom + fast, scheme


def main(args):
    if len(args) < 3 or (args[0], len(args)) not in (("short", 3), ("loader", 3), ("turbo", 4)):
        sys.exit(__doc__.strip())
    rng = random.Random(f"{args[0]} {int(args[1])}")
    if args[0] == "turbo":
        tzx, records, scheme = turbo_tape(rng)
        with open(args[2], "wb") as out:
            out.write(tzx)
        print(scheme)
    else:
        records = short_tape(rng) if args[0] == "short" else loader_tape(rng)
    with open(args[-1], "wb") as out:
        out.write(tap(records))


if __name__ == "__main__":
    main(sys.argv[1:])
