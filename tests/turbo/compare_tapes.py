#!/usr/bin/env python3
"""Compares the data blocks of a tape's TZX with those of the TZX recovered
from its recording, and prints one row of counts:

  compare_tapes.py ORIGINAL.tzx RECOVERED.tzx [--details]

blocks    data blocks the original plays (IDs 0x10, 0x11, 0x14, 0x19; loops
          and jumps followed), a pure tone and pulses just before pure data
          taken as its pilot and sync
exact     recovered with the same bytes and timings
timings   the same bytes at other timings (a pulse more than 5 % off, or a
          pilot of more than 5 % other pulses, or another shape)
lost      no recovered block with the same bytes, in order
flagged   recovered blocks of bytes the original does not hold, whose XOR
          checksum fails
false     such blocks whose checksum holds: a loader takes them for good
signal    the original's blocks of signal without bytes (tones, pulses, raw)

A block of two symbols whose zero is the longer is compared as what plays
the same pulses: its bytes complemented, its symbols swapped.
"""
import sys

TOLERANCE = 0.05
ROM_PILOT, ROM_SYNC, ROM_BITS = 2168, (667, 735), (855, 1710)


class Block:
    def __init__(self, data, lead, symbols, bits=1, last_bits=8):
        # The bits the tape plays: those of the last byte that it uses.
        self.data = bytes(data[:-1]) + bytes([data[-1] & 0xFF << (8 - last_bits) & 0xFF]) if data else b""
        self.last_bits = last_bits
        self.lead = lead          # (pulses, repeats) before the data
        self.symbols = symbols    # the pulses of each data symbol
        self.bits = bits          # bits per symbol


def word(data, at):
    return data[at] | data[at + 1] << 8


def three(data, at):
    return data[at] | data[at + 1] << 8 | data[at + 2] << 16


def dword(data, at):
    return word(data, at) | word(data, at + 2) << 16


