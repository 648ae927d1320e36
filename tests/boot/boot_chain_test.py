#!/usr/bin/env python3
"""Boot tests: the files a deployment wrote into C:\\ boot in an emulator.

The files (staged under Wine by stage.sh) go onto the NTFS system partition of an MBR
disk image (make_disk.py); QEMU boots it with software emulation, no network and no
display, COM1 into a file, under a time limit, and is stopped by its process id. The
chain: our first stage, which imitates Windows Boot Manager starting the deployment's
BCD entry (it loads \\grldr.mbr to 0:7C00), then grldr.mbr, which finds grldr; GRUB
shows the menu and after its 5-second time-out boots /rdos.ima through memdisk as
floppy drive A: (the disk image has no floppy drive, so only memdisk can give the
floppy's boot sector its drive); the floppy's boot sector prints its marker and
AUTOEXEC.BAT to COM1, counts down and restarts the machine, which ends QEMU (it runs
with -no-reboot). In the "reserved" layout the partitions in front of and behind the
system partition hold a stale /rdos.ima each, which must not be the one booted.

  boot_chain_test.py boot LAYOUT STAGED BUILT WORK
                                                   one layout (plain or reserved) boots
                                                   and shows exactly the expected text;
                                                   "plain" waits out the restart count,
                                                   "reserved" presses a key during it
  boot_chain_test.py corrupt STAGED BUILT WORK    one changed byte in each staged file
                                                   makes that check fail
  boot_chain_test.py packager SOURCE TOOLCHAIN DEPS STAGED WORK
                                                   a second build of SOURCE configured
                                                   with a packager's folder (dummy DOS
                                                   and Ghost files, a dummy boot
                                                   sector) builds its boot files; they
                                                   boot, and the floppy holds the
                                                   files in the right order

menu.lst and ghostwj.bat are not read by this boot chain (GRUB 2 has its own menu
built into grldr; the floppy has no DOS to run ghostwj.bat): the test compares their
bytes with the expected ones instead. Every staged boot file is also compared with
the one the program embeds (BUILT, the build's boot folder), because a byte the chain
never reads (an unused GRUB module, CONFIG.SYS on the floppy) cannot show in a boot.
"""

import concurrent.futures
import os
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True         # nothing goes into the source tree
sys.path.insert(0, HERE)
import make_disk  # noqa: E402

QEMU = "qemu-system-i386"
TIME_LIMIT = 150        # seconds for one boot
QUIET_LIMIT = 20        # seconds without a byte on COM1 end a boot (a good boot is
                        # never quiet for more than about 1 s: the menu counts down;
                        # the margin is for a machine busy with other tests)
EARLY_QUIET_LIMIT = 30  # the same before the first stage's line (a good boot: under
                        # 0.5 s on an idle machine, several seconds on a loaded one)

STAGE_LINE = b"QELMO-TEST-BOOTMGR: \\grldr.mbr loaded to 0:7C00, jumping\r\n"

# What the floppy's start-up file holds: fifteen lines, each ended by CR LF.
AUTOEXEC_BAT = b"".join(line + b"\r\n" for line in [
    b"@ECHO OFF",
    b"SET TZ=GMT-8",
    b"SET DIRCMD=/O:N",
    b"set LglDrv=27 * 26 Z 25 Y 24 X 23 W 22 V 21 U 20 T 19 S 18 R 17 Q 16 P 15",
    b"set LglDrv=%LglDrv% O 14 N 13 M 12 L 11 K 10 J 9 I 8 H 7 G 6 F 5 E 4 D 3 C",
    b"call setramd.bat %LglDrv%",
    b"SET LglDrv=",
    b"SET PATH=A:\\",
    b"xmsman",
    b"cwsdpr0",
    b"ndos -lfn -mountall -cp:936",
    b"%RAMD%:",
    b"call A:\\batch.bat",
    b"xmsman -c",
    b"ghostwj.bat",
])

FLOPPY_OUTPUT = (b"QELMO-FLOPPY-BOOT\r\nNo DOS in this build; AUTOEXEC.BAT:\r\n" + AUTOEXEC_BAT
                 + b"QELMO-FLOPPY-END\r\n")
