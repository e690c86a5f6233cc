; The part both loaders share: edge timing and the block of bytes after the
; leader. Registers: B counts passes of the edge loop (PASS T-states each),
; C holds the last EAR level (bit 6 of port $FE), D the XOR checksum, E the
; byte being read, HL where the next byte goes.
; Assembly-time values (pasmo --equ): FLAG, START, LENGTH, ZERO_BIT, ONE_BIT
; (T-states of a whole bit, both of its pulses).

PASS            equ 45          ; one pass of the loop in edge
; Roughly the T-states of a bit that no pass counts: between its two edges
; (28), from the last bit's edge to this bit's timing (66), and half of what
; the end of a byte adds (40).
BIT_OVERHEAD    equ 28 + 66 + 40
BIT_THRESHOLD   equ ((ZERO_BIT + ONE_BIT) / 2 - BIT_OVERHEAD) / PASS
BLOCK_END       equ START + LENGTH

if BLOCK_END mod 256
.error "the block must end on a page boundary"
endif

; The verdict on the border, in colours the ROM's loader never fills it with.
OK_BORDER       equ 4           ; green: flag and checksum right
BAD_BORDER      equ 3           ; magenta: a wrong flag or checksum, or the block broke off
NONE_BORDER     equ 0           ; black: no block came in about 5 s
SEARCH_UNITS    equ 6           ; the searches' time, in 65536 passes (0.84 s) each

; edge: waits for the EAR level to change, counting passes in B. Carry set: it
; changed, and C has the new level; carry clear: B ran out first.
edge:
        inc b                   ; 4
        jr z, edge_timeout      ; 7
        in a, ($fe)             ; 11
        xor c                   ; 4
        and $40                 ; 7
        jr z, edge              ; 12
        xor c                   ; the new level
        ld c, a
        scf
        ret
edge_timeout:
        and a
        ret

; read_byte: eight bits, the first the most significant, into E; each bit is
; two edges, a one when they take more than BIT_THRESHOLD passes. D takes
; the byte into the checksum. Carry clear on a time-out.
read_byte:
        ld e, 1                 ; a marker that falls out after eight bits
read_bit:
        ld b, 0
        call edge
        ret nc
        call edge
        ret nc
        ld a, BIT_THRESHOLD
        cp b                    ; carry: more passes than the threshold, a one
        rl e
        jr nc, read_bit
        ld a, d
        xor e
        ld d, a
        scf
        ret

; load_block: the flag, LENGTH bytes into START and the checksum; then the
; border shows the outcome and the program stays there.
load_block:
        ld d, 0
        call read_byte
        jr nc, load_failed
        ld a, e
        cp FLAG
        jr nz, load_failed
        ld hl, START
load_byte:
        call read_byte
        jr nc, load_failed
        ld (hl), e
        inc hl
        ld a, h
        cp BLOCK_END / 256
        jr nz, load_byte
        call read_byte          ; the checksum: every byte XORed gives 0
        jr nc, load_failed
        ld a, d
        and a
        jr nz, load_failed
        ld a, OK_BORDER
        jr load_done
load_failed:
        ld a, BAD_BORDER
        jr load_done
no_block:
        ld a, NONE_BORDER
load_done:
        out ($fe), a
        ei
stay:
        halt
        jr stay

; start_reading: C takes the EAR level as it is now; HDE starts the clock
; of search_edge.
start_reading:
        di
        in a, ($fe)
        and $40
        ld c, a
        ld h, SEARCH_UNITS
        ld de, 0
        ret

; search_edge: edge from B = 0, for the searches before the block. Their
; passes add up in DE (a time-out as 256) and H counts the overflows down:
; at 0 the loader gives up, at no_block. Carry as from edge.
search_edge:
        ld b, 0
        call edge
        jr nc, search_idle
        ld a, e
        add a, b
        ld e, a
        jr c, search_carry
        scf
        ret
search_carry:
        inc d                   ; carry stays set: an edge came
        ret nz
        dec h
        ret nz
        jp no_block
search_idle:
        inc d                   ; carry stays clear: no edge
        ret nz
        dec h
        ret nz
        jp no_block
