"""The timing schemes of bench/turbo_tape.py."""
# pilot, pilot pulses (header, data), sync1, sync2, zero, one (T-states)
SCHEMES = [
    ("rom", 2168, 8063, 3223, 667, 735, 855, 1710),
    ("1.5x", 2168, 4000, 2000, 667, 735, 570, 1140),
    ("2x", 1800, 3000, 1500, 500, 600, 428, 855),
    ("3x", 1000, 2500, 1500, 300, 350, 285, 570),
    ("ratio2.5", 2500, 1600, 800, 800, 900, 600, 1500),
    ("ratio1.6", 600, 5000, 4000, 400, 450, 400, 640),
]

BY_LABEL = {s[0]: s for s in SCHEMES}
TSTATES_PER_SAMPLE = 3500000 / 48000
