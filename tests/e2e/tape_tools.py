#!/usr/bin/env python3
"""Fixtures and checks of the archive outputs' end-to-end tests.

  tape_tools.py screen-tap OUT.tap           a Screen$ of our own (every ink and
                                             paper, bright, flash) after its header,
                                             then the same screen headerless
  tape_tools.py screen-rgb IN.tap N OUT.rgb  the picture of record N's screen as
                                             256 x 192 RGB bytes, computed here
  tape_tools.py long-tzx OUT.tzx             a header, a 70000-byte block (turbo
                                             block at ROM timings), a bad block
  tape_tools.py loader-screen-code OUT.tap   a 153-byte loader, our Screen$ and
                                             20 KB of code, each after its header
  tape_tools.py chained-tzx OUT.tzx          blocks with no pause between them: a
                                             header into its 902-byte block, that
                                             one into a turbo pilot of 1800 T, two
                                             turbo blocks of other timings
  tape_tools.py split-tap IN.tap PREFIX      one TAP file per record: PREFIX-N.tap
  tape_tools.py tzx-blocks IN.tzx PREFIX     one line per block, "<id> <pause ms>
                                             <data bytes> <text>", and each data
                                             block's bytes in PREFIX-N.bin
  tape_tools.py tail-ms IN.wav               milliseconds from the last edge of
                                             a 16-bit mono WAV to its end
  tape_tools.py json-vs-log FOLDER           Blocks.json agrees with Log.txt line
                                             by line; exit 1 and say where not
  tape_tools.py silenced IN.wav OUT.wav AT N  IN with its samples [AT, AT + N)
                                             made 0 (a dropout to nothing)
"""
import array
import json
import re
import sys
import wave


def checksum(data):
    value = 0
    for byte in data:
        value ^= byte
    return value


def block(flag, payload):
    data = bytes([flag]) + bytes(payload)
    return data + bytes([checksum(data)])


def header(kind, name, length, param1, param2=32768):
    payload = bytes([kind]) + name.ljust(10).encode()[:10]
    payload += length.to_bytes(2, "little") + param1.to_bytes(2, "little") + param2.to_bytes(2, "little")
    return block(0x00, payload)


def tap(blocks):
    return b"".join(len(b).to_bytes(2, "little") + b for b in blocks)


def records(data):
    out, at = [], 0
    while at + 2 <= len(data):
        length = data[at] | data[at + 1] << 8
        out.append(data[at + 2:at + 2 + length])
        at += 2 + length
    return out


def our_screen():
    bitmap = bytes((i * 131 + (i >> 5) * 7) & 0xFF for i in range(6144))
    attributes = bytes(((i & 0x7F) | (0x80 if i % 5 == 0 else 0)) for i in range(768))
    return bitmap + attributes


# The usual palette: black, blue, red, magenta, green, cyan, yellow, white.
def colour(index, bright, plain=0xD7):
    level = 0xFF if bright else plain
    return bytes([level if index & 2 else 0, level if index & 4 else 0, level if index & 1 else 0])


