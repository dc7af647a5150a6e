; Stand-in for the emulator as a DOS program, run in DOSBox by the end-to-end
; tests. It writes what it was started with to C:\DOSRUN.TXT, one field after
; the other, each as its name, a space, its length in four hex digits, a
; space, its bytes and a line feed:
;   tail  the command tail as DOS handed it over
;   cwd   the current drive and directory
;   game  the first 16 bytes of the file that the first argument on D: names
;   cfg   the bytes of C:\KORB-DOS.CFG, at most 512
;   env   its environment, NAME=VALUE texts each ended by a NUL, at most 512
; and, where the start directory holds their orders:
;   save  C:\SAVE.TXT: the bytes (at most 512) of the game's save, D:\, the
;         order's text (a subdirectory such as SAVES\, or nothing), the
;         game's DOS base and .SAV; then one byte "+" is appended to the save,
;         which is made where there is none
;   found C:\FIND.TXT: the names that a DOS directory search for the
;         order's text (D:\*.DSK, say) finds, each followed by a space
; Then, where the start directory holds them:
;   C:\WRITE.TXT   the file its text names (D:\ALESTE~2.DSK, say) gets
;                  "WRITTEN" over its first bytes
;   C:\NEWFILE.TXT  its bytes go to a new file, D:\NEW.SAV
;   C:\REWRITE.TXT  its bytes replace the game file as a DOS program rewrites
;                   a file: written to D:\REWRITE.TMP, the game file deleted,
;                   the new file renamed to the game's name
;   C:\WAIT.TXT     it never ends, for a test that ends it from outside
; and then it ends with status 0.
;
; nasm -f bin makes the MZ executable itself: a header of two paragraphs,
; then the image, loaded as one segment for code, data and stack.

bits 16
cpu 386

BUFFER_SIZE equ 512
ORDER_SIZE equ 100
NAME_SIZE equ 13                ; a DOS name, its dot and its NUL
GAME_BYTES equ 16

%include "mz_header.inc"


start:
        ; DS and ES hold the program segment prefix; the tail is at 80h.
        mov ax, cs
        mov ds, ax
        mov ax, [es:2Ch]
        mov [environment_segment], ax
        xor cx, cx
        mov cl, [es:80h]
        mov [tail_length], cx
        mov si, 81h
        mov di, tail
.copy_tail:
        jcxz .tail_copied
        mov al, [es:si]
        mov [di], al
        inc si
        inc di
        dec cx
        jmp .copy_tail
.tail_copied:
        push ds
        pop es

        mov ah, 3Ch
        xor cx, cx
        mov dx, record_name
        int 21h
        jc failed
        mov [record_handle], ax

        mov si, tail_field
        mov di, tail
        mov cx, [tail_length]
        call write_field

        mov ah, 19h
        int 21h
        add al, 'A'
        mov [directory], al
        mov byte [directory + 1], ':'
        mov byte [directory + 2], '\'
        mov ah, 47h
        xor dl, dl
        mov si, directory + 3
        int 21h
        mov di, directory
        call string_length
        mov si, directory_field
        call write_field

        call find_game
        mov word [read_length], 0
        jc .no_game
        mov dx, game_name
        mov cx, GAME_BYTES
        call read_file
.no_game:
        mov si, game_field
        mov di, buffer
        mov cx, [read_length]
        call write_field

        mov dx, config_name
        mov cx, BUFFER_SIZE
        call read_file
        mov si, config_field
        mov di, buffer
        mov cx, [read_length]
        call write_field

        call copy_environment
        mov si, environment_field
        mov di, buffer
        call write_field

        call save_game
        call find_names

        mov dx, write_order
        call take_order
        jc .no_write
        mov ax, 3D01h
        mov dx, order_name
        int 21h
        jc .no_write
        mov bx, ax
        mov ah, 40h
        mov cx, written_length
        mov dx, written_text
        int 21h
        mov ah, 3Eh
        int 21h
