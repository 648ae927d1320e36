// What is checked before anything is staged, so that the restart a deployment asks
// for leads into a restore, a backup or an install that can run: a machine the boot
// files can start, a restore image that is an existing file off the partition it
// writes over and is named by a full path that the boot floppy's DOS can read, a
// backup whose folder is there and whose drive has room for the dump, and an install
// image that is still a file. Each lies on the volume its drive letter names, which
// is the partition Ghost reads at the next start.
//
// Each check gives the message for the user, or the empty text when the deployment
// may go on. The decisions are plain functions of the facts; the *_refusal routines
// gather the facts (files, drives, space) and call them.
#pragma once

#include <cstdint>
#include <string>

// ---- The machine ----

// A machine whose start the boot files cannot take: a UEFI start (the loader chain
// needs BIOS), or the boot.ini route (Windows 2000, XP, 2003) in a build without a
// loader that NTLDR can start. Asked by the install click before any download and by
// every deployment before it writes.
std::string machine_refusal();

// ---- Paths ----

enum class PathKind { missing, file, folder };

// What is at `path`, asked through the wide-character call (in the long-path form
// past MAX_PATH).
PathKind path_kind(const std::string& path);

// Where what a path opens lies, against the volume its drive letter names. Ghost at
// the next start reads the letter's own partition; a folder link on the way (a
// junction, a volume mounted in a folder, a symbolic link), which Windows follows,
// leads to another volume, and at that path on the letter's partition Ghost finds
// nothing (or writes where Windows never looks).
struct VolumePlace {
    enum class Kind { on_its_drive, elsewhere, unknown };
    Kind kind = Kind::unknown;
    // Elsewhere, and there is the system drive's volume.
    bool on_system_volume = false;
    unsigned long error = 0;  // unknown: the Windows error
};
// The volume serial number of what `path` opens (GetFileInformationByHandle) against
// that of its drive's root (GetVolumeInformationA) and of the system drive's root.
// Two volumes that share a serial number (a partition cloned with its serial) are
// taken for one: a file on its own drive is never refused for it.
VolumePlace volume_place(const std::string& path);
// The message for `what` ("系统镜像", "数据文件夹") at `path` when it does not lie on
// its drive's volume or cannot be placed; the empty text when it lies there.
std::string volume_place_message(const std::string& what, const std::string& path, const VolumePlace& place);

// A drive the Ghost line cannot name: its disk and partition numbers cannot be read
// (a SUBST or network drive, no such drive). The message names the path's drive; the
// empty text when both numbers are there.
std::string drive_location_message(const std::string& path);

// ---- The system restore ----

// The form of a restore image path: a drive letter, ":", "\", then "\" as the only
// separator (what Ghost reads as the path on that drive's partition), and no level
// that Windows rewrites before it looks (one that ends in "." or a blank, such as
// "x.gho." or a "." or ".." level, or an empty one): Ghost is given the path as it
// is written, and no file has such a name. A "?" stands
// for a character that code page 936 cannot write (the edit box and the ANSI calls
// hand such a name over with "?" in its place): DOS at the next start could not read
// the name, and the message says so.
std::string restore_path_form_message(const std::string& path);

struct RestoreImageFacts {
    PathKind kind = PathKind::missing;
    // The image's drive is the system drive: the same letter, or the same disk and
    // partition numbers (another letter for the same volume), or a link on the way
    // leads to the system volume.
    bool on_system_partition = false;
    VolumePlace place;
};
// The image found at a path of good form: it must be a file, on the volume of its
// drive letter, and not on the partition that Ghost writes over while it reads the
// image.
std::string restore_image_message(const std::string& path, const RestoreImageFacts& facts);

// Everything "立即还原" checks for the path field's text before the restore is
// staged: the form, the bytes the Ghost line cannot carry, the partition, the file.
std::string system_restore_refusal(const std::string& path);

// ---- The system backup ----

constexpr int64_t kGiBytes = 1024LL * 1024 * 1024;
// Added to the space used on the system drive: what the drive gains before the
// restart (the deployment's own boot files, logs, updates) and Ghost's own records.
constexpr int64_t kDumpMargin = 256LL * 1024 * 1024;

// The size the dump is reckoned at: the bytes used on the system drive, with no
// credit for Ghost's compression (compressed files, pictures and videos do not
// shrink), plus kDumpMargin. Above what Ghost writes on nearly every machine: a
// backup that might have fitted is refused rather than one that runs out of room
// after "-sure" has let Ghost write over the earlier backup.
int64_t system_dump_estimate(int64_t system_used);

struct BackupRoom {
    int64_t system_used = -1;     // bytes used on the system drive; -1 unknown
    int64_t data_free = -1;       // bytes free on the data drive; -1 unknown
    int64_t earlier_backup = 0;   // the "talvo.gho" that the dump replaces
};
// Whether the data drive (its letter and colon, e.g. "D:") has room for the dump:
// its free space and the earlier backup's size against system_dump_estimate. The
// message names the room needed and the room there is.
std::string backup_room_message(const std::string& data_drive, const BackupRoom& room);

// Everything "确定" of the system backup checks before the backup is staged: the
// machine, the data folder (made again when it is gone), "talvo.gho" not a folder,
// the data drive off the system partition, and the room.
std::string system_backup_refusal();

// "12.34 GB": bytes in GiB with two decimals, rounded up (a size needed) or down (a
// size there is).
std::string gigabytes_text(int64_t bytes, bool round_up);

// ---- The install ----

// The install's image: AppState.data_folder + "\" + AppState.selected_section + ".gho".
std::string install_image_path();
// The install's image when it is no file: a folder of its name (as the install click
// says it), or nothing there (gone since the click). The empty text for a file.
std::string install_image_message(const std::string& image, PathKind kind);
// `what` at `path` lies on the system partition that the install writes over.
std::string install_on_system_message(const std::string& what, const std::string& path);

// Everything the install click asks before an image is downloaded: the machine, the
// data and system drives' disk and partition numbers, the data folder off the
// system partition and (when it is there) on its drive's volume.
std::string install_click_refusal();
// What the install's deployment asks right before its first write (the image may
// have gone during the countdown): the data folder off the system partition, the
// image a file, both on the data drive's volume.
std::string install_image_refusal();
