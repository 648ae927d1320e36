#!/usr/bin/env bash
# Builds the boot files that the program embeds, from Debian packages (grub-pc-bin,
# syslinux-common, dosfstools, mtools, nasm):
#
#   build-payloads.sh OUT [PACKAGER_DIR [HASH_LIST]]
#
# OUT receives grldr.mbr, grldr, menu.lst and rdos.ima. Two runs give the same bytes.
#
# - grldr.mbr: the first 8 KiB of GRUB 2's grldr.img, a boot-sector file that finds
#   a file named grldr on the disk and starts it.
# - grldr: GRUB 2's g2hdr.bin followed by a core image holding our menu (grub.cfg) and
#   syslinux's memdisk; it boots /rdos.ima from memory as the first floppy drive.
# - menu.lst: the loader menu, 260 bytes.
# - rdos.ima: a 2.88 MB FAT12 floppy image with the start-up files CONFIG.SYS,
#   AUTOEXEC.BAT and BATCH.BAT and our boot sector, which says that no DOS is present.
#
# PACKAGER_DIR (optional) supplies real files in their place; every file in it must be
# listed with its SHA-256 in HASH_LIST (default PACKAGER_DIR/SHA256SUMS, sha256sum
# format, paths relative to PACKAGER_DIR):
#   grldr, grldr.mbr          replace the stand-in loader files
#   rdos.ima                  a whole floppy image, taken as it is
#   floppy/                   otherwise: the floppy's files (IO.SYS, MSDOS.SYS,
#                             COMMAND.COM first, then the rest by name, folders too),
#                             with floppy/BOOTSECT.BIN the floppy's boot sector
set -euo pipefail
export LC_ALL=C TZ=UTC MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null

here=$(cd "$(dirname "$0")" && pwd)
out=${1:?output folder}
pkg=${2:-}
hashes=${3:-}
grub_dir=${QELMO_GRUB_DIR:-/usr/lib/grub/i386-pc}
memdisk=${QELMO_MEMDISK:-/usr/lib/syslinux/memdisk}
stamp='2014-12-06 00:00:00'      # every file in the images carries this time
volume_id=20141206

die() { echo "build-payloads.sh: $*" >&2; exit 1; }
for tool in grub-mkimage mkfs.fat mcopy mattrib mmd nasm sha256sum tar; do
    command -v "$tool" >/dev/null || die "$tool is missing (run scripts/install-deps.sh)"
done
for f in "$grub_dir/grldr.img" "$grub_dir/g2hdr.bin" "$memdisk"; do
    [[ -f $f ]] || die "$f is missing (run scripts/install-deps.sh)"
done

mkdir -p "$out"
work=$(mktemp -d "$out/.work.XXXXXX")
trap 'rm -rf "$work"' EXIT

# --- packager's folder: every file listed and matching --------------------------
if [[ -n $pkg ]]; then
    pkg=$(cd "$pkg" && pwd) || die "no such folder: $2"
    hashes=${hashes:-$pkg/SHA256SUMS}
    [[ -f $hashes ]] || die "no hash list: $hashes"
    (cd "$pkg" && sha256sum --quiet --strict -c "$hashes") || die "a file does not match $hashes"
    listed=$(sed -E 's/^[0-9a-fA-F]{64} [ *]//' "$hashes" | sed 's#^\./##' | sort)
    present=$(cd "$pkg" && find . -type f ! -path ./SHA256SUMS | sed 's#^\./##' | sort)
    unlisted=$(comm -13 <(printf '%s\n' "$listed") <(printf '%s\n' "$present"))
    [[ -z $unlisted ]] || die "files not in the hash list: $unlisted"
fi
supplied() { [[ -n $pkg && -f $pkg/$1 ]]; }

# The output files appear whole or not at all.
publish() { cp "$1" "$out/.$2.new" && mv -f "$out/.$2.new" "$out/$2"; }

# --- grldr.mbr --------------------------------------------------------------------
if supplied grldr.mbr; then
    publish "$pkg/grldr.mbr" grldr.mbr
else
    head -c 8192 "$grub_dir/grldr.img" > "$work/grldr.mbr"
    publish "$work/grldr.mbr" grldr.mbr
fi

# --- grldr ------------------------------------------------------------------------
if supplied grldr; then
    publish "$pkg/grldr" grldr
else
    mkdir -p "$work/md"
    cp "$memdisk" "$work/md/memdisk"
    cp "$here/grub.cfg" "$work/md/grub.cfg"
    touch -d "$stamp" "$work/md" "$work/md/memdisk" "$work/md/grub.cfg"
    (cd "$work/md" && tar --format=ustar --sort=name --owner=0 --group=0 --numeric-owner \
        --mtime="$stamp" -cf "$work/memdisk.tar" memdisk grub.cfg)
    grub-mkimage -d "$grub_dir" -O i386-pc -C xz -c "$here/early.cfg" -m "$work/memdisk.tar" -p '(memdisk)' \
        -o "$work/core.img" \
        biosdisk part_msdos part_gpt fat ntfs exfat ext2 memdisk tar configfile normal test search \
        search_fs_file linux16 echo serial terminal sleep reboot ntldr
    cat "$grub_dir/g2hdr.bin" "$work/core.img" > "$work/grldr"
    publish "$work/grldr" grldr
fi