.no_write:

        mov ah, 3Eh
        mov bx, [record_handle]
        int 21h

        mov dx, new_file_order
        mov cx, BUFFER_SIZE
        call read_file
        jc .no_new_file
        mov dx, new_file_name
        call write_file
.no_new_file:
        cmp byte [game_name], 0
        je done
        mov dx, rewrite_order
        mov cx, BUFFER_SIZE
        call read_file
        jc done
        mov dx, rewrite_name
        call write_file
        mov ah, 41h
        mov dx, game_name
        int 21h
        mov ah, 56h
        mov dx, rewrite_name
        mov di, game_name
        int 21h
done:
        mov dx, wait_order
        mov cx, 0
        call read_file
        jc .end
.wait:
        sti
        hlt
        jmp .wait
.end:
        mov ax, 4C00h
        int 21h
failed:
        mov ax, 4C01h
        int 21h

; Writes one field to the record: the name at SI, a space, CX in four hex
; digits, a space, CX bytes from DI, a line feed.
write_field:
        push di
        push cx
        mov di, si
        call string_length
        mov dx, si
        call write_record
        pop ax
        push ax
        mov si, length_text + 4
        mov cx, 4
.digit:
        mov bx, ax
        and bx, 0Fh
        mov dl, [hex_digits + bx]
        mov [si], dl
        dec si
        shr ax, 4
        loop .digit
        mov dx, length_text
        mov cx, 6
        call write_record
        pop cx
        pop dx
        call write_record
        mov dx, line_feed
        mov cx, 1
        call write_record
        ret

; Writes CX bytes from DX to the record.
write_record:
        mov ah, 40h
        mov bx, [record_handle]
        int 21h
        ret

; CX: the length of the NUL-terminated text at DI.
string_length:
        push di
        xor cx, cx
.next:
        cmp byte [di], 0
        je .end
        inc di
        inc cx
        jmp .next
.end:
        pop di
        ret

; Copies the environment into the buffer, up to and without the empty text
; that ends it; CX: the number of bytes.
copy_environment:
        mov es, [environment_segment]
        xor si, si
        xor cx, cx
.next:
        cmp cx, BUFFER_SIZE
        je .end
        mov al, [es:si]
        or al, al
        jnz .copy
        cmp si, 0
        je .end
        cmp byte [es:si - 1], 0
        je .end
.copy:
        mov bx, cx
        mov [buffer + bx], al
        inc si
        inc cx
        jmp .next
.end:
        push ds
        pop es
        ret

; Reads at most CX bytes of the file named at DX into the buffer, their
; number into read_length; carry set when the file cannot be opened.
read_file:
        mov word [read_length], 0
        push cx
        mov ax, 3D00h
        int 21h
        pop cx
        jc .end
        mov bx, ax
        mov ah, 3Fh
        mov dx, buffer
        int 21h
        jc .close
        mov [read_length], ax
.close:
        mov ah, 3Eh
        int 21h
        clc
.end:
        ret

; Reads the order file named at DX (at most ORDER_SIZE - 1 bytes) into
; order_name, NUL-terminated; carry set when there is no such file.
take_order:
        mov cx, ORDER_SIZE - 1
        call read_file
        jc .end
        mov si, buffer
        mov di, order_name
        mov cx, [read_length]
        cld
        rep movsb
        mov byte [di], 0
        clc
.end:
        ret

; The save order: records the save's bytes, then appends one byte to it.
save_game:
        cmp byte [game_name], 0
        je .end
        mov dx, save_order
        call take_order
        jc .end
        ; D:\, the order's text, the game's base (its name after D:\ up to
        ; the dot) and .SAV
        cld
        mov di, save_name
        mov si, drive_d
        mov cx, 3
        rep movsb
        mov si, order_name
.prefix:
        lodsb
        or al, al
        jz .base
        stosb
        jmp .prefix
.base:
        mov si, game_name + 3
.base_character:
        lodsb
        or al, al
        jz .extension
        cmp al, '.'
        je .extension
        stosb
        jmp .base_character
