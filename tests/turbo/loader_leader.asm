; A loader of a leader of alternating short and long pulses, one longer sync
; pulse, then bits of a short pulse and a long or longer one. Assembly-time
; values besides those of reader.asm: LEADER_SHORT, LEADER_LONG, SYNC
; (T-states).

        org 32768

; Roughly the T-states from one edge of the leader to the next that no pass counts.
PULSE_OVERHEAD  equ 195
SHORT_MIN       equ (LEADER_SHORT * 3 / 4 - PULSE_OVERHEAD) / PASS
SPLIT           equ ((LEADER_SHORT + LEADER_LONG) / 2 - PULSE_OVERHEAD) / PASS
LONG_MAX        equ (LEADER_LONG * 5 / 4 - PULSE_OVERHEAD) / PASS + 1
SYNC_MIN        equ ((LEADER_LONG + SYNC) / 2 - PULSE_OVERHEAD) / PASS
LEADER_PULSES   equ 192             ; alternating pulses in a row that make a leader

next_block:
        call start_reading
; L counts the leader's pulses; its lowest bit is the kind the next must be
; (0 short, 1 long). The first may be either.
find_leader:
        ld l, 0
leader_pulse:
        call search_edge
        jr nc, find_leader
        ld a, b
        cp SHORT_MIN
        jr c, find_leader
        cp LONG_MAX
        jr nc, find_leader
        cp SPLIT
        sbc a, a                ; $FF short, 0 long
        inc a                   ; 0 short, 1 long
        xor l
        rra                     ; carry: not the kind expected
        jr nc, leader_next
        ld a, l
        and a
        jr nz, find_leader
        inc l                   ; a long first pulse
leader_next:
        inc l
        ld a, l
        cp LEADER_PULSES
        jr c, leader_pulse
; Leader pulses until the sync pulse; then the bits.
find_sync:
        call search_edge
        jr nc, find_leader
        ld a, b
        cp SYNC_MIN
        jp nc, load_block
        cp LONG_MAX
        jr nc, find_leader
        cp SHORT_MIN
        jr c, find_leader
        jr find_sync

include "reader.asm"
