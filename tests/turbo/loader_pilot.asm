; A turbo loader of a pilot, sync pulses and symbols of two pulses.
; Assembly-time values besides those of reader.asm: PILOT, SYNC1 (T-states),
; SYNC_PULSES (the first shorter than the pilot, the others of any length).

        org 32768

; Roughly the T-states from one edge of the pilot to the next that no pass
; counts. The pilot's range leaves out the ROM's pilot and bit pulses.
PULSE_OVERHEAD  equ 170
PILOT_MIN       equ (PILOT * 4 / 5 - PULSE_OVERHEAD) / PASS
PILOT_MAX       equ (PILOT * 6 / 5 - PULSE_OVERHEAD) / PASS + 1
SYNC_MAX        equ ((PILOT + SYNC1) / 2 - PULSE_OVERHEAD) / PASS

next_block:
        call start_reading
; 256 pilot pulses in a row, then pilot pulses until one shorter: the first
; sync pulse; the last ends at the first symbol.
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
        jr c, later_sync
        cp PILOT_MAX
        jr c, find_sync
        jr find_pilot
later_sync:
rept SYNC_PULSES - 1
        call search_edge
        jr nc, find_pilot
endm
        jp load_block

include "reader.asm"