FLOPPY_END = b"QELMO-FLOPPY-END\r\n"
# After its output the floppy counts 15 seconds down, one number a second, and then
# restarts the machine; a key restarts it at once.
RESTART_COUNT = b"Restart (any key: now) in"
COUNT_SECONDS = 15
RESTART_LIMITS = (12, 30)   # seconds from the end marker to the restart, without a key

# A stale floppy image on another partition of the disk: the same image with a
# different AUTOEXEC.BAT line, so that booting it shows.
DECOY_FROM, DECOY_TO = b"SET TZ=GMT-8\r\n", b"SET TZ=DECOY\r\n"

MENU_LST = b"\xEF\xBB\xBF" + b"".join(line + b"\r\n" for line in [
    b"timeout 5", b"default 0", b"color blue", b"", b"#graphicsmode -1 800:600", b"",
    b"#font /Boot/grub/234.hex", b"color border=0xffffff", b"",
    b"title YES" + b">" * 9, b"map --mem /rdos.ima (fd0)", b"map --hook", b"chainloader (fd0)+1",
    b"rootnoverify (fd0)", b"", b"title NO" + b"<" * 10, b"configfile (md)4+8",
])

# stage_deployment.exe (run by stage.sh) installs section "win7" from the data folder
# D:\merrin, with C: on disk 0 partition 1 and D: on disk 0 partition 2.
GHOSTWJ_BAT = b"ghost.exe -clone,mode=pload,src=1:2\\merrin\\win7.gho:1,dst=1:1 -fx -sure -rb"

# The GRUB menu on COM1: its entries, the count-down to 0, the default entry started.
GRUB_SIGNS = [b"GNU GRUB", b"*YES>>>>>>>>>", b"NO<<<<<<<<<<",
              b"executed automatically in 5s.", b"executed automatically in 0s.",
              b"Booting `YES>>>>>>>>>'"]

class Infrastructure(Exception):
    """The test could not be carried out (as opposed to a boot that went wrong)."""


_stages = {}


def stage_bin(work):
    """Our first stage, assembled once per work folder (before any thread starts)."""
    if work in _stages:
        return _stages[work]
    out = os.path.join(work, "bootmgr-stage.bin")
    r = subprocess.run(["nasm", "-f", "bin", "-o", out, os.path.join(HERE, "bootmgr-stage.asm")],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if r.returncode != 0:
        raise Infrastructure("nasm: " + r.stdout.decode(errors="replace"))
    _stages[work] = out
    return out


def build_disk(layout, files, work, name, others=None):
    disk = os.path.join(work, name + ".img")
    try:
        make_disk.make_disk(layout, files, stage_bin(work), disk, others)
    except make_disk.DiskError as e:
        raise Infrastructure("disk image: %s" % e)
    return disk


def boot(disk, serial_path, end_marker, restart=None):
    """Boots DISK in QEMU until END_MARKER has appeared on COM1, QEMU has ended, COM1
    has been quiet too long (QUIET_LIMIT, EARLY_QUIET_LIMIT) or TIME_LIMIT has passed.
    With RESTART ("wait" or "key") the boot goes on after END_MARKER until QEMU ends
    (the machine restarts); with "key" a key is pressed (through QEMU's monitor) as
    soon as END_MARKER shows. Returns the COM1 bytes, why the boot ended, the seconds
    it took and the seconds from END_MARKER to the end (None when it never showed)."""
    open(serial_path, "wb").close()
    log = open(serial_path + ".qemu.log", "wb")
    args = [QEMU, "-machine", "pc", "-accel", "tcg", "-m", "64",
            "-display", "none", "-nic", "none", "-monitor", "stdio", "-parallel", "none",
            "-serial", "file:" + serial_path, "-no-reboot", "-boot", "order=c",
            "-drive", "file=%s,format=raw,if=ide,index=0,media=disk" % disk]
    try:
        proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=log, stderr=subprocess.STDOUT)
    except OSError as e:
        raise Infrastructure("%s cannot start: %s" % (QEMU, e))
    start = time.monotonic()
    seen, last_change, why, marker_at = 0, start, None, None
    try:
        while why is None:
            time.sleep(0.1)
            now = time.monotonic()
            with open(serial_path, "rb") as f:
                data = f.read()
            if marker_at is None and end_marker in data:
                marker_at = now
                if restart == "key":
                    proc.stdin.write(b"sendkey ret\n")
                    proc.stdin.flush()
            if marker_at is not None and restart is None:
                time.sleep(0.3)         # whatever follows the marker comes with it
                why = "end marker"
            elif proc.poll() is not None:
                why = "QEMU ended (exit code %d)" % proc.returncode
                if proc.returncode != 0 and not data:
                    raise Infrastructure("%s failed: %s" % (QEMU, open(serial_path + ".qemu.log", "rb").read()))
            elif len(data) != seen:
                seen, last_change = len(data), now
            elif now - last_change > (QUIET_LIMIT if len(data) > len(STAGE_LINE) else EARLY_QUIET_LIMIT):
                why = "COM1 quiet for %.0f s" % (now - last_change)
            if why is None and now - start > TIME_LIMIT:
                why = "time limit of %d s" % TIME_LIMIT
    finally:
        if proc.poll() is None:
            os.kill(proc.pid, signal.SIGTERM)
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                os.kill(proc.pid, signal.SIGKILL)
                proc.wait()
        try:
            proc.stdin.close()
        except OSError:
            pass
        log.close()
    end = time.monotonic()
    with open(serial_path, "rb") as f:
        return f.read(), why, end - start, (end - marker_at if marker_at is not None else None)


