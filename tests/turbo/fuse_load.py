#!/usr/bin/env python3
"""Loads a tape in Fuse and checks the screen it loads, pixel for pixel.

  fuse_load.py TAPE SCREEN.scr WORK [--timeout SECONDS]   (TAPE: a TZX or CSW file)

Runs on the X display in DISPLAY (fuse_load.sh gives it one of its own): a 48K
Spectrum with the free ROM, ROM traps off so that every block is read from its
pulses; LOAD "" is typed here (Fuse's own typist does not reach this ROM), and
Fuse plays the tape when a loader reads it, as fast as it can. The tape's
loader shows its verdict on the border (green: flag and checksum right;
magenta: wrong, or the block broke off; black: no block came). Then the
256 x 192 picture is compared with SCREEN.scr drawn in Fuse's colours. The
screenshots are kept in WORK. Exit status 0 only for a green border and no
differing pixel.
"""
import argparse
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True          # nothing written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_tape  # noqa: E402

ROM = "/usr/share/spectrum-roms/opense.rom"
WIDTH, HEIGHT = 320, 240            # the window at the normal graphics filter
LEFT, TOP = 32, 24                  # where the 256 x 192 picture starts in it
OK_BORDER = make_tape.rgb(4, False)
BAD_BORDER = make_tape.rgb(3, False)
NONE_BORDER = make_tape.rgb(0, False)
VERDICTS = {OK_BORDER: "the loader found the checksum right",
            BAD_BORDER: "the loader found a wrong flag or checksum, or the block broke off",
            NONE_BORDER: "the loader found no block"}


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def start_fuse(tape, work):
    home = os.path.join(work, "home")       # no settings of the user's, none kept
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ, HOME=home, SDL_AUDIODRIVER="dummy")
    command = ["fuse-sdl", "--machine", "48", "--rom-48", ROM, "--tape", tape,
               "--no-auto-load", "--no-traps", "--fastload", "--detect-loader",
               "--no-accelerate-loader", "--no-sound", "--no-statusbar",
               "--graphics-filter", "normal", "--no-autosave-settings", "--no-confirm-actions"]
    with open(os.path.join(work, "fuse.log"), "w") as log:
        return subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)


def find_window(fuse, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if fuse.poll() is not None:
            return None
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Fuse"],
                               capture_output=True, text=True).stdout.split()
        if found:
            return found[0]
        time.sleep(0.1)
    return None


