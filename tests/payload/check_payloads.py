#!/usr/bin/env python3
"""Checks the built boot files on the host (no Wine needed).

    check_payloads.py BOOT_DIR BUILD_SCRIPT WORK_DIR

BOOT_DIR holds what the build made (rdos.ima, grldr, grldr.mbr, menu.lst); BUILD_SCRIPT
is deploy/payload/build-payloads.sh, run again here to show that builds repeat
byte for byte and to try the packager's folder. Scratch files go below WORK_DIR only.
"""
import hashlib
import os
import struct
import subprocess
import sys
import tempfile
import unittest

BOOT_DIR = None
SCRIPT = None
ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLSRC="/dev/null", LC_ALL="C", TZ="UTC")

CONFIG_SYS = (b"device=himem.sys /testmem:off\r\nfiles=10\r\nbuffers=10\r\ndos=high,umb\r\n"
              b"stacks=9,256\r\ndevicehigh=ramdrive.sys /E 4096\r\nlastdrive=z\r\n")
AUTOEXEC_BAT = (b"@ECHO OFF\r\nSET TZ=GMT-8\r\nSET DIRCMD=/O:N\r\n"
                b"set LglDrv=27 * 26 Z 25 Y 24 X 23 W 22 V 21 U 20 T 19 S 18 R 17 Q 16 P 15\r\n"
                b"set LglDrv=%LglDrv% O 14 N 13 M 12 L 11 K 10 J 9 I 8 H 7 G 6 F 5 E 4 D 3 C\r\n"
                b"call setramd.bat %LglDrv%\r\nSET LglDrv=\r\nSET PATH=A:\\\r\nxmsman\r\ncwsdpr0\r\n"
                b"ndos -lfn -mountall -cp:936\r\n%RAMD%:\r\ncall A:\\batch.bat\r\nxmsman -c\r\nghostwj.bat\r\n")
BATCH_BAT = (b"@ECHO OFF\r\n"
             b"FOR %%b in (c d e f g h i j k l m n o p q r s t u v w x y) DO IF EXIST %%b:\\ghostwj.bat SET s=%%b\r\n"
             b"COPY %s%:\\ghostwj.bat\r\n"
             b"if not exist %s%:\\ghostwj.bat goto end\r\n"
             b"if exist %s%:\\ghostwj.bat xcopy %s%:\\ghostwj.bat ghostwj.bat /y\r\n"
             b"\r\n"
             b"if exist %s%:\\boot.bak attrib -h -s -r %s%:\\boot.bak> nul\r\n"
             b"if exist %s%:\\boot.bak del %s%:\\boot.ini\r\n"
             b"if exist %s%:\\boot.bak ren %s%:\\boot.bak boot.ini\r\n"
             b"if exist %s%:\\boot.ini attrib +h +s +r %s%:\\boot.ini > nul")
MENU_LST = (b"\xef\xbb\xbftimeout 5\r\ndefault 0\r\ncolor blue\r\n\r\n#graphicsmode -1 800:600\r\n\r\n"
            b"#font /Boot/grub/234.hex\r\ncolor border=0xffffff\r\n\r\ntitle YES>>>>>>>>>\r\n"
            b"map --mem /rdos.ima (fd0)\r\nmap --hook\r\nchainloader (fd0)+1\r\nrootnoverify (fd0)\r\n\r\n"
            b"title NO<<<<<<<<<<\r\nconfigfile (md)4+8\r\n")


def read(name, folder=None):
    with open(os.path.join(folder or BOOT_DIR, name), "rb") as f:
        return f.read()


def mtype(image, name):
    return subprocess.run(["mtype", "-i", image, "::/" + name], env=ENV, check=True,
                          stdout=subprocess.PIPE).stdout


def root_entries(image_bytes):
    """(name, attributes, first cluster, size) of the root folder's short entries."""
    out = []
    start = 19 * 512
    for i in range(240):
        e = image_bytes[start + 32 * i:start + 32 * i + 32]
        if e[0] == 0:
            break
        if e[0] == 0xE5 or e[11] == 0x0F:
            continue
        name = e[0:8].decode().rstrip() + ("." + e[8:11].decode().rstrip() if e[8:11].strip() else "")
        out.append((name, e[11], struct.unpack_from("<H", e, 26)[0], struct.unpack_from("<I", e, 28)[0]))
    return out


def build(out, *extra):
    return subprocess.run(["bash", SCRIPT, out, *extra], stdout=subprocess.PIPE, stderr=subprocess.PIPE)