def restart_problems(serial, why, after_end, restart):
    """What is wrong with the end of a floppy boot: after the end marker the count
    from COUNT_SECONDS down, one number a second (cut short by a key), a line end, and
    then the machine restarted (QEMU, run with -no-reboot, ended by itself)."""
    at = serial.find(FLOPPY_END)
    if at < 0:
        return []                       # chain_problems says what went wrong
    tail = serial[at + len(FLOPPY_END):]
    numbers = list(range(COUNT_SECONDS, 0, -1))
    counts = [RESTART_COUNT + b"".join(b" %d" % n for n in numbers[:k]) + b"\r\n"
              for k in range(1, len(numbers) + 1)]
    problems = []
    if restart == "wait" and tail != counts[-1]:
        problems.append("after the floppy's output came %r, expected the count %r" % (tail, counts[-1]))
    if restart == "key" and tail not in counts[:3]:
        problems.append("after the floppy's output and a key came %r, expected the count cut short" % tail)
    if not why.startswith("QEMU ended"):
        problems.append("the machine did not restart (%s)" % why)
    elif restart == "wait" and not RESTART_LIMITS[0] <= after_end <= RESTART_LIMITS[1]:
        problems.append("the restart came %.1f s after the floppy's output, expected about %d s"
                        % (after_end, COUNT_SECONDS))
    return problems


def chain_problems(serial, floppy_start, floppy_output):
    """What is wrong with the COM1 log of one boot: the first stage's line first, the
    GRUB menu counted down to its default entry, then exactly FLOPPY_OUTPUT from the
    floppy's boot sector (what follows it: restart_problems)."""
    problems = []
    if not serial.startswith(STAGE_LINE):
        problems.append("COM1 does not begin with the first stage's line")
    at = serial.find(floppy_start)
    grub = serial[len(STAGE_LINE):at if at >= 0 else len(serial)]
    missing = [s.decode() for s in GRUB_SIGNS if s not in grub]
    if missing:
        problems.append("the GRUB menu did not show %s" % missing)
    if at < 0:
        problems.append("the floppy's boot sector did not run (no %s)" % floppy_start.decode())
    elif floppy_output is not None and serial[at:at + len(floppy_output)] != floppy_output:
        end = serial.find(FLOPPY_END, at)
        shown = serial[at:end + len(FLOPPY_END)] if end >= 0 else serial[at:]
        problems.append("the floppy printed %r, expected %r" % (shown, floppy_output))
    return problems


