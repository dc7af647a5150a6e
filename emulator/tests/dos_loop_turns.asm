; A CPU-bound stand-in for the emulator as a DOS program: it counts the
; turns of a short loop for one second of the BIOS clock (18 ticks of its
; 18.2 a second, from the edge of a tick), the way an emulator of its day
; takes all the processor it is given, and writes the count in decimal and a
; line feed to C:\TURNS.TXT and to standard output. Then it ends with
; status 0.
;
; nasm -f bin makes the MZ executable itself, as for the other DOS programs
; of the tests.

bits 16
cpu 386

BIOS_DATA equ 40h
TICK_COUNT equ 6Ch              ; the low word of the ticks since midnight
SECOND_TICKS equ 18

%include "mz_header.inc"


start:
        mov ax, cs
        mov ds, ax
        mov ax, BIOS_DATA
        mov es, ax

        mov bx, [es:TICK_COUNT]
.wait_for_edge:
        cmp bx, [es:TICK_COUNT]
        je .wait_for_edge
        mov bx, [es:TICK_COUNT]
        xor ecx, ecx
.turn:
        inc ecx
        mov ax, [es:TICK_COUNT]
        sub ax, bx
        cmp ax, SECOND_TICKS
        jb .turn

        ; The count's digits, from the last, before the line feed.
        mov eax, ecx
        mov di, digits_end
        mov ebx, 10
.digit:
        xor edx, edx
        div ebx
        add dl, '0'
        dec di
        mov [di], dl
        test eax, eax
        jnz .digit
        mov [text_start], di

        mov ah, 3Ch
        xor cx, cx
        mov dx, record_name
        int 21h
        jc .show
        mov bx, ax
        call write_count
        mov ah, 3Eh
        int 21h
.show:
        mov bx, 1                 ; standard output
        call write_count
        mov ax, 4C00h
        int 21h

; Writes the count and its line feed to the handle in BX.
write_count:
        mov ah, 40h
        mov dx, [text_start]
        mov cx, line_end
        sub cx, dx
        int 21h
        ret

record_name     db "C:\TURNS.TXT", 0
text_start      dw 0
digits          times 10 db 0
digits_end      db 10
line_end:

image_size equ $ - start