class FloppyImage(unittest.TestCase):
    def setUp(self):
        self.img = read("rdos.ima")

    def test_fat12_fields(self):
        b = self.img
        self.assertEqual(len(b), 2949120)
        fields = [
            ("OEM name", b[3:11], b"MSWIN4.1"),
            ("bytes per sector", struct.unpack_from("<H", b, 11)[0], 512),
            ("sectors per cluster", b[13], 2),
            ("reserved sectors", struct.unpack_from("<H", b, 14)[0], 1),
            ("FATs", b[16], 2),
            ("root entries", struct.unpack_from("<H", b, 17)[0], 240),
            ("total sectors", struct.unpack_from("<H", b, 19)[0], 5760),
            ("media", b[21], 0xF0),
            ("sectors per FAT", struct.unpack_from("<H", b, 22)[0], 9),
            ("sectors per track", struct.unpack_from("<H", b, 24)[0], 36),
            ("heads", struct.unpack_from("<H", b, 26)[0], 2),
            ("hidden sectors", struct.unpack_from("<I", b, 28)[0], 0),
            ("file system type", b[54:62], b"FAT12   "),
            ("boot signature", b[510:512], b"\x55\xaa"),
            ("first FAT starts with the media byte", b[512:515], b"\xf0\xff\xff"),
        ]
        for name, got, want in fields:
            with self.subTest(field=name):
                self.assertEqual(got, want)

    def test_fsck_finds_nothing_to_mend(self):
        with tempfile.TemporaryDirectory() as t:
            copy = os.path.join(t, "rdos.ima")
            with open(copy, "wb") as f:
                f.write(self.img)
            r = subprocess.run(["fsck.fat", "-n", copy], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            self.assertEqual(r.returncode, 0, r.stdout.decode())

    def test_startup_files_read_back_exactly(self):
        image = os.path.join(BOOT_DIR, "rdos.ima")
        for name, want, size in [("CONFIG.SYS", CONFIG_SYS, 127), ("AUTOEXEC.BAT", AUTOEXEC_BAT, 345),
                                 ("BATCH.BAT", BATCH_BAT, 450)]:
            with self.subTest(file=name):
                got = mtype(image, name)
                self.assertEqual(len(got), size)
                self.assertEqual(got, want)

    def test_root_holds_the_startup_files_in_order_with_fixed_times(self):
        entries = root_entries(self.img)
        self.assertEqual([e[0] for e in entries], ["CONFIG.SYS", "AUTOEXEC.BAT", "BATCH.BAT"])
        for i in range(3):
            e = self.img[19 * 512 + 32 * i:19 * 512 + 32 * i + 32]
            self.assertEqual(struct.unpack_from("<H", e, 24)[0], ((2014 - 1980) << 9) | (12 << 5) | 6)

    def test_boot_sector_is_ours_and_says_no_dos(self):
        self.assertIn(b"QELMO-FLOPPY-BOOT", self.img[62:510])
        self.assertIn(b"No DOS", self.img[62:510])
        self.assertEqual(self.img[0], 0xEB)
        # drive number and reserved byte: the empty interrupt table its last-resort
        # restart loads
        self.assertEqual(self.img[36:38], b"\0\0")


class LoaderFiles(unittest.TestCase):
    def test_menu_is_its_exact_260_bytes(self):
        menu = read("menu.lst")
        self.assertEqual(len(menu), 260)
        self.assertEqual(menu, MENU_LST)

    def test_grldr_mbr_looks_for_grldr(self):
        mbr = read("grldr.mbr")
        self.assertEqual(len(mbr), 8192)
        # The names it searches for: 8.3 on FAT, as written on NTFS and ext2.
        self.assertGreaterEqual(mbr.count(b"GRLDR      "), 2)
        self.assertGreaterEqual(mbr.count(b"grldr\0"), 2)
        self.assertNotIn(b"G2LDR", mbr)
        self.assertNotIn(b"g2ldr", mbr)

    def test_grldr_is_the_header_and_a_core_image(self):
        grldr = read("grldr")
        header = read("g2hdr.bin", "/usr/lib/grub/i386-pc")
        self.assertEqual(grldr[:512], header)
        self.assertGreater(len(grldr), 100000)
        self.assertLess(len(grldr), 400000)


class Build(unittest.TestCase):
    def test_two_builds_give_identical_bytes(self):
        with tempfile.TemporaryDirectory() as t:
            r = build(t)
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            for name in ["rdos.ima", "grldr", "grldr.mbr", "menu.lst"]:
                with self.subTest(file=name):
                    self.assertEqual(hashlib.sha256(read(name, t)).hexdigest(),
                                     hashlib.sha256(read(name)).hexdigest())
            self.assertEqual(sorted(os.listdir(t)), ["grldr", "grldr.mbr", "menu.lst", "rdos.ima"])


def packager_folder(root):
    """A packager's folder with dummy files in place of DOS, the driver and Ghost."""
    pkg = os.path.join(root, "pkg")
    os.makedirs(os.path.join(pkg, "floppy", "NLS"))
    files = {
        "grldr": b"dummy grldr",
        "floppy/IO.SYS": b"I" * 3000,
        "floppy/MSDOS.SYS": b"[Options]\r\nBootGUI=0\r\n",
        "floppy/COMMAND.COM": b"C" * 1500,
        "floppy/GHOST.EXE": b"MZ ghost",
        "floppy/NLS/936.CPI": b"cpi",
        "floppy/BOOTSECT.BIN": bytes([0xEB, 0x3C, 0x90]) + b"\xAA" * 59 + b"DUMMY-DOS-BOOT" + b"\0" * 434 + b"\x55\xaa",
    }
    for rel, data in files.items():
        with open(os.path.join(pkg, rel), "wb") as f:
            f.write(data)
    with open(os.path.join(pkg, "SHA256SUMS"), "w") as f:
        for rel, data in sorted(files.items()):
            f.write("%s  %s\n" % (hashlib.sha256(data).hexdigest(), rel))
    return pkg


class PackagerFolder(unittest.TestCase):
    def test_real_files_go_in_first_with_their_boot_sector(self):
        with tempfile.TemporaryDirectory() as t:
            pkg = packager_folder(t)
            out = os.path.join(t, "out")
            r = build(out, pkg)
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            self.assertEqual(read("grldr", out), b"dummy grldr")
            self.assertEqual(read("grldr.mbr", out), read("grldr.mbr"))  # not supplied: the stand-in
            img = read("rdos.ima", out)
            entries = root_entries(img)
            names = [e[0] for e in entries]
            self.assertEqual(names[:6], ["IO.SYS", "MSDOS.SYS", "COMMAND.COM", "CONFIG.SYS", "AUTOEXEC.BAT",
                                         "BATCH.BAT"])
            self.assertIn("GHOST.EXE", names)
            self.assertIn("NLS", names)
            self.assertNotIn("BOOTSECT.BIN", names)
            self.assertEqual(entries[0][2], 2)  # IO.SYS at the first cluster
            self.assertEqual(entries[0][1] & 0x07, 0x07)  # read-only, hidden, system
            self.assertEqual(img[0:3], b"\xEB\x3C\x90")
            self.assertEqual(img[3:11], b"MSWIN4.1")  # the BPB stays
            self.assertEqual(img[62:76], b"DUMMY-DOS-BOOT")
            self.assertEqual(mtype(os.path.join(out, "rdos.ima"), "AUTOEXEC.BAT"), AUTOEXEC_BAT)
            self.assertEqual(mtype(os.path.join(out, "rdos.ima"), "NLS/936.CPI"), b"cpi")
            r = subprocess.run(["fsck.fat", "-n", os.path.join(out, "rdos.ima")], stdout=subprocess.PIPE)
            self.assertEqual(r.returncode, 0)

    def test_a_changed_file_is_refused(self):
        with tempfile.TemporaryDirectory() as t:
            pkg = packager_folder(t)
            with open(os.path.join(pkg, "floppy", "GHOST.EXE"), "ab") as f:
                f.write(b"!")
            out = os.path.join(t, "out")
            r = build(out, pkg)
            self.assertNotEqual(r.returncode, 0)
            self.assertFalse(os.path.exists(os.path.join(out, "rdos.ima")))

    def test_an_unlisted_file_is_refused(self):
        with tempfile.TemporaryDirectory() as t:
            pkg = packager_folder(t)
            with open(os.path.join(pkg, "floppy", "EXTRA.COM"), "wb") as f:
                f.write(b"x")
            r = build(os.path.join(t, "out"), pkg)
            self.assertNotEqual(r.returncode, 0)
            self.assertIn(b"EXTRA.COM", r.stderr)


if __name__ == "__main__":
    BOOT_DIR, SCRIPT = sys.argv[1], sys.argv[2]
    os.makedirs(sys.argv[3], exist_ok=True)
    tempfile.tempdir = sys.argv[3]
    unittest.main(argv=[sys.argv[0], "-v"])