def file_problems(files, built=None):
    """The staged files against their expected bytes: menu.lst and ghostwj.bat, which
    this chain does not read, against the test's own texts; with BUILT (the boot
    files the program embeds), every boot file against the one embedded, so that a
    changed byte the chain does not read fails too."""
    problems = []
    for name, want in (("menu.lst", MENU_LST), ("ghostwj.bat", GHOSTWJ_BAT)):
        got = open(os.path.join(files, name), "rb").read()
        if got != want:
            problems.append("%s holds %r, expected %r" % (name, got, want))
    for name in ("rdos.ima", "grldr", "menu.lst", "grldr.mbr") if built else ():
        if open(os.path.join(files, name), "rb").read() != open(os.path.join(built, name), "rb").read():
            problems.append("%s differs from the boot file the program embeds" % name)
    return problems


def decoy_image(files):
    data = open(os.path.join(files, "rdos.ima"), "rb").read()
    if data.count(DECOY_FROM) != 1:
        raise Infrastructure("%r is not in rdos.ima once" % DECOY_FROM)
    return data.replace(DECOY_FROM, DECOY_TO)


def run_case(layout, files, built, work, name, restart):
    """Checks the files, builds the disk (with a stale /rdos.ima on the other
    partitions of the "reserved" layout), boots it; returns (problems, serial, why,
    seconds)."""
    problems = file_problems(files, built)
    others = {"rdos.ima": decoy_image(files)} if layout == "reserved" else {}
    disk = build_disk(layout, files, work, name, others)
    serial, why, took, after_end = boot(disk, os.path.join(work, name + ".serial"), FLOPPY_END, restart)
    if DECOY_TO in serial:
        problems.append("the loader booted a stale /rdos.ima of another partition")
    problems += chain_problems(serial, b"QELMO-FLOPPY-BOOT", FLOPPY_OUTPUT)
    problems += restart_problems(serial, why, after_end, restart)
    return problems, serial, why, took


def report(name, problems, why, took):
    print("%s: %s after %.1f s (%s)" % (name, "FAIL" if problems else "ok", took, why))
    for p in problems:
        print("  - " + p)


def cmd_boot(layout, files, built, work):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    problems, serial, why, took = run_case(layout, files, built, work, layout,
                                           "wait" if layout == "plain" else "key")
    report("boot " + layout, problems, why, took)
    if problems:
        sys.stdout.write(serial.decode("latin-1"))
    return 1 if problems else 0


# One changed byte per staged file: (file, how to find the byte, the byte there, the
# byte put in, what must go wrong). For the three files the chain reads, the byte is
# one it reads, and the boot must go wrong at that file's step.
def byte_in(data, needle, offset):
    at = data.find(needle)
    if at < 0:
        raise Infrastructure("%r not found" % needle)
    return at + offset


CORRUPTIONS = [
    # its first instruction, the jump over its parameter block, becomes a no-op: the
    # first stage runs, GRUB never starts
    ("grldr.mbr", lambda d: 0, 0xEB, 0x90, "no GRUB"),
    # its first instruction, cld, becomes std: its copy of itself runs backwards and
    # GRUB never starts
    ("grldr", lambda d: 0, 0xFC, 0xFD, "no GRUB"),
    # "GMT-8" in AUTOEXEC.BAT inside the floppy image becomes "GMT-9": the floppy
    # shows the change
    ("rdos.ima", lambda d: byte_in(d, b"SET TZ=GMT-8\r\n", 11), ord("8"), ord("9"), "floppy differs"),
    # not read by this chain: "files=10" in the floppy's CONFIG.SYS becomes
    # "files=11", "timeout 5" in menu.lst "timeout 4", "-rb" in the Ghost line "-rc"
    ("rdos.ima", lambda d: byte_in(d, b"files=10\r\n", 7), ord("0"), ord("1"), "file differs"),
    ("menu.lst", lambda d: byte_in(d, b"timeout 5", 8), ord("5"), ord("4"), "file differs"),
    ("ghostwj.bat", lambda d: len(d) - 1, ord("b"), ord("c"), "file differs"),
]


