; The first 8 KB block of a 128 KB cartridge (bank_blocks.asm makes the
; other 15) for one bank-switching mapper, given as MAPPER when it
; is assembled (pasmo --equ MAPPER=n): 4 ASCII8, 5 ASCII16, 3 Konami,
; 2 KonamiSCC, the values of the mapper option. Each 8 KB block of the ROM
; holds its own number at offset MARK_OFFSET. The cartridge switches its
; window of the mapper through every bank and prints the numbers it finds
; there, in the mapper's own bank size, on a line that begins "BANKS".
; Under the mapper it was made for it prints every bank in order; under one
; that switches other addresses, other numbers.
CHPUT:          equ 0x00A2
INITXT:         equ 0x006C
RAM_COPY:       equ 0xE000
MARK_OFFSET:    equ 0x1FF0
BLOCK_SIZE:     equ 0x2000
BLOCKS:         equ 16

        if MAPPER = 5
SWITCH:         equ 0x6000          ; the bank at 0x4000-0x7FFF
MARK:           equ 0x4000 + MARK_OFFSET
BANKS:          equ 8
        endif
        if MAPPER = 4
SWITCH:         equ 0x6800          ; the bank at 0x6000-0x7FFF
        endif
        if MAPPER = 3
SWITCH:         equ 0x6000
        endif
        if MAPPER = 2
SWITCH:         equ 0x7000
        endif
        if MAPPER != 5
MARK:           equ 0x6000 + MARK_OFFSET
BANKS:          equ 16
        endif

        org 0x4000
        db "AB"
        dw start
        ds 12, 0

; The window may hold the code itself, so the loop runs from RAM.
start:  call INITXT
        ld hl, in_ram
        ld de, RAM_COPY
        ld bc, in_ram_end - in_ram
        ldir
        jp RAM_COPY

; Copied to RAM_COPY: every jump and call inside it is placed there.
in_ram: ld hl, label
show:   ld a, (hl)
        or a
        jr z, switch_all
        call CHPUT
        inc hl
        jr show
switch_all:
        ld c, 0
each:   ld a, c
        ld (SWITCH), a
        ld a, (MARK)
        if MAPPER = 5
        srl a                       ; two 8 KB blocks a bank
        endif
        call hex - in_ram + RAM_COPY
        inc c
        ld a, c
        cp BANKS
        jr c, each
stop:   jr stop

hex:    push af
        rrca
        rrca
        rrca
        rrca
        call digit - in_ram + RAM_COPY
        pop af
        call digit - in_ram + RAM_COPY
        ld a, ' '
        jp CHPUT
digit:  and 0x0F
        add a, '0'
        cp '9' + 1
        jr c, put
        add a, 'A' - '9' - 1
put:    jp CHPUT
in_ram_end:

label:  db "BANKS ", 0

; The block's own number at its mark.
        ds 0x4000 + MARK_OFFSET - $, 0xFF
        db 0
        ds BLOCK_SIZE - MARK_OFFSET - 1, 0xFF