# --- menu.lst: byte-order mark, seventeen lines ended by CR LF ------------------
printf '\xEF\xBB\xBF' > "$work/menu.lst"
printf '%s\r\n' "timeout 5" "default 0" "color blue" "" "#graphicsmode -1 800:600" "" \
    "#font /Boot/grub/234.hex" "color border=0xffffff" "" "title YES>>>>>>>>>" \
    "map --mem /rdos.ima (fd0)" "map --hook" "chainloader (fd0)+1" "rootnoverify (fd0)" "" \
    "title NO<<<<<<<<<<" "configfile (md)4+8" >> "$work/menu.lst"
publish "$work/menu.lst" menu.lst

# --- rdos.ima ---------------------------------------------------------------------
if supplied rdos.ima; then
    publish "$pkg/rdos.ima" rdos.ima
    exit 0
fi

f="$work/files"
mkdir -p "$f"
printf '%s\r\n' "device=himem.sys /testmem:off" "files=10" "buffers=10" "dos=high,umb" "stacks=9,256" \
    "devicehigh=ramdrive.sys /E 4096" "lastdrive=z" > "$f/CONFIG.SYS"
printf '%s\r\n' "@ECHO OFF" "SET TZ=GMT-8" "SET DIRCMD=/O:N" \
    "set LglDrv=27 * 26 Z 25 Y 24 X 23 W 22 V 21 U 20 T 19 S 18 R 17 Q 16 P 15" \
    "set LglDrv=%LglDrv% O 14 N 13 M 12 L 11 K 10 J 9 I 8 H 7 G 6 F 5 E 4 D 3 C" \
    "call setramd.bat %LglDrv%" "SET LglDrv=" 'SET PATH=A:\' "xmsman" "cwsdpr0" \
    "ndos -lfn -mountall -cp:936" "%RAMD%:" 'call A:\batch.bat' "xmsman -c" "ghostwj.bat" > "$f/AUTOEXEC.BAT"
{
    printf '%s\r\n' "@ECHO OFF" \
        'FOR %%b in (c d e f g h i j k l m n o p q r s t u v w x y) DO IF EXIST %%b:\ghostwj.bat SET s=%%b' \
        'COPY %s%:\ghostwj.bat' \
        'if not exist %s%:\ghostwj.bat goto end' \
        'if exist %s%:\ghostwj.bat xcopy %s%:\ghostwj.bat ghostwj.bat /y' \
        "" \
        'if exist %s%:\boot.bak attrib -h -s -r %s%:\boot.bak> nul' \
        'if exist %s%:\boot.bak del %s%:\boot.ini' \
        'if exist %s%:\boot.bak ren %s%:\boot.bak boot.ini'
    printf '%s' 'if exist %s%:\boot.ini attrib +h +s +r %s%:\boot.ini > nul'
} > "$f/BATCH.BAT"

img="$work/rdos.ima"
mkfs.fat -C -F 12 -S 512 -s 2 -R 1 -f 2 -r 240 -M 0xF0 -g 2/36 -h 0 -D 0x00 \
    --invariant -i "$volume_id" "$img" 2880 >/dev/null
printf 'MSWIN4.1' | dd of="$img" bs=1 seek=3 conv=notrunc status=none

# Boot sector: ours, or the packager's; bytes 0-2 and 62-511, the BPB stays.
if supplied floppy/BOOTSECT.BIN; then
    boot="$pkg/floppy/BOOTSECT.BIN"
else
    nasm -f bin -o "$work/boot.bin" "$here/floppy-boot.asm"
    boot="$work/boot.bin"
fi
[[ $(stat -c %s "$boot") -eq 512 ]] || die "$boot is not 512 bytes"
dd if="$boot" of="$img" bs=1 count=3 conv=notrunc status=none
dd if="$boot" of="$img" bs=1 skip=62 seek=62 count=450 conv=notrunc status=none

put() { # SOURCE NAME-IN-IMAGE
    cp "$1" "$work/put.tmp"
    touch -d "$stamp" "$work/put.tmp"
    mcopy -m -o -i "$img" "$work/put.tmp" "::/$2"
}

order=()
if [[ -n $pkg && -d $pkg/floppy ]]; then
    for n in IO.SYS MSDOS.SYS COMMAND.COM; do
        [[ -f $pkg/floppy/$n ]] && order+=("$n")
    done
fi
for n in "${order[@]}"; do put "$pkg/floppy/$n" "$n"; done
for n in CONFIG.SYS AUTOEXEC.BAT BATCH.BAT; do put "$f/$n" "$n"; done
if [[ -n $pkg && -d $pkg/floppy ]]; then
    while IFS= read -r rel; do
        case $rel in IO.SYS|MSDOS.SYS|COMMAND.COM|CONFIG.SYS|AUTOEXEC.BAT|BATCH.BAT|BOOTSECT.BIN) continue ;; esac
        dir=$(dirname "$rel")
        if [[ $dir != . ]] && ! mdir -i "$img" "::/$dir" >/dev/null 2>&1; then
            mmd -i "$img" "::/$dir"
        fi
        put "$pkg/floppy/$rel" "$rel"
    done < <(cd "$pkg/floppy" && find . -type f | sed 's#^\./##' | sort)
    for n in IO.SYS MSDOS.SYS; do
        [[ -f $pkg/floppy/$n ]] && mattrib -i "$img" +s +h +r "::/$n"
    done
fi
publish "$img" rdos.ima
