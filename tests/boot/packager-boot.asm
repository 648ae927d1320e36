; Test-only boot sector standing in for a packager's floppy boot sector (the boot
; tests build the floppy with it through the packager option, with dummy files in
; place of DOS and Ghost). It lists the floppy's root folder on COM1, one line per
; entry in folder order: the 11-byte name, the attribute byte, the first cluster and
; the size in hexadecimal; then it halts. The BIOS parameter block is the floppy's.
;
; Assemble: nasm -f bin -o packager-boot.bin packager-boot.asm

        bits 16
        org 0x7C00

        jmp short start
        nop
        times 62 - ($ - $$) db 0

bytes_per_sector   equ 0x7C00 + 11
reserved_sectors   equ 0x7C00 + 14
fat_count          equ 0x7C00 + 16
root_entries       equ 0x7C00 + 17
sectors_per_fat    equ 0x7C00 + 22
sectors_per_track  equ 0x7C00 + 24
head_count         equ 0x7C00 + 26

buffer  equ 0x8000
COM1    equ 0x3F8
drive   equ 0x7E00

start:
        cli
        xor ax, ax
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov sp, 0x7C00
        sti
        cld
        mov [drive], dl

        mov dx, COM1 + 1                ; 115200 baud, 8N1, no interrupts
        xor al, al
        out dx, al
        mov dx, COM1 + 3
        mov al, 0x80
        out dx, al
        mov dx, COM1
        mov al, 1
        out dx, al
        inc dx
        xor al, al
        out dx, al
        mov dx, COM1 + 3
        mov al, 0x03
        out dx, al

        mov si, msg_start
        call print_z

        mov al, [fat_count]             ; root folder: after the reserved sectors, FATs
        xor ah, ah
        mul word [sectors_per_fat]
        add ax, [reserved_sectors]
        mov cx, [root_entries]
        shr cx, 4
        mov bx, buffer
        call read_sectors
        jc .end

        mov cx, [root_entries]
        mov di, buffer
.entry:
        mov al, [di]
        test al, al                     ; end of the folder
        jz .end
        cmp al, 0xE5                    ; deleted
        je .skip
        test byte [di + 11], 0x08       ; volume label or long-name part
        jnz .skip
        push cx
        mov si, di
        mov cx, 11
.name:
        lodsb
        call put_char
        loop .name
        mov al, ' '
        call put_char
        mov al, [di + 11]
        call put_hex8
        mov al, ' '
        call put_char
        mov ax, [di + 26]
        call put_hex16
        mov al, ' '
        call put_char
        mov ax, [di + 30]
        call put_hex16
        mov ax, [di + 28]
        call put_hex16
        mov al, 13
        call put_char
        mov al, 10
        call put_char
        pop cx
.skip:
        add di, 32
        loop .entry
.end:
        mov si, msg_end
        call print_z
        cli
.stop:
        hlt
        jmp .stop

; Reads CX sectors from LBA AX to ES:BX (CHS from the BPB geometry); carry on failure.
read_sectors:
.next:
        push ax
        push cx
        xor dx, dx
        div word [sectors_per_track]
        mov cl, dl
        inc cl
        xor dx, dx
        div word [head_count]
        mov ch, al
        shl ah, 6
        or cl, ah
        mov dh, dl
        mov dl, [drive]
        mov ax, 0x0201
        int 0x13
        pop cx
        pop ax
        jc .out
        add bx, [bytes_per_sector]
        inc ax
        loop .next
        clc
.out:
        ret

put_hex16:                              ; AX as four hex digits
        push ax
        mov al, ah
        call put_hex8
        pop ax
put_hex8:                               ; AL as two hex digits
        push ax
        shr al, 4
        call put_nibble
        pop ax
put_nibble:
        and al, 0x0F
        add al, '0'
        cmp al, '9'
        jbe put_char
        add al, 'A' - '9' - 1
; One byte to COM1.
put_char:
        push dx
        push ax
        mov dx, COM1 + 5
.wait:
        in al, dx
        test al, 0x20
        jz .wait
        pop ax
        mov dx, COM1
        out dx, al
        pop dx
        ret

print_z:
        lodsb
        test al, al
        jz .out
        call put_char
        jmp print_z
.out:
        ret

msg_start db "QELMO-TEST-PACKAGER-BOOT", 13, 10, 0
msg_end   db "QELMO-TEST-PACKAGER-END", 13, 10, 0

        times 510 - ($ - $$) db 0
        dw 0xAA55
