; Test-only first stage: the master boot record of the boot-test disk images.
;
; It IMITATES one step of Windows Boot Manager and is not part of the program: for a
; BOOTSECTOR entry (the one a deployment adds, whose path is \grldr.mbr on the system
; partition) the boot manager loads the whole file to 0:7C00 and jumps to it in real
; mode with the boot drive in DL. A 512-byte sector cannot read NTFS, so the disk
; builder (make_disk.py) writes into the table below the disk sectors that hold the
; data of \grldr.mbr, taken from the file's NTFS run list, and checks that those
; sectors hold exactly the file the deployment wrote; this stage loads them in order.
;
; It prints one line to COM1 before it jumps, so the serial log shows this step.
;
; Assemble: nasm -f bin -o bootmgr-stage.bin bootmgr-stage.asm

        bits 16
        org 0x0600

COM1    equ 0x3F8
dap     equ 0x0500                      ; disk address packet (16 bytes)
drive   equ 0x0510
dest    equ 0x0512

start:
        cli
        xor ax, ax
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov sp, 0x7C00
        sti
        cld
        ; Move out of 0:7C00, where the file goes.
        mov si, 0x7C00
        mov di, 0x0600
        mov cx, 256
        rep movsw
        jmp 0:relocated

relocated:
        mov [drive], dl

        ; COM1: 115200 baud, 8N1, no interrupts
        mov dx, COM1 + 1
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

        mov ah, 0x41                    ; LBA extensions present?
        mov bx, 0x55AA
        mov dl, [drive]
        int 0x13
        jc fail
        cmp bx, 0xAA55
        jne fail

        mov word [dest], 0x7C00
        mov si, extents
.next:
        mov cx, [si + 4]                ; sectors in this run (0 ends the table)
        jcxz .loaded
        mov word [dap], 0x0010
        mov [dap + 2], cx
        mov ax, [dest]
        mov [dap + 4], ax
        mov word [dap + 6], 0
        mov eax, [si]
        mov [dap + 8], eax
        mov dword [dap + 12], 0
        push si
        mov si, dap
        mov ah, 0x42
        mov dl, [drive]
        int 0x13
        pop si
        jc fail
        mov ax, [si + 4]
        shl ax, 9
        add [dest], ax
        add si, 8
        cmp si, extents_end
        jb .next
.loaded:
        mov si, msg_jump
        call print_z
        mov dl, [drive]
        xor ax, ax
        mov ds, ax
        mov es, ax
        jmp 0:0x7C00

fail:
        mov si, msg_fail
        call print_z
        cli
.stop:
        hlt
        jmp .stop

; Prints the zero-ended text at DS:SI to COM1.
print_z:
        lodsb
        test al, al
        jz .out
        mov ah, al
        mov dx, COM1 + 5
.wait:
        in al, dx
        test al, 0x20
        jz .wait
        mov al, ah
        mov dx, COM1
        out dx, al
        jmp print_z
.out:
        ret

msg_jump db "QELMO-TEST-BOOTMGR: \grldr.mbr loaded to 0:7C00, jumping", 13, 10, 0
msg_fail db "QELMO-TEST-BOOTMGR: disk read failed", 13, 10, 0

; Runs of \grldr.mbr: 4 entries of (first sector on the disk: dword, sector count:
; word, 0: word), written by make_disk.py; a count of 0 ends the table.
        times 0x198 - ($ - $$) db 0
extents:
        times 4 * 8 db 0
extents_end:
        times 0x1B8 - ($ - $$) db 0     ; disk signature and partition table follow
