; Boot sector of the boot floppy "rdos.ima" in the default build.
;
; No DOS, NTFS driver or Ghost can be carried in this build, so this sector does not
; start a system: it says so, shows that the boot chain reached the floppy by printing
; a fixed marker and the floppy's AUTOEXEC.BAT to the screen and to COM1, and halts.
; The BIOS parameter block (bytes 3 to 61) is the one mkfs.fat wrote: the build keeps
; it and takes bytes 0 to 2 and 62 to 511 from this file.
;
; Assemble: nasm -f bin -o floppy-boot.bin floppy-boot.asm

        bits 16
        org 0x7C00

        jmp short start
        nop
        times 62 - ($ - $$) db 0        ; BIOS parameter block, kept from mkfs.fat

; BPB fields used below (offsets from the start of the sector)
bytes_per_sector   equ 0x7C00 + 11
sectors_per_cluster equ 0x7C00 + 13
reserved_sectors   equ 0x7C00 + 14
fat_count          equ 0x7C00 + 16
root_entries       equ 0x7C00 + 17
sectors_per_fat    equ 0x7C00 + 22
sectors_per_track  equ 0x7C00 + 24
head_count         equ 0x7C00 + 26

buffer             equ 0x8000          ; root folder, then the file (up to 32 KiB)
COM1               equ 0x3F8
drive              equ 0x7E00          ; variables, just above this sector
root_lba           equ 0x7E02
root_sectors       equ 0x7E04
file_size          equ 0x7E06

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

        ; COM1: 115200 baud, 8 data bits, no parity, 1 stop bit
        mov dx, COM1 + 1
        xor al, al
        out dx, al                      ; no interrupts
        mov dx, COM1 + 3
        mov al, 0x80
        out dx, al                      ; divisor latch on
        mov dx, COM1
        mov al, 1
        out dx, al
        inc dx
        xor al, al
        out dx, al
        mov dx, COM1 + 3
        mov al, 0x03
        out dx, al                      ; 8N1, latch off

        mov si, msg_marker
        call print_z

        ; root folder: after the reserved sectors and the FATs
        mov al, [fat_count]
        xor ah, ah
        mul word [sectors_per_fat]
        add ax, [reserved_sectors]
        mov [root_lba], ax
        mov ax, [root_entries]
        shr ax, 4                       ; 16 entries per 512-byte sector
        mov [root_sectors], ax
        mov cx, ax
        mov ax, [root_lba]
        mov bx, buffer
        call read_sectors
        jc disk_error

        ; find AUTOEXEC.BAT
        mov cx, [root_entries]
        mov di, buffer
.scan:
        push cx
        push di
        mov si, name_autoexec
        mov cx, 11
        repe cmpsb
        pop di
        pop cx
        je .found
        add di, 32
        loop .scan
        mov si, msg_missing
        call print_z
        jmp halt

.found:
        mov ax, [di + 28]               ; size (the file is small: low word only)
        mov [file_size], ax
        mov ax, [di + 26]               ; first cluster
        sub ax, 2
        xor bh, bh
        mov bl, [sectors_per_cluster]
        mul bx
        add ax, [root_lba]
        add ax, [root_sectors]          ; first sector of the file
        mov cx, [file_size]
        add cx, 511
        shr cx, 9                       ; sectors to read (the file is contiguous)
        jcxz .print
        cmp cx, 64
        jbe .read
        mov cx, 64
.read:
        mov bx, buffer
        call read_sectors
        jc disk_error
.print:
        mov si, buffer
        mov cx, [file_size]
        jcxz .done
.byte:
        lodsb
        call put_char
        loop .byte
.done:
        mov si, msg_end
        call print_z
        jmp halt

disk_error:
        mov si, msg_disk
        call print_z
halt:
        cli
.stop:
        hlt
        jmp .stop

; Reads CX sectors from LBA AX to ES:BX, one at a time (CHS from the BPB geometry).
; Carry set on failure.
read_sectors:
.next:
        push ax
        push cx
        xor dx, dx
        div word [sectors_per_track]    ; ax = track, dx = sector - 1
        mov cl, dl
        inc cl
        xor dx, dx
        div word [head_count]           ; ax = cylinder, dx = head
        mov ch, al
        shl ah, 6
        or cl, ah
        mov dh, dl
        mov dl, [drive]
        mov di, 3                       ; tries
.try:
        mov ax, 0x0201
        int 0x13
        jnc .ok
        xor ah, ah
        int 0x13
        dec di
        jnz .try
        pop cx
        pop ax
        stc
        ret
.ok:
        pop cx
        pop ax
        add bx, [bytes_per_sector]
        inc ax
        loop .next
        clc
        ret

; Prints the zero-ended text at DS:SI.
print_z:
        lodsb
        test al, al
        jz .out
        call put_char
        jmp print_z
.out:
        ret

; One byte to the screen (teletype) and to COM1.
put_char:
        push ax
        push bx
        push dx
        mov ah, al
        mov dx, COM1 + 5
.wait:
        in al, dx
        test al, 0x20
        jz .wait
        mov al, ah
        mov dx, COM1
        out dx, al
        mov bx, 0x0007
        mov ah, 0x0E
        int 0x10
        pop dx
        pop bx
        pop ax
        ret

msg_marker   db "QELMO-FLOPPY-BOOT", 13, 10
             db "No DOS in this build; AUTOEXEC.BAT:", 13, 10, 0
msg_end      db "QELMO-FLOPPY-END", 13, 10, 0
msg_missing  db "no AUTOEXEC.BAT", 13, 10, 0
msg_disk     db "disk error", 13, 10, 0
name_autoexec db "AUTOEXECBAT"

        times 510 - ($ - $$) db 0
        dw 0xAA55