def grab(window, path):
    """The window's pixels as RGB bytes, WIDTH x HEIGHT (a PPM kept at path)."""
    subprocess.run(["import", "-window", window, "-depth", "8", "ppm:" + path], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(path, "rb") as f:
        data = f.read()
    # P6 header: magic, width, height, maximum, each followed by one blank.
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    if fields[0] != b"P6" or (int(fields[1]), int(fields[2])) != (WIDTH, HEIGHT) or fields[3] != b"255":
        fail(f"{path}: not a {WIDTH} x {HEIGHT} window picture ({b' '.join(fields).decode()})")
    return data[at + 1:at + 1 + WIDTH * HEIGHT * 3]


def picture(shot):
    rows = []
    for y in range(TOP, TOP + 192):
        at = (y * WIDTH + LEFT) * 3
        rows.append(shot[at:at + 256 * 3])
    return b"".join(rows)


def border(shot):
    """The border's one colour, or None while it has several."""
    colours = set()
    for y in range(HEIGHT):
        for x in range(0, WIDTH, 8):
            if TOP <= y < TOP + 192 and LEFT <= x < LEFT + 256:
                continue
            at = (y * WIDTH + x) * 3
            colours.add(shot[at:at + 3])
            if len(colours) > 1:
                return None
    return colours.pop()


# Fuse draws through a 16-bit surface: 0xFF comes out as 0xF8 or 0xFC. The
# nearest other colour of the palette is 0x3F or more away in some channel.
SLACK = 7


def differing(shot, expected):
    seen = picture(shot)
    return sum(1 for i in range(0, len(seen), 3)
               if any(abs(seen[i + c] - expected[i + c]) > SLACK for c in range(3)))


def near(colour, wanted):
    return colour is not None and all(abs(a - b) <= SLACK for a, b in zip(colour, wanted))


def verdict_of(colour):
    return next((v for v in VERDICTS if near(colour, v)), None)


def wait_ready(window, work, seconds):
    """Until the ROM shows its start screen: the picture unchanged between two
    looks and not of one colour."""
    deadline, last = time.monotonic() + seconds, None
    while time.monotonic() < deadline:
        now = picture(grab(window, os.path.join(work, "start.ppm")))
        if now == last and len(set(now[i:i + 3] for i in range(0, len(now), 3))) > 1:
            return True
        last = now
        time.sleep(0.3)
    return False


def type_load(window):
    subprocess.run(["xdotool", "windowfocus", "--sync", window], stderr=subprocess.DEVNULL)
    # The ROM takes keywords letter by letter; Ctrl is Symbol Shift, P with it
    # a quote. Each key is held for a few frames, or the ROM's scan may miss it.
    for keys in (["l"], ["o"], ["a"], ["d"], ["ctrl", "p"], ["ctrl", "p"], ["Return"]):
        for key in keys:
            subprocess.run(["xdotool", "keydown", key], check=True)
            time.sleep(0.03)
        time.sleep(0.1)
        for key in reversed(keys):
            subprocess.run(["xdotool", "keyup", key], check=True)
            time.sleep(0.03)
        time.sleep(0.1)


def main():
    parser = argparse.ArgumentParser(description="Loads a tape in Fuse and checks the loaded screen.")
    parser.add_argument("tape")
    parser.add_argument("screen")
    parser.add_argument("work")
    parser.add_argument("--timeout", type=float, default=60, help="seconds for the whole load")
    args = parser.parse_args()
    for tool in ("fuse-sdl", "xdotool", "import"):
        if subprocess.run(["sh", "-c", f"command -v {tool}"], stdout=subprocess.DEVNULL).returncode:
            fail(f"{tool} is not installed (run scripts/setup)")
    if not os.path.exists(ROM):
        fail(f"{ROM} is missing (run scripts/setup)")
    if "DISPLAY" not in os.environ:
        fail("no X display: run it through fuse_load.sh")
    if not os.path.isfile(args.tape):
        fail(f"{args.tape}: no such file")
    with open(args.screen, "rb") as f:
        screen = f.read()
    if len(screen) != 6912:
        fail(f"{args.screen} has {len(screen)} bytes, not the 6912 of a screen")
    expected = make_tape.screen_rgb(screen)
    os.makedirs(args.work, exist_ok=True)
    tape = os.path.abspath(args.tape)

    # Fuse now and then gives up while it sets up its display: two more
    # tries, a moment apart.
    for _ in range(3):
        fuse = start_fuse(tape, args.work)
        window = find_window(fuse, 30)
        if window:
            break
        if fuse.poll() is None:
            fuse.kill()
        fuse.wait()
        time.sleep(1)
    else:
        with open(os.path.join(args.work, "fuse.log")) as f:
            sys.stderr.write(f.read())
        fail("Fuse showed no window")

    shot_path = os.path.join(args.work, "screen.ppm")
    started = time.monotonic()
    try:
        if not wait_ready(window, args.work, 30):
            fail(f"the ROM showed no start screen (last look in {args.work}/start.ppm)")
        type_load(window)
        # A verdict holds for two looks in a row: the ROM's own loader can
        # leave the border of one colour for a moment.
        last = None
        while True:
            if fuse.poll() is not None:
                fail(f"Fuse ended with status {fuse.returncode} while loading: could it read the tape?"
                     f" (its output is in {args.work}/fuse.log)")
            shot = grab(window, shot_path)
            verdict = verdict_of(border(shot))
            if verdict is not None and verdict == last or time.monotonic() - started > args.timeout:
                break
            last = verdict
            time.sleep(0.25)
        wrong = differing(shot, expected)
    finally:
        if fuse.poll() is None:
            fuse.terminate()
            try:
                fuse.wait(10)
            except subprocess.TimeoutExpired:
                fuse.kill()
                fuse.wait()
    seconds = time.monotonic() - started
    name = os.path.basename(args.tape)
    if verdict == OK_BORDER and wrong == 0:
        print(f"{name}: the screen loaded pixel for pixel in {seconds:.1f} s")
        return
    outcome = VERDICTS.get(verdict, f"the loader gave no verdict in {args.timeout:.0f} s")
    fail(f"{name}: {outcome}; {wrong} of 49152 pixels differ (the screen is in {shot_path})")


if __name__ == "__main__":
    main()
