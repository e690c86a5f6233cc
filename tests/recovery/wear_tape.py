#!/usr/bin/env python3
"""The tape of wear.sh: 22 records drawn from a seed.

  wear_tape.py SEED OUT.tap

Ten files of a header and its data block (a program first, then in a drawn
order two more programs, four code blocks of 200 to 7168 bytes, a Screen$, a
number array and a character array), and two headerless blocks of 1205 and 500
bytes (flag and checksum included) put after drawn files. The same seed gives
the same bytes on every machine.
"""
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from tape_tools import block, header, tap  # noqa: E402

PROGRAM, NUMARRAY, CHARARRAY, CODE = 0, 1, 2, 3
NO_AUTOSTART = 32768

NAMES = ["loader", "Intro", "level", "MUSIC", "scr", "gfx", "map", "Tables", "sprites",
         "Part 2", "hiscores", "font", "words", "DATA", "boot", "main", "Editor", "setup"]

# Keywords as tokens: PRINT, LET, GO TO, IF, FOR, NEXT, POKE, RANDOMIZE, LOAD,
# CLEAR, BORDER, PAPER, INK, CLS, BEEP, REM, GO SUB, RETURN.
KEYWORDS = [0xF5, 0xF1, 0xEC, 0xFA, 0xEB, 0xF3, 0xF4, 0xF9, 0xEF, 0xFD, 0xE7, 0xDA, 0xD9,
            0xFB, 0xD7, 0xEA, 0xED, 0xFE]
TEXT = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ,;:\"+-*/=<>()$"


def number(value):
    """A small whole number as the program text holds it: its digits, then its
    hidden five-byte form."""
    return str(value).encode() + bytes([0x0E, 0, 0, value & 0xFF, value >> 8, 0])


def program_bytes(rng, size):
    """Lines of keywords, text and numbers until about size bytes, then a few
    variables; returns the bytes and the length of the program part."""
    lines = bytearray()
    line_number = 10
    while len(lines) < size:
        body = bytearray()
        for _ in range(rng.randint(1, 4)):
            if body:
                body += b":"
            body.append(rng.choice(KEYWORDS))
            for _ in range(rng.randint(0, 3)):
                if rng.random() < 0.4:
                    body += number(rng.randint(0, 65535))
                else:
                    body += bytes(rng.choice(TEXT) for _ in range(rng.randint(1, 12)))
        body += b"\r"
        lines += line_number.to_bytes(2, "big") + len(body).to_bytes(2, "little") + body
        line_number += rng.choice([1, 5, 10])
    program_length = len(lines)
    # Numeric variables: letter with bits 011, then five bytes.
    for letter in rng.sample(range(26), rng.randint(1, 5)):
        lines += bytes([0x61 + letter]) + bytes([0, 0, rng.randrange(256), rng.randrange(256), 0])
    return bytes(lines), program_length


def code_bytes(rng, size):
    """Machine-code-like bytes: stretches of opcodes, zeros and tables."""
    data = bytearray()
    while len(data) < size:
        kind = rng.random()
        run = rng.randint(8, 200)
        if kind < 0.55:
            data += bytes(rng.randrange(256) for _ in range(run))
        elif kind < 0.75:
            data += bytes(run)
        elif kind < 0.9:
            start = rng.randrange(256)
            data += bytes((start + i * rng.choice([1, 2, 4])) & 0xFF for i in range(run))
        else:
            data += bytes([rng.choice([0xC9, 0x00, 0xFF, 0x3E, 0x21, 0xCD])]) * run
    return bytes(data[:size])


def screen_bytes(rng):
    """6144 bytes of picture (blank rows, glyph-like cells, dithering) and 768 of
    attributes."""
    bitmap = bytearray(6144)
    for row in range(24):
        style = rng.random()
        for column in range(32):
            glyph = [rng.randrange(256) for _ in range(8)]
            for line in range(8):
                # Screen memory: the third, then the pixel line, then the character row.
                at = (row // 8) * 2048 + line * 256 + (row % 8) * 32 + column
                if style < 0.3:
                    value = 0
                elif style < 0.7:
                    value = glyph[line] & 0x7E if line not in (0, 7) else 0
                else:
                    value = 0xAA if line % 2 else 0x55
                bitmap[at] = value
    attributes = bytes((rng.randrange(8) << 3) | rng.randrange(8) | (0x40 if rng.random() < 0.3 else 0)
                       for _ in range(768))
    return bytes(bitmap) + attributes


def array_bytes(rng, numeric):
    """An array as SAVE DATA writes it: dimension count, sizes, then the elements."""
    sizes = [rng.randint(2, 12) for _ in range(rng.randint(1, 2))]
    count = 1
    for size in sizes:
        count *= size
    data = bytes([len(sizes)]) + b"".join(size.to_bytes(2, "little") for size in sizes)
    if numeric:
        return data + bytes(rng.randrange(256) for _ in range(5 * count))
    return data + bytes(rng.choice(TEXT) for _ in range(count))


def name(rng, used):
    choice = rng.choice([n for n in NAMES if n not in used])
    used.add(choice)
    return choice


def files(rng):
    """The ten files as (header, data block) pairs, the first a program."""
    used = set()
    made = []

    def program(size):
        data, program_length = program_bytes(rng, size)
        autostart = rng.choice([10, rng.choice([1, 100, 9000]), NO_AUTOSTART])
        made.append((header(PROGRAM, name(rng, used), len(data), autostart, program_length), data))

    def code(data, start):
        made.append((header(CODE, name(rng, used), len(data), start), data))

    def array(kind):
        data = array_bytes(rng, kind == NUMARRAY)
        variable = (0x80 if kind == NUMARRAY else 0xC0) | (rng.randrange(26) + 1)
        made.append((header(kind, name(rng, used), len(data), variable << 8), data))

    program(rng.randint(150, 400))
    rest_start = len(made)
    for _ in range(2):
        program(rng.randint(300, 1500))
    for _ in range(4):
        code(code_bytes(rng, rng.randint(200, 7168)), rng.randint(24576, 60000))
    code(screen_bytes(rng), 16384)
    array(NUMARRAY)
    array(CHARARRAY)
    rest = made[rest_start:]
    rng.shuffle(rest)
    return made[:rest_start] + rest


def tape(seed):
    rng = random.Random(seed)
    pairs = [[header_block, block(0xFF, data)] for header_block, data in files(rng)]
    # Headerless blocks: flag, payload and checksum make 1205 and 500 bytes.
    for size in (1205, 500):
        after = rng.randrange(len(pairs))
        pairs[after].append(block(0xFF, code_bytes(rng, size - 2)))
    return tap([record for pair in pairs for record in pair])


def main(args):
    if len(args) != 2:
        sys.exit(__doc__.strip())
    with open(args[1], "wb") as out:
        out.write(tape(int(args[0])))


if __name__ == "__main__":
    main(sys.argv[1:])
