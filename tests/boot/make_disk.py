#!/usr/bin/env python3
"""Test-only disk image builder for the boot tests.

Puts the files a deployment wrote into C:\\ onto an NTFS system partition of an MBR
disk image, the way they lie on a real machine, with no mount (mkntfs and ntfscp
from ntfs-3g):

  plain     one NTFS partition (the system partition, active) from sector 2048
  reserved  a small active NTFS partition labelled "System Reserved" (where Windows 7
            keeps its boot manager) in front of the system partition, and a data
            partition behind it

Other files (for example a stale copy of a boot file) can be put onto the partitions
that are not the system partition.

Sector 0 is our first stage (bootmgr-stage.asm), which imitates what Windows Boot
Manager does for the deployment's BCD entry: load \\grldr.mbr of the system
partition to 0:7C00 and jump to it. This builder writes into it the disk sectors that
hold the file's data (from its NTFS run list) and checks that those sectors hold
exactly the file, byte for byte; every file copied is also read back from the volume
(ntfscat) and compared.

  make_disk.py LAYOUT FILES_DIR STAGE_BIN OUT_IMAGE
"""

import os
import re
import subprocess
import sys

SECTOR = 512
FIRST_SECTOR = 2048          # partitions start on 1 MiB boundaries, as Windows puts them
EXTENTS_AT = 0x198           # the run table of bootmgr-stage.asm
EXTENT_SLOTS = 4
SIGNATURE_AT = 0x1B8
DISK_SIGNATURE = 0x51E1B00B

# (label, size in MiB, holds the deployment's files, active)
LAYOUTS = {
    "plain": [("", 24, True, True)],
    "reserved": [("System Reserved", 8, False, True), ("", 24, True, False), ("Data", 8, False, False)],
}

# The order in which a deployment writes its files; anything else follows by name.
WRITE_ORDER = ["rdos.ima", "grldr", "menu.lst", "grldr.mbr", "ghostwj.bat"]


class DiskError(Exception):
    pass


def run(*args):
    r = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if r.returncode != 0:
        raise DiskError("%s failed: %s" % (" ".join(args), r.stdout.decode(errors="replace")))
    return r.stdout


def file_runs(volume, name):
    """Runs (first cluster, clusters) of the unnamed data stream of /name, in order,
    and the volume's cluster size."""
    info = run("ntfsinfo", "-m", volume).decode()
    m = re.search(r"Cluster Size:\s*(\d+)", info)
    if not m:
        raise DiskError("no cluster size from ntfsinfo")
    cluster = int(m.group(1))
    text = run("ntfsinfo", "-v", "-F", "/" + name, volume).decode()
    data = text.split("Dumping attribute $DATA (0x80)", 1)
    if len(data) != 2 or "Resident: \t\t No" not in data[1]:
        raise DiskError("/%s has no non-resident data stream" % name)
    runs = []
    in_list = False
    for line in data[1].splitlines():
        if line.strip().startswith("Runlist:"):
            in_list = True
            continue
        if in_list:
            parts = line.split()
            if len(parts) != 3 or not parts[0].startswith("0x"):
                break
            if not parts[1].startswith("0x"):
                raise DiskError("/%s has a hole in its data" % name)
            runs.append((int(parts[1], 16), int(parts[2], 16)))
    if not runs:
        raise DiskError("no run list for /%s" % name)
    return runs, cluster


def chs(lba):
    """CHS bytes of an MBR entry for 255 heads and 63 sectors per track."""
    c, rest = divmod(lba, 255 * 63)
    h, s = divmod(rest, 63)
    if c > 1023:
        return bytes([0xFE, 0xFF, 0xFF])
    return bytes([h, ((c >> 2) & 0xC0) | (s + 1), c & 0xFF])