def cmd_corrupt(files, built, work):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    stage_bin(work)
    cases = []
    for i, (name, where, old, new, expect) in enumerate(CORRUPTIONS):
        folder = os.path.join(work, "changed-%d-%s" % (i + 1, name))
        shutil.rmtree(folder, ignore_errors=True)
        shutil.copytree(files, folder)
        path = os.path.join(folder, name)
        data = bytearray(open(path, "rb").read())
        at = where(bytes(data))
        if data[at] != old:
            raise Infrastructure("%s byte %d is %02X, not %02X as this test expects" % (name, at, data[at], old))
        data[at] = new
        open(path, "wb").write(bytes(data))
        cases.append((name, at, old, new, folder, expect))

    def one(case):
        name, at, old, new, folder, expect = case
        if expect == "file differs":
            return case, file_problems(folder, built), b"", "no boot needed", 0.0
        problems, serial, why, took = run_case("plain", folder, built, work, os.path.basename(folder), "key")
        return case, problems, serial, why, took

    failures = 0
    with concurrent.futures.ThreadPoolExecutor(len(cases)) as pool:
        for case, problems, serial, why, took in pool.map(one, cases):
            name, at, old, new, folder, expect = case
            label = "%s byte %d %02X->%02X" % (name, at, old, new)
            # The change must be caught, and at the step of the file changed.
            if expect == "no GRUB":
                right = serial.startswith(STAGE_LINE) and b"GNU GRUB" not in serial
            elif expect == "floppy differs":
                right = b"QELMO-FLOPPY-BOOT" in serial and any("floppy printed" in p for p in problems)
            else:
                right = bool(problems)
            ok = bool(problems) and right
            print("%s: %s (%s, %.1f s)" % (label, "caught" if ok else "NOT CAUGHT as expected", why, took))
            for p in problems:
                print("  - " + p[:300])
            if not ok:
                failures += 1
                sys.stdout.write(serial.decode("latin-1")[-2000:])
    return 1 if failures else 0


# The packager build. Dummy files stand in for DOS and Ghost; our packager-boot.asm
# stands in for the packager's boot sector and lists the floppy's root folder.
PACKAGER_START = b"QELMO-TEST-PACKAGER-BOOT\r\n"
PACKAGER_END = b"QELMO-TEST-PACKAGER-END\r\n"
DUMMY_FLOPPY = {                       # path in floppy/: size (bytes of a dummy text)
    "IO.SYS": 3000, "MSDOS.SYS": 157, "COMMAND.COM": 2100, "GHOST.EXE": 4100,
    "NDOS.EXE": 1500, "HIMEM.SYS": 900, "NLS/936.CPI": 700,
}
# The order the packager option promises: IO.SYS, MSDOS.SYS, COMMAND.COM, then the
# program's own CONFIG.SYS, AUTOEXEC.BAT, BATCH.BAT, then the rest by name (a folder
# where its first file comes). (name, attribute byte, size); IO.SYS and MSDOS.SYS are
# system, hidden and read-only; NLS is a folder.
PACKAGER_ROOT = [
    (b"IO      SYS", 0x27, 3000), (b"MSDOS   SYS", 0x27, 157), (b"COMMAND COM", 0x20, 2100),
    (b"CONFIG  SYS", 0x20, 127), (b"AUTOEXECBAT", 0x20, len(AUTOEXEC_BAT)), (b"BATCH   BAT", 0x20, 450),
    (b"GHOST   EXE", 0x20, 4100), (b"HIMEM   SYS", 0x20, 900), (b"NDOS    EXE", 0x20, 1500),
    (b"NLS        ", 0x10, 0),
]


