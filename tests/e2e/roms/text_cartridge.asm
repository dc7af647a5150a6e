; A 16 KB cartridge that prints a line through the BIOS, then waits for ever.
CHPUT:  equ 0x00A2
INITXT: equ 0x006C
        org 0x4000
        db "AB"
        dw start
        ds 12, 0
start:  call INITXT
        ld hl, message
next:   ld a, (hl)
        or a
        jr z, done
        call CHPUT
        inc hl
        jr next
done:   jr done
message: db "LUMO TEST CARTRIDGE", 0
        ds 0x8000 - $, 0xFF
