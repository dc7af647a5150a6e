; COUNT 8 KB blocks of a bank-switching test cartridge (bank_cartridge.asm), numbered from FIRST
; (pasmo --equ FIRST=n --equ COUNT=n): each holds its number at MARK_OFFSET
; and nothing else. At most eight fit in one assembly.
MARK_OFFSET:    equ 0x1FF0
BLOCK_SIZE:     equ 0x2000

        org 0
block:  defl FIRST
        rept COUNT
        ds MARK_OFFSET, 0xFF
        db block
        ds BLOCK_SIZE - MARK_OFFSET - 1, 0xFF
block:  defl block + 1
        endm
