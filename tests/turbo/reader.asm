; The part both loaders share: edge timing and the block of bytes after the
; leader. Registers: B counts passes of the edge loop (PASS T-states each),
; C holds the last EAR level (bit 6 of port $FE), D the XOR checksum, E the
; byte being read, HL where the next byte goes.
; Assembly-time values (pasmo --equ): FLAG, START, LENGTH, SECOND_START
; (where a second block of the bytes starts; START + LENGTH for one block),
; SYMBOL_BITS (bits a symbol of two pulses carries, 1 or 2), and the
; T-states of a whole symbol, both of its pulses: ZERO_BIT and ONE_BIT for
; one bit, SYMBOL_0 to SYMBOL_3 for two. The loader gives next_block: where
; the search for the next block starts.

PASS            equ 45          ; one pass of the loop in edge
BLOCK_END       equ START + LENGTH

if BLOCK_END mod 256 or SECOND_START mod 256
.error "the blocks must end on a page boundary"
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

if SYMBOL_BITS = 1
; Roughly the T-states of a bit that no pass counts: between its two edges
; (28), from the last bit's edge to this bit's timing (66), and half of what
; the end of a byte adds (40).
BIT_OVERHEAD    equ 28 + 66 + 40
BIT_THRESHOLD   equ ((ZERO_BIT + ONE_BIT) / 2 - BIT_OVERHEAD) / PASS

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
else
; As for one bit, with the longer way from a symbol's last edge to the next
; symbol's timing (about 100 T-states instead of 66).
SYMBOL_OVERHEAD equ 28 + 100 + 40
THRESHOLD_1     equ ((SYMBOL_0 + SYMBOL_1) / 2 - SYMBOL_OVERHEAD) / PASS
THRESHOLD_2     equ ((SYMBOL_1 + SYMBOL_2) / 2 - SYMBOL_OVERHEAD) / PASS
THRESHOLD_3     equ ((SYMBOL_2 + SYMBOL_3) / 2 - SYMBOL_OVERHEAD) / PASS

; read_byte: four symbols of two bits, the first the most significant, into
; E; each symbol is two edges, its value the rank of their passes among the
; thresholds. D takes the byte into the checksum. Carry clear on a time-out.
read_byte:
        ld e, 1                 ; a marker that falls out after eight bits
read_symbol:
        ld b, 0
        call edge
        ret nc
        call edge
        ret nc
        ld a, b
        cp THRESHOLD_2
        jr nc, upper_symbol
        sla e                   ; the high bit, 0
        cp THRESHOLD_1          ; carry: symbol 0
        jr low_bit
upper_symbol:
        scf
        rl e                    ; the high bit, 1
        cp THRESHOLD_3          ; carry: symbol 2
low_bit:
        ccf                     ; carry: the low bit
        rl e
        jr nc, read_symbol
endif
        ld a, d
        xor e
        ld d, a
        scf
        ret

; load_block: the flag, the bytes from START up to SECOND_START and the
; checksum; then, where SECOND_START is not the end, the search for the
; second block, whose bytes go up to BLOCK_END. At the end the border shows
; the outcome and the program stays there. Where the bytes go and where they
; end are operands that the code rewrites for the second block.
load_block:
        ld d, 0
        call read_byte
        jr nc, load_failed
        ld a, e
        cp FLAG
        jr nz, load_failed
block_start     equ $ + 1
        ld hl, START
load_byte:
        call read_byte
        jr nc, load_failed
        ld (hl), e
        inc hl
        ld a, h
block_end_page  equ $ + 1
        cp SECOND_START / 256
        jr nz, load_byte
        call read_byte          ; the checksum: every byte XORed gives 0
        jr nc, load_failed
        ld a, d
        and a
        jr nz, load_failed
        ld a, h
        cp BLOCK_END / 256
        jr z, load_ok
        ld (block_start), hl
        ld a, BLOCK_END / 256
        ld (block_end_page), a
        jp next_block
load_ok:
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
