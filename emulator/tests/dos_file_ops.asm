; A DOS program that does to its drives what an emulator may do to a game's
; files, for the end-to-end tests of what becomes of it on the host. It
; carries out the operations in C:\OPS.TXT, one a line, and writes a line
; for each to C:\OPS.LOG: "ok", "error" and the DOS error code in four hex
; digits, or "short" for a write that wrote less than it asked:
;   M PATH        make the directory
;   K PATH        remove the directory
;   D PATH        delete the file
;   R FROM TO     rename or move FROM to TO
;   W PATH TEXT   create PATH (or cut it to nothing) and write TEXT
;   A PATH TEXT   append TEXT to PATH
;   F PATH COUNT  create PATH and write COUNT (decimal) KiB of "n"
;   S             stay: never end, for a test that ends it from outside
; Then it ends with status 0. Without room for its log it does the same,
; unlogged.
;
; nasm -f bin makes the MZ executable itself: a header of two paragraphs,
; then the image, loaded as one segment for code, data and stack.

bits 16
cpu 386

SCRIPT_SIZE equ 4096
ARGUMENT_SIZE equ 256
BLOCK_SIZE equ 1024

%include "mz_header.inc"


start:
        mov ax, cs
        mov ds, ax
        mov es, ax
        cld

        mov ax, 3D00h
        mov dx, script_name
        int 21h
        jc finished
        mov bx, ax
        mov ah, 3Fh
        mov cx, SCRIPT_SIZE
        mov dx, script
        int 21h
        jnc .read
        xor ax, ax
.read:
        add ax, script
        mov [script_end], ax
        mov ah, 3Eh
        int 21h

        mov ah, 3Ch
        xor cx, cx
        mov dx, log_name
        int 21h
        jc .no_log
        mov [log_handle], ax
.no_log:

        mov di, block
        mov cx, BLOCK_SIZE
        mov al, 'n'
        rep stosb

        mov si, script
next_line:
        call skip_line_ends
        cmp si, [script_end]
        jae close_log
        lodsb
        mov [operation], al
        call skip_spaces
        mov di, first
        mov bl, ' '
        call copy_argument
        call skip_spaces
        mov di, second
        mov bl, 13
        call copy_argument
        mov [second_length], cx
        push si
        call perform
        call report
        pop si
        jmp next_line

close_log:
        mov ah, 3Eh
        mov bx, [log_handle]
        int 21h
finished:
        mov ax, 4C00h
        int 21h

; SI past the spaces at it.
skip_spaces:
        cmp si, [script_end]
        jae .done
        cmp byte [si], ' '
        jne .done
        inc si
        jmp skip_spaces
.done:
        ret

; SI past the line ends at it.
skip_line_ends:
        cmp si, [script_end]
        jae .done
        cmp byte [si], 13
        je .skip
        cmp byte [si], 10
        jne .done
.skip:
        inc si
        jmp skip_line_ends
.done:
        ret

; Copies from SI to DI up to the byte BL, a line end or the script's end,
; at most ARGUMENT_SIZE - 1 bytes, and ends the copy with a NUL; CX is its
; length.
copy_argument:
        xor cx, cx
.next:
        cmp si, [script_end]
        jae .done
        mov al, [si]
        cmp al, bl
        je .done
        cmp al, 13
        je .done
        cmp al, 10
        je .done
        cmp cx, ARGUMENT_SIZE - 1
        jae .done
        stosb
        inc si
        inc cx
        jmp .next
.done:
        mov byte [di], 0
        ret

; Carries out the operation; carry and the DOS error in AX where it failed,
; AX 0FFFFh with carry for a short write.
perform:
        mov al, [operation]
        mov dx, first
        cmp al, 'M'
        je .make
        cmp al, 'K'
        je .remove
        cmp al, 'D'
        je .delete
        cmp al, 'R'
        je .rename
        cmp al, 'W'
        je .write
        cmp al, 'A'
        je .append
        cmp al, 'F'
        je .fill
        cmp al, 'S'
        je .stay
        clc
        ret
.stay:
        hlt
        jmp .stay
.make:
        mov ah, 39h
        int 21h
        ret
.remove:
        mov ah, 3Ah
        int 21h
        ret
.delete:
        mov ah, 41h
        int 21h
        ret
.rename:
        mov ah, 56h
        mov di, second
        int 21h
        ret
.write:
        mov ah, 3Ch
        xor cx, cx
        int 21h
        jc .failed
        mov bx, ax
        jmp .text
.append:
        mov ax, 3D02h
        int 21h
        jc .failed
        mov bx, ax
        mov ax, 4202h
        xor cx, cx
        xor dx, dx
        int 21h
        jc .close_failed
.text:
        mov cx, [second_length]
        mov dx, second
        call write_block
        jc .close_failed
        jmp .close
.fill:
        mov si, second
        xor bp, bp
.digit:
        lodsb
        sub al, '0'
        jb .digits_done
        cmp al, 9
        ja .digits_done
        imul bp, bp, 10
        xor ah, ah
        add bp, ax
        jmp .digit
.digits_done:
        mov ah, 3Ch
        xor cx, cx
        mov dx, first
        int 21h
        jc .failed
        mov bx, ax
.block:
        test bp, bp
        jz .close
        mov cx, BLOCK_SIZE
        mov dx, block
        call write_block
        jc .close_failed
        dec bp
        jmp .block
.close:
        mov ah, 3Eh
        int 21h
        ret
.close_failed:
        push ax
        mov ah, 3Eh
        int 21h
        pop ax
        stc
.failed:
        ret

; Writes CX bytes at DX to the file BX; carry and AX as perform's.
write_block:
        push cx
        mov ah, 40h
        int 21h
        pop cx
        jc .done
        cmp ax, cx
        je .done
        mov ax, 0FFFFh
        stc
.done:
        ret

; The log line for perform's result.
report:
        jnc .ok
        cmp ax, 0FFFFh
        je .short
        mov di, error_code
        mov cx, 4
.hex:
        rol ax, 4
        mov bx, ax
        and bx, 0Fh
        mov dl, [hex_digits + bx]
        mov [di], dl
        inc di
        loop .hex
        mov dx, error_line
        mov cx, error_line_length
        jmp .write
.short:
        mov dx, short_line
        mov cx, short_line_length
        jmp .write
.ok:
        mov dx, ok_line
        mov cx, ok_line_length
.write:
        mov ah, 40h
        mov bx, [log_handle]
        int 21h
        ret

script_name db "C:\OPS.TXT", 0
log_name db "C:\OPS.LOG", 0
hex_digits db "0123456789ABCDEF"
ok_line db "ok", 13, 10
ok_line_length equ $ - ok_line
short_line db "short", 13, 10
short_line_length equ $ - short_line
error_line db "error "
error_code db "0000", 13, 10
error_line_length equ $ - error_line

script_end dw 0
log_handle dw 0FFFFh            ; none, until it is made
second_length dw 0
operation db 0

image_size equ $ - $$

; Past the image, in the memory that the header asks for.
absolute image_size
script resb SCRIPT_SIZE
first resb ARGUMENT_SIZE
second resb ARGUMENT_SIZE
block resb BLOCK_SIZE