.extension:
        mov si, save_extension
        mov cx, 5
        rep movsb
        mov dx, save_name
        mov cx, BUFFER_SIZE
        call read_file
        mov si, save_field
        mov di, buffer
        mov cx, [read_length]
        call write_field
        mov ax, 3D02h
        mov dx, save_name
        int 21h
        jnc .opened
        mov ah, 3Ch
        xor cx, cx
        mov dx, save_name
        int 21h
        jc .end
.opened:
        mov bx, ax
        mov ax, 4202h
        xor cx, cx
        xor dx, dx
        int 21h
        mov ah, 40h
        mov cx, 1
        mov dx, save_byte
        int 21h
        mov ah, 3Eh
        int 21h
.end:
        ret

; The find order: records the names a search for its text finds.
find_names:
        mov dx, find_order
        call take_order
        jc .end
        mov ah, 1Ah
        mov dx, search_record
        int 21h
        mov ah, 4Eh
        xor cx, cx
        mov dx, order_name
        int 21h
        cld
        mov di, buffer
.found:
        jc .listed
        cmp di, buffer + BUFFER_SIZE - NAME_SIZE
        ja .listed
        mov si, search_record + 1Eh
.name:
        lodsb
        or al, al
        jz .next
        stosb
        jmp .name
.next:
        mov al, ' '
        stosb
        mov ah, 4Fh
        int 21h
        jmp .found
.listed:
        mov cx, di
        sub cx, buffer
        mov si, found_field
        mov di, buffer
        call write_field
.end:
        ret

; Creates the file named at DX with the read_length bytes of the buffer.
write_file:
        mov ah, 3Ch
        xor cx, cx
        int 21h
        jc .end
        mov bx, ax
        mov ah, 40h
        mov cx, [read_length]
        mov dx, buffer
        int 21h
        mov ah, 3Eh
        int 21h
.end:
        ret

; game_name: the first word of the tail that starts with D:\, NUL-terminated;
; carry set and game_name empty when there is none.
find_game:
        mov si, tail
        mov cx, [tail_length]
.scan:
        cmp cx, 3
        jb .none
        cmp byte [si], 'D'
        jne .further
        cmp byte [si + 1], ':'
        jne .further
        cmp byte [si + 2], '\'
        jne .further
        mov di, game_name
.copy:
        jcxz .copied
        mov al, [si]
        cmp al, ' '
        je .copied
        cmp al, 0Dh
        je .copied
        mov [di], al
        inc si
        inc di
        dec cx
        jmp .copy
.copied:
        mov byte [di], 0
        clc
        ret
.further:
        inc si
        dec cx
        jmp .scan
.none:
        mov byte [game_name], 0
        stc
        ret

record_name     db "C:\DOSRUN.TXT", 0
config_name     db "C:\KORB-DOS.CFG", 0
new_file_order  db "C:\NEWFILE.TXT", 0
new_file_name   db "D:\NEW.SAV", 0
rewrite_order   db "C:\REWRITE.TXT", 0
rewrite_name    db "D:\REWRITE.TMP", 0
wait_order      db "C:\WAIT.TXT", 0
save_order      db "C:\SAVE.TXT", 0
find_order      db "C:\FIND.TXT", 0
write_order     db "C:\WRITE.TXT", 0
drive_d         db "D:\"
save_extension  db ".SAV", 0
save_byte       db "+"
written_text    db "WRITTEN"
written_length  equ $ - written_text
save_field      db "save", 0
found_field     db "found", 0
tail_field      db "tail", 0
directory_field db "cwd", 0
game_field      db "game", 0
config_field    db "cfg", 0
environment_field db "env", 0
hex_digits      db "0123456789abcdef"
length_text     db " 0000 "
line_feed       db 10

record_handle   dw 0
environment_segment dw 0
tail_length     dw 0
read_length     dw 0
tail            times 128 db 0
directory       times 68 db 0
game_name       times 128 db 0
order_name      times ORDER_SIZE db 0
save_name       times 3 + ORDER_SIZE + NAME_SIZE db 0
search_record   times 43 db 0
buffer          times BUFFER_SIZE db 0

image_size equ $ - start