def make_disk(layout, files_dir, stage_bin, out, others=None):
    """OTHERS: {name: bytes} written into the root of every partition but the system
    partition."""
    if layout not in LAYOUTS:
        raise DiskError("unknown layout %s" % layout)
    names = sorted(n for n in os.listdir(files_dir) if os.path.isfile(os.path.join(files_dir, n)))
    names = [n for n in WRITE_ORDER if n in names] + [n for n in names if n not in WRITE_ORDER]
    if "grldr.mbr" not in names:
        raise DiskError("%s holds no grldr.mbr" % files_dir)
    stage = open(stage_bin, "rb").read()
    if len(stage) != SIGNATURE_AT:
        raise DiskError("%s is not %d bytes" % (stage_bin, SIGNATURE_AT))

    parts = []
    start = FIRST_SECTOR
    for i, (label, mib, system, active) in enumerate(LAYOUTS[layout]):
        count = mib * 1024 * 1024 // SECTOR
        volume = "%s.part%d" % (out, i + 1)
        with open(volume, "wb") as f:
            f.truncate(count * SECTOR)
        args = ["mkntfs", "-F", "-Q", "-q", "-s", str(SECTOR), "-p", str(start), "-H", "255", "-S", "63"]
        if label:
            args += ["-L", label]
        run(*(args + [volume]))
        extents = None
        if not system:
            for n, data in sorted((others or {}).items()):
                src = "%s.%s" % (volume, n)
                with open(src, "wb") as f:
                    f.write(data)
                run("ntfscp", "-q", volume, src, "/" + n)
                os.remove(src)
                if run("ntfscat", "-f", volume, "/" + n) != data:
                    raise DiskError("/%s reads back different from what was copied" % n)
        if system:
            for n in names:
                run("ntfscp", "-q", volume, os.path.join(files_dir, n), "/" + n)
            for n in names:
                back = run("ntfscat", "-f", volume, "/" + n)
                if back != open(os.path.join(files_dir, n), "rb").read():
                    raise DiskError("/%s reads back different from what was copied" % n)
            runs, cluster = file_runs(volume, "grldr.mbr")
            per = cluster // SECTOR
            extents = [(start + lcn * per, length * per) for lcn, length in runs]
        parts.append((volume, start, count, active, extents))
        start += count

    # Sector 0: the first stage with the run table, disk signature, partition table.
    mbr = bytearray(stage) + bytearray(SECTOR - len(stage))
    size = os.path.getsize(os.path.join(files_dir, "grldr.mbr"))
    need = (size + SECTOR - 1) // SECTOR
    ext = [e for p in parts if p[4] for e in p[4]]
    table = []
    for lba, n in ext:
        take = min(n, need - sum(c for _, c in table))
        if take > 0:
            table.append((lba, take))
    if len(table) > EXTENT_SLOTS or sum(c for _, c in table) != need or need * SECTOR > 32 * 1024:
        raise DiskError("grldr.mbr lies in %d runs of %d sectors; the first stage takes up to %d runs, 32 KiB"
                        % (len(table), sum(c for _, c in table), EXTENT_SLOTS))
    for i, (lba, n) in enumerate(table):
        at = EXTENTS_AT + 8 * i
        mbr[at:at + 8] = lba.to_bytes(4, "little") + n.to_bytes(2, "little") + b"\0\0"
    mbr[SIGNATURE_AT:SIGNATURE_AT + 4] = DISK_SIGNATURE.to_bytes(4, "little")
    for i, (_, first, count, active, _) in enumerate(parts):
        e = bytes([0x80 if active else 0]) + chs(first) + bytes([0x07]) + chs(first + count - 1) \
            + first.to_bytes(4, "little") + count.to_bytes(4, "little")
        mbr[0x1BE + 16 * i:0x1BE + 16 * (i + 1)] = e
    mbr[510:512] = b"\x55\xAA"

    total = start + FIRST_SECTOR
    with open(out, "wb") as disk:
        disk.truncate(total * SECTOR)
        disk.write(mbr)
        for volume, first, count, _, _ in parts:
            disk.seek(first * SECTOR)
            with open(volume, "rb") as v:
                while True:
                    chunk = v.read(1 << 20)
                    if not chunk:
                        break
                    if chunk.count(0) == len(chunk):
                        disk.seek(len(chunk), os.SEEK_CUR)
                    else:
                        disk.write(chunk)
            os.remove(volume)

    # The sectors the first stage loads hold exactly the staged grldr.mbr.
    loaded = bytearray()
    with open(out, "rb") as disk:
        for lba, n in table:
            disk.seek(lba * SECTOR)
            loaded += disk.read(n * SECTOR)
    want = open(os.path.join(files_dir, "grldr.mbr"), "rb").read()
    if bytes(loaded[:size]) != want:
        raise DiskError("the sectors recorded for grldr.mbr do not hold the file")
    return table


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    try:
        table = make_disk(*sys.argv[1:])
    except DiskError as e:
        print("make_disk.py: %s" % e)
        return 1
    print("grldr.mbr at sectors %s" % ", ".join("%d+%d" % t for t in table))
    return 0


if __name__ == "__main__":
    sys.exit(main())