def screen_rgb(screen, plain=0xD7):
    """256 x 192 RGB bytes; `plain`: the level of the colours that are not bright."""
    picture = bytearray(256 * 192 * 3)
    # Bitmap bytes in file order: thirds, then pixel rows, then character rows, then columns.
    for offset in range(6144):
        third, rest = divmod(offset, 2048)
        pixel_row, rest = divmod(rest, 256)
        char_row, column = divmod(rest, 32)
        y = third * 64 + char_row * 8 + pixel_row
        attribute = screen[6144 + (y // 8) * 32 + column]
        bright = attribute & 0x40
        ink, paper = colour(attribute & 7, bright, plain), colour((attribute >> 3) & 7, bright, plain)
        for bit in range(8):
            x = column * 8 + bit
            on = screen[offset] & (0x80 >> bit)
            at = (y * 256 + x) * 3
            picture[at:at + 3] = ink if on else paper
    return bytes(picture)


def tzx_turbo(data, pause):
    body = bytes([0x11])
    for value in (2168, 667, 735, 855, 1710, 3223 if data[0] >= 0x80 else 8063):
        body += value.to_bytes(2, "little")
    return body + bytes([8]) + pause.to_bytes(2, "little") + len(data).to_bytes(3, "little") + data


def tzx_standard(data, pause):
    return bytes([0x10]) + pause.to_bytes(2, "little") + len(data).to_bytes(2, "little") + data


def tzx_timed(data, timing, pause):
    """A turbo block (ID 0x11): `timing` is pilot, sync1, sync2, zero, one, pilot pulses."""
    body = bytes([0x11]) + b"".join(value.to_bytes(2, "little") for value in timing)
    return body + bytes([8]) + pause.to_bytes(2, "little") + len(data).to_bytes(3, "little") + data


def chained_tzx():
    code = bytes((i * 29 + (i >> 6)) & 0xFF for i in range(900))
    first = bytes((i * 53 + 7) & 0xFF for i in range(300))
    second = bytes((i * 17 + 3) & 0xFF for i in range(349))
    parts = [tzx_standard(header(3, "chained", len(code), 32768), 0),
             tzx_standard(block(0xFF, code), 0),
             tzx_timed(block(0xFF, first), (1800, 500, 600, 428, 855, 2000), 0),
             tzx_timed(block(0xFF, second), (1300, 400, 450, 600, 1200, 1500), 1000)]
    return b"ZXTape!\x1a\x01\x14" + b"".join(parts)


def long_tzx():
    long_data = bytes((i * 37 + i // 251) & 0xFF for i in range(70000))
    bad = bytearray(block(0xFF, bytes(range(200))))
    bad[50] ^= 0x10
    parts = [tzx_standard(header(3, "long", len(long_data) & 0xFFFF, 32768), 1000),
             tzx_turbo(block(0xFF, long_data), 2000),
             tzx_standard(bytes(bad), 1000)]
    return b"ZXTape!\x1a\x01\x14" + b"".join(parts)


def tzx_blocks(data, prefix):
    if data[:8] != b"ZXTape!\x1a":
        raise ValueError("not a TZX file")
    at, lines, number = 10, [], 0
    word = lambda offset: data[offset] | data[offset + 1] << 8
    while at < len(data):
        kind, at = data[at], at + 1
        pause, text, payload = 0, "", None
        if kind == 0x10:
            pause, length = word(at), word(at + 2)
            payload, at = data[at + 4:at + 4 + length], at + 4 + length
        elif kind == 0x11:
            pause = word(at + 13)
            length = data[at + 15] | data[at + 16] << 8 | data[at + 17] << 16
            payload, at = data[at + 18:at + 18 + length], at + 18 + length
        elif kind == 0x30:
            text, at = data[at + 1:at + 1 + data[at]].decode("latin-1"), at + 1 + data[at]
        elif kind == 0x32:
            length, count, texts = word(at), data[at + 2], []
            offset = at + 3
            for _ in range(count):
                texts.append(data[offset + 2:offset + 2 + data[offset + 1]].decode("latin-1"))
                offset += 2 + data[offset + 1]
            text, at = " | ".join(texts), at + 2 + length
        else:
            raise ValueError(f"block id 0x{kind:02x} not expected")
        lines.append(f"{kind:02x} {pause} {len(payload) if payload is not None else '-'} {text}".rstrip())
        if payload is not None:
            with open(f"{prefix}-{number}.bin", "wb") as f:
                f.write(payload)
        number += 1
    return lines


def tail_ms(path):
    with wave.open(path) as w:
        samples = array.array("h", w.readframes(w.getnframes()))
    last = max(i for i in range(1, len(samples)) if (samples[i] >= 0) != (samples[i - 1] >= 0))
    return (len(samples) - last) / 48.0


KIND_LABELS = {"program": "Program: ", "number array": "Data Array: ", "character array": "Char Array: ",
               "code": "Code: ", "screen": "Screen$: "}
LINE = re.compile(r"^(\d+):(\d\d)-(\d+):(\d\d) (.*?)Len: (\d+), Speed: (\d+)-(\d+)%, Checksum: (OK|Error)(.*)$")


def json_vs_log(folder):
    with open(folder + "/Blocks.json", encoding="utf-8") as f:
        document = json.load(f)
    with open(folder + "/Log.txt", encoding="latin-1") as f:
        lines = [m for m in (LINE.match(l.rstrip("\r\n")) for l in f) if m]
    blocks = document["blocks"]
    problems = []
    if len(blocks) != len(lines):
        problems.append(f"{len(blocks)} blocks in Blocks.json, {len(lines)} block lines in Log.txt")
    for i, (entry, line) in enumerate(zip(blocks, lines)):
        start = int(line[1]) * 60 + int(line[2])
        end = int(line[3]) * 60 + int(line[4])
        if int(entry["start"]["seconds"]) != start or int(entry["end"]["seconds"]) != end:
            problems.append(f"block {i}: times {entry['start']['seconds']}-{entry['end']['seconds']}, log {start}-{end}")
        if entry["start"]["samples"] != round(entry["start"]["seconds"] * 48000):
            problems.append(f"block {i}: samples and seconds disagree")
        middle = line[5]
        if entry["kind"] == "data":
            if not middle.startswith("<data>"):
                problems.append(f"block {i}: data in Blocks.json, '{middle}' in the log")
        else:
            expected = KIND_LABELS[entry["kind"]] + entry["name"]
            if not middle.startswith(expected):
                problems.append(f"block {i}: '{expected}' in Blocks.json, '{middle}' in the log")
            address = "-----" if entry["start_address"] is None else f"{entry['start_address']:05d}"
            if f"Start: {address}," not in middle:
                problems.append(f"block {i}: start address {address}, log '{middle}'")
        if int(line[6]) != entry["length"]:
            problems.append(f"block {i}: length {entry['length']}, log {line[6]}")
        if (int(line[7]), int(line[8])) != (entry["speed_percent"]["from"], entry["speed_percent"]["to"]):
            problems.append(f"block {i}: speed differs")
        if (line[9] == "OK") != (entry["checksum"] == "ok"):
            problems.append(f"block {i}: checksum {entry['checksum']}, log {line[9]}")
        doubts = dict(re.findall(r", (\w+): (\d+)", line[10]))
        names = {"OverLen": "overlen", "Rest0": "rest0", "Float0": "float0", "Mid0": "mid0", "Mid1": "mid1"}
        for log_name, field in names.items():
            if int(doubts.get(log_name, 0)) != entry["doubts"][field]:
                problems.append(f"block {i}: {field} {entry['doubts'][field]}, log {doubts.get(log_name, 0)}")
        if entry["file"] is not None:
            with open(folder + "/" + entry["file"], "rb") as f:
                data = f.read()
            kept = records(data)[entry["record"]] if entry["file"].endswith(".tap") else data
            if len(kept) != entry["bytes"]:
                problems.append(f"block {i}: {entry['bytes']} bytes, record {entry['record']} of {entry['file']} has {len(kept)}")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


def silenced(source, target, at, length):
    with wave.open(source) as w:
        params, samples = w.getparams(), array.array("h", w.readframes(w.getnframes()))
    samples[at:at + length] = array.array("h", bytes(2 * length))
    with wave.open(target, "wb") as out:
        out.setparams(params)
        out.writeframes(samples.tobytes())


def main(args):
    command = args[0]
    if command == "screen-tap":
        screen = our_screen()
        data = block(0xFF, screen)
        with open(args[1], "wb") as f:
            f.write(tap([header(3, "colours", 6912, 16384), data, data]))
    elif command == "screen-rgb":
        with open(args[1], "rb") as f:
            record = records(f.read())[int(args[2])]
        with open(args[3], "wb") as f:
            f.write(screen_rgb(record[1:6913]))
    elif command == "long-tzx":
        with open(args[1], "wb") as f:
            f.write(long_tzx())
    elif command == "chained-tzx":
        with open(args[1], "wb") as f:
            f.write(chained_tzx())
    elif command == "loader-screen-code":
        loader = bytes((i * 13 + 5) & 0x7F for i in range(153))
        code = bytes((i * 37 + (i >> 8) * 11) & 0xFF for i in range(20480))
        with open(args[1], "wb") as f:
            f.write(tap([header(0, "loader", len(loader), 10), block(0xFF, loader),
                         header(3, "screen", 6912, 16384), block(0xFF, our_screen()),
                         header(3, "code", len(code), 32768), block(0xFF, code)]))
    elif command == "split-tap":
        with open(args[1], "rb") as f:
            for i, record in enumerate(records(f.read())):
                with open(f"{args[2]}-{i}.tap", "wb") as out:
                    out.write(tap([record]))
    elif command == "tzx-blocks":
        with open(args[1], "rb") as f:
            print("\n".join(tzx_blocks(f.read(), args[2])))
    elif command == "tail-ms":
        print(f"{tail_ms(args[1]):.3f}")
    elif command == "silenced":
        silenced(args[1], args[2], int(args[3]), int(args[4]))
    elif command == "json-vs-log":
        return json_vs_log(args[1])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