def dummy(path, size):
    text = ("dummy %s for the boot test, not DOS or Ghost\r\n" % path).encode()
    return (text * (size // len(text) + 1))[:size]


def packager_problems(serial):
    """The listing on COM1: the entries of PACKAGER_ROOT in that order, IO.SYS at
    cluster 2, each file's clusters after the ones of the file before it."""
    at = serial.find(PACKAGER_START)
    if at < 0:
        return ["the packager's boot sector did not run"]
    lines = serial[at + len(PACKAGER_START):].split(b"\r\n")
    if lines[-2:] != [PACKAGER_END.rstrip(), b""]:
        return ["the listing does not end with the end marker: %r" % serial[at:]]
    rows = []
    for line in lines[:-2]:
        if len(line) != 11 + 1 + 2 + 1 + 4 + 1 + 8:
            return ["unexpected listing line %r" % line]
        rows.append((line[:11], int(line[12:14], 16), int(line[15:19], 16), int(line[20:28], 16)))
    problems = []
    got = [(n, a, z) for n, a, _, z in rows]
    if got != PACKAGER_ROOT:
        problems.append("the floppy's root holds %r, expected %r" % (got, PACKAGER_ROOT))
    clusters = [c for _, _, c, z in rows]
    if not rows or rows[0][2] != 2:
        problems.append("IO.SYS does not start at cluster 2")
    if clusters != sorted(clusters) or len(set(clusters)) != len(clusters):
        problems.append("the files' data do not follow the copy order: clusters %r" % clusters)
    return problems


def cmd_packager(source, toolchain, deps, staged, work):
    """Configures a second build of SOURCE with the packager option pointing at a
    folder of dummy files, builds only its boot files, and boots them (with the
    staged ghostwj.bat beside them)."""
    os.makedirs(work, exist_ok=True)
    pkg = os.path.join(work, "payload")
    shutil.rmtree(pkg, ignore_errors=True)
    os.makedirs(os.path.join(pkg, "floppy", "NLS"))
    for path, size in DUMMY_FLOPPY.items():
        open(os.path.join(pkg, "floppy", path), "wb").write(dummy(path, size))
    r = subprocess.run(["nasm", "-f", "bin", "-o", os.path.join(pkg, "floppy", "BOOTSECT.BIN"),
                        os.path.join(HERE, "packager-boot.asm")], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if r.returncode != 0:
        raise Infrastructure("nasm: " + r.stdout.decode(errors="replace"))
    listed = sorted("floppy/" + p for p in list(DUMMY_FLOPPY) + ["BOOTSECT.BIN"])
    r = subprocess.run(["sha256sum"] + listed, cwd=pkg, stdout=subprocess.PIPE)
    open(os.path.join(pkg, "SHA256SUMS"), "wb").write(r.stdout)

    build = os.path.join(work, "build")
    for step in (["cmake", "-S", source, "-B", build, "-G", "Ninja", "-DCMAKE_TOOLCHAIN_FILE=" + toolchain,
                  "-DQELMO_DEPS_DIR=" + deps, "-DQELMO_BOOT_PAYLOAD_DIR=" + pkg],
                 ["cmake", "--build", build, "--target", "boot_files_built"]):
        r = subprocess.run(step, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if r.returncode != 0:
            raise Infrastructure("%s: %s" % (" ".join(step), r.stdout.decode(errors="replace")[-3000:]))
    boot_dir = os.path.join(build, "resources", "boot")

    files = os.path.join(work, "files")
    shutil.rmtree(files, ignore_errors=True)
    os.makedirs(files)
    for n in ("rdos.ima", "grldr", "menu.lst", "grldr.mbr"):
        shutil.copy(os.path.join(boot_dir, n), files)
    shutil.copy(os.path.join(staged, "ghostwj.bat"), files)

    problems = file_problems(files)
    disk = build_disk("plain", files, work, "packager")
    serial, why, took, _ = boot(disk, os.path.join(work, "packager.serial"), PACKAGER_END)
    problems += chain_problems(serial, PACKAGER_START, None)
    problems += packager_problems(serial)
    report("packager build", problems, why, took)
    if problems:
        sys.stdout.write(serial.decode("latin-1"))
    return 1 if problems else 0


def main(argv):
    try:
        if len(argv) == 5 and argv[0] == "boot":
            return cmd_boot(*argv[1:])
        if len(argv) == 4 and argv[0] == "corrupt":
            return cmd_corrupt(*argv[1:])
        if len(argv) == 6 and argv[0] == "packager":
            return cmd_packager(*argv[1:])
    except Infrastructure as e:
        print("boot_chain_test.py: cannot run the test: %s" % e)
        return 2
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
