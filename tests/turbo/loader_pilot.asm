; A turbo loader of a pilot, two sync pulses and bits of two equal pulses.
; Assembly-time values besides those of reader.asm: PILOT, SYNC1 (T-states).

        org 32768

; Roughly the T-states from one edge of the pilot to the next that no pass
; counts. The pilot's range leaves out the ROM's pilot and bit pulses.
PULSE_OVERHEAD  equ 170
PILOT_MIN       equ (PILOT * 4 / 5 - PULSE_OVERHEAD) / PASS
PILOT_MAX       equ (PILOT * 6 / 5 - PULSE_OVERHEAD) / PASS + 1
SYNC_MAX        equ ((PILOT + SYNC1) / 2 - PULSE_OVERHEAD) / PASS

        call start_reading
; 256 pilot pulses in a row, then pilot pulses until one shorter: the first
; sync pulse; the second ends at the first bit.
find_pilot:
        ld l, 0
pilot_pulse:
        call search_edge
        jr nc, find_pilot
        ld a, b
        cp PILOT_MIN
        jr c, find_pilot
        cp PILOT_MAX
        jr nc, find_pilot
        inc l
        jr nz, pilot_pulse
find_sync:
        call search_edge
        jr nc, find_pilot
        ld a, b
        cp SYNC_MAX
        jr c, second_sync
        cp PILOT_MAX
        jr c, find_sync
        jr find_pilot
second_sync:
        call search_edge
        jr nc, find_pilot
        jp load_block

include "reader.asm"
