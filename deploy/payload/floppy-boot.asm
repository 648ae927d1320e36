; Boot sector of the boot floppy "rdos.ima" in the default build.
;
; No DOS, NTFS driver or Ghost can be carried in this build, so this sector does not
; start a system: it says so, shows that the boot chain reached the floppy by printing
; a fixed marker and the floppy's AUTOEXEC.BAT to the screen and to COM1, then counts
; 15 seconds down on both and restarts the machine (at once when a key is pressed).
; The boot entry that led here was for one start only, so the restart leads back into
; Windows.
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

; Two zero bytes of the BPB (drive number 0, reserved), which mkfs.fat writes as
; such (-D 0x00): an interrupt table limit of 0 for the last-resort restart.
no_idt             equ 0x7C00 + 36

buffer             equ 0x8000          ; root folder, then the file
COM1               equ 0x3F8
drive              equ 0x7E00          ; variable, just above this sector
ticks              equ 0x046C          ; BIOS timer count, 18.2 a second
COUNT_SECONDS      equ 15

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

        ; COM1: divisor 1 (115200 baud), 8 data bits, no parity, 1 stop bit
        mov dx, COM1 + 3
        mov al, 0x80
        out dx, al                      ; divisor latch on
        mov dl, COM1 & 0xFF
        mov al, 1
        out dx, al
        inc dx
        dec ax
        out dx, al
        mov dl, (COM1 + 3) & 0xFF
        mov al, 0x03
        out dx, al                      ; 8N1, latch off

        mov si, msg_marker
        call print_z

        ; root folder: after the reserved sectors and the FATs
        mov al, [fat_count]
        cbw
        mul word [sectors_per_fat]
        add ax, [reserved_sectors]
        mov cx, [root_entries]
        shr cx, 4                       ; 16 entries per 512-byte sector
        mov bx, buffer
        call read_sectors               ; ax: the first sector after the root folder
        jc failed
        mov bp, ax

        ; find AUTOEXEC.BAT
        mov cx, [root_entries]
        mov di, buffer
.scan:
        pusha
        mov si, name_autoexec
        mov cl, 11
        repe cmpsb
        popa
        je .found
        add di, 32
        loop .scan
        jmp failed

.found:
        mov ax, [di + 26]               ; first cluster
        dec ax
        dec ax
        xor bh, bh
        mov bl, [sectors_per_cluster]
        mul bx
        add ax, bp                      ; first sector of the file
        mov cx, [di + 28]               ; size (the file is small: low word only)
        push cx
        add cx, 511
        shr cx, 9                       ; sectors to read (the file is contiguous)
        mov bx, buffer
        call read_sectors
        pop cx
        jc failed
        mov si, buffer
.byte:
        lodsb
        call put_char
        loop .byte
        mov si, msg_end
        jmp restart

failed:
        mov si, msg_failed
restart:
        call print_z                    ; ends with the count's title

        ; the count: one number a second, from 15 down
        mov cx, COUNT_SECONDS
.second:
        mov al, ' '
        call put_char
        mov al, cl
        aam                             ; ah: tens, al: ones
        add ax, '00'
        cmp ah, '0'
        je .ones
        xchg al, ah
        call put_char
        xchg al, ah
.ones:
        call put_char
        mov bx, [ticks]
.wait:
        hlt                             ; until the next timer tick or key
        mov ah, 1
        int 0x16                        ; a key waiting?
        jnz .now
        mov ax, [ticks]
        sub ax, bx
        cmp ax, 18
        jb .wait
        loop .second
.now:
        mov si, crlf
        call print_z

        ; restart: the keyboard controller's reset line ...
.kbc:
        in al, 0x64
        test al, 2
        jnz .kbc
        mov al, 0xFE
        out 0x64, al
        ; ... and should that not act, an interrupt with no interrupt table
        lidt [no_idt]
        int3

; Reads CX (at least 1) sectors from LBA AX to ES:BX, one at a time (CHS from the BPB
; geometry). Returns AX past the last sector; carry set on failure.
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
        mov ax, 0x0201
        int 0x13
        pop cx
        pop ax
        jc .out
        add bx, [bytes_per_sector]
        inc ax
        loop .next
.out:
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
        pusha
        mov ah, al
        mov dx, COM1 + 5
.wait:
        in al, dx
        test al, 0x20
        jz .wait
        mov al, ah
        mov dl, COM1 & 0xFF
        out dx, al
        mov bx, 0x0007
        mov ah, 0x0E
        int 0x10
        popa
        ret

msg_marker   db "QELMO-FLOPPY-BOOT", 13, 10
             db "No DOS in this build; AUTOEXEC.BAT:"
crlf         db 13, 10, 0
msg_failed   db "read error", 13, 10
msg_end      db "QELMO-FLOPPY-END", 13, 10
             db "Restart (any key: now) in", 0
name_autoexec db "AUTOEXECBAT"

        times 510 - ($ - $$) db 0
        dw 0xAA55