def generalized(body):
    """ID 0x19: (lead, symbols, bits, data)."""
    totp, npp, asp = dword(body, 2), body[6], body[7] or 256
    totd, npd, asd = dword(body, 8), body[12], body[13] or 256
    at = 14

    def table(count, width):
        nonlocal at
        symbols = []
        for _ in range(count):
            pulses = [word(body, at + 1 + 2 * i) for i in range(width)]
            symbols.append(tuple(pulses[:pulses.index(0)] if 0 in pulses else pulses))
            at += 1 + 2 * width
        return symbols

    lead = []
    if totp:
        pilot_symbols = table(asp, npp)
        for _ in range(totp):
            lead.append((pilot_symbols[body[at]], word(body, at + 1)))
            at += 3
    symbols, bits = [], 0
    if totd:
        symbols = table(asd, npd)
        bits = max(1, (asd - 1).bit_length())
    data = body[at:at + (totd * bits + 7) // 8]
    return lead, symbols, bits, data, (totd * bits - 1) % 8 + 1


def played_blocks(tzx):
    """The tape's blocks in the order a player plays them: (id, fields)."""
    if tzx[:8] != b"ZXTape!\x1a":
        raise ValueError("not a TZX file")
    blocks, at = [], 10
    while at < len(tzx):
        kind, at = tzx[at], at + 1
        fixed = {0x20: 2, 0x21: None, 0x22: 0, 0x23: 2, 0x24: 2, 0x25: 0, 0x27: 0, 0x2A: 4, 0x2B: 5,
                 0x30: None, 0x31: None, 0x33: None}
        if kind == 0x10:
            length = word(tzx, at + 2)
            blocks.append((kind, Block(tzx[at + 4:at + 4 + length], [((ROM_PILOT,), 0), (ROM_SYNC, 1)],
                                       [ROM_BITS[:1] * 2, ROM_BITS[1:] * 2])))
            at += 4 + length
        elif kind == 0x11:
            v = [word(tzx, at + 2 * i) for i in range(6)]
            length = three(tzx, at + 15)
            blocks.append((kind, Block(tzx[at + 18:at + 18 + length], [((v[0],), v[5]), ((v[1], v[2]), 1)],
                                       [(v[3], v[3]), (v[4], v[4])], last_bits=tzx[at + 12])))
            at += 18 + length
        elif kind == 0x12:
            blocks.append((kind, ((word(tzx, at),), word(tzx, at + 2))))
            at += 4
        elif kind == 0x13:
            count = tzx[at]
            blocks.append((kind, (tuple(word(tzx, at + 1 + 2 * i) for i in range(count)), 1)))
            at += 1 + 2 * count
        elif kind == 0x14:
            length = three(tzx, at + 7)
            zero, one = word(tzx, at), word(tzx, at + 2)
            blocks.append((kind, Block(tzx[at + 10:at + 10 + length], [], [(zero, zero), (one, one)],
                                       last_bits=tzx[at + 4])))
            at += 10 + length
        elif kind == 0x15:
            blocks.append((kind, None))
            at += 8 + three(tzx, at + 5)
        elif kind == 0x32:
            # By its entries, as libspectrum reads it: some files' length is one short.
            end = at + 3
            for _ in range(tzx[at + 2]):
                end += 2 + tzx[end + 1]
            at = end
        elif kind in (0x18, 0x19, 0x35, 0x5A):
            length = {0x18: dword, 0x19: dword, 0x35: lambda d, a: dword(d, a + 16),
                      0x5A: lambda d, a: 9}[kind](tzx, at)
            start = at + (4 if kind in (0x18, 0x19) else 20 if kind == 0x35 else 0)
            if kind == 0x19:
                lead, symbols, bits, data, last_bits = generalized(tzx[at + 4:at + 4 + length])
                blocks.append((kind, Block(data, lead, symbols, bits, last_bits) if symbols else ("tone", lead)))
            elif kind == 0x18:
                blocks.append((kind, None))
            at = start + length
        elif kind in fixed:
            size = fixed[kind]
            if size is None:
                size = {0x21: 1 + tzx[at], 0x30: 1 + tzx[at], 0x31: 2 + tzx[at + 1], 0x33: 1 + 3 * tzx[at]}[kind]
            if kind in (0x23, 0x24):
                blocks.append((kind, word(tzx, at)))
            else:
                blocks.append((kind, None))
            at += size
        else:
            raise ValueError(f"block ID 0x{kind:02x} at offset {at - 1} not known here")
    return play(blocks)


def play(blocks):
    """Follows loops and jumps; a tone and pulses just before pure data or a
    0x19 without pilot become its lead. Returns (data blocks, signal blocks)."""
    order, number, loop, steps = [], 0, None, 0
    while number < len(blocks) and steps < 100000:
        kind, fields = blocks[number]
        steps += 1
        if kind == 0x23:
            jump = fields - 0x10000 if fields >= 0x8000 else fields
            number += jump or 1
            continue
        if kind == 0x24:
            loop = [number + 1, fields]
        elif kind == 0x25 and loop:
            loop[1] -= 1
            if loop[1] > 0:
                number = loop[0]
                continue
            loop = None
        else:
            order.append((kind, fields))
        number += 1
    data, signal, lead, lead_blocks = [], 0, [], 0
    for kind, fields in order:
        if kind in (0x12, 0x13) or kind == 0x19 and not isinstance(fields, Block):
            lead += [fields] if kind != 0x19 else fields[1]
            lead_blocks += 1
            continue
        if isinstance(fields, Block):
            if lead and not fields.lead:
                fields.lead, lead_blocks = lead, 0
            data.append(fields)
        elif kind in (0x15, 0x18):
            signal += 1
        signal += lead_blocks
        lead, lead_blocks = [], 0
    return data, signal + lead_blocks


def merged(lead):
    """The lead as pulses and repeats, runs of one pulse joined."""
    out = []
    for pulses, repeats in lead:
        if len(pulses) == 1 and out and len(out[-1][0]) == 1 and out[-1][0] == pulses:
            out[-1] = (pulses, out[-1][1] + repeats)
        elif repeats:
            out.append((pulses, repeats))
    return out


def near(a, b):
    return abs(a - b) <= TOLERANCE * max(a, b, 1)


def same_timings(a, b):
    la, lb = merged(a.lead), merged(b.lead)
    if a.bits != b.bits or len(a.symbols) != len(b.symbols) or len(la) != len(lb):
        return False
    for (pa, ra), (pb, rb) in zip(la, lb):
        if len(pa) != len(pb) or not all(map(near, pa, pb)) or not near(ra, rb):
            return False
    return all(len(sa) == len(sb) and all(map(near, sa, sb)) for sa, sb in zip(a.symbols, b.symbols))


def rom_block(block):
    """A 0x10 block's pilot count is its flag's."""
    if block.lead and block.lead[0][1] == 0 and block.lead[0][0] == (ROM_PILOT,):
        block.lead[0] = ((ROM_PILOT,), 3223 if block.data[:1] >= b"\x80" else 8063)
    return block


def shorter_zero(block):
    """The block that plays the same pulses with the shorter symbol as zero."""
    if block.bits == 1 and len(block.symbols) == 2 and sum(block.symbols[0]) > sum(block.symbols[1]):
        block.symbols = [block.symbols[1], block.symbols[0]]
        last = 0xFF << (8 - block.last_bits) & 0xFF
        block.data = bytes(~b & 0xFF for b in block.data[:-1]) + bytes([~block.data[-1] & last])
    return block


def xor(data):
    value = 0
    for byte in data:
        value ^= byte
    return value


def compare(original, recovered, details=False):
    ours, signal = played_blocks(original)
    theirs, _ = played_blocks(recovered)
    ours, theirs = [shorter_zero(rom_block(b)) for b in ours], [shorter_zero(rom_block(b)) for b in theirs]
    counts = dict(blocks=len(ours), exact=0, timings=0, lost=0, flagged=0, false=0, signal=signal)
    used = [False] * len(theirs)
    at = 0
    for number, block in enumerate(ours):
        match = next((i for i in range(at, len(theirs)) if not used[i] and theirs[i].data == block.data
                      and theirs[i].last_bits == block.last_bits), None)
        if match is None:
            counts["lost"] += 1
            details and print(f"  lost: block {number}, {len(block.data)} bytes")
            continue
        used[match], at = True, match + 1
        if same_timings(block, theirs[match]):
            counts["exact"] += 1
        else:
            counts["timings"] += 1
            details and print(f"  timings: block {number}: {merged(block.lead)} {block.symbols}"
                              f" recovered as {merged(theirs[match].lead)} {theirs[match].symbols}")
    for i, block in enumerate(theirs):
        if not used[i]:
            kind = "false" if block.data and xor(block.data) == 0 else "flagged"
            counts[kind] += 1
            details and print(f"  {kind}: recovered block {i}, {len(block.data)} bytes")
    return counts


def main(argv):
    if len(argv) not in (3, 4) or argv[3:] not in ([], ["--details"]):
        sys.exit(__doc__)
    with open(argv[1], "rb") as f:
        original = f.read()
    with open(argv[2], "rb") as f:
        recovered = f.read()
    counts = compare(original, recovered, details=len(argv) == 4)
    print(" ".join(str(counts[k]) for k in ("blocks", "exact", "timings", "lost", "flagged", "false", "signal")))


if __name__ == "__main__":
    main(sys.argv)
