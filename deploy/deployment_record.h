// The record of what deployments change on this machine, as it was before the first
// of them changed it: the files (bytes and attributes, or that there was none), what
// each deployment wrote or was about to write into them, whether a boot-entry command
// may have run, and the boot manager's time-out. It is written to the system drive
// before the first write of a deployment and kept there until all of it has been put
// back, so that whichever run takes back (the one that wrote, a later one after a
// kill, a crash or a power cut, another copy of the program) puts back the user's own
// bytes, never files a deployment staged. A reinstall takes the record away with the
// system drive's content: it never outlives the system it describes.
//
// Copies of the program keep to one deployment at a time through a lock between
// processes: the copy that holds it owns the record until the record is gone or the
// copy ends; a copy killed or crashed leaves the lock free and the record on disk for
// the next run to build on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/file_output.h"
#include "deploy/boot_entry.h"

struct RecordedFile {
    FileSnapshot before;            // as it was before any deployment wrote it
    std::vector<uint64_t> written;  // content_hash of what deployments wrote or were about to write
};

struct DeploymentRecord {
    std::vector<RecordedFile> files;   // in the order they are written: put back last first
    bool entry_touched = false;        // a boot-entry command may have run: the entry goes
    BootManagerTimeout timeout_before;  // the boot manager's time-out before the first deployment
    bool timeout_touched = false;      // the time-out command may have run

    bool empty() const { return files.empty() && !entry_touched && !timeout_touched; }
    // The file recorded for `path` (the case of ASCII letters ignored); nullptr when none.
    RecordedFile* find(const std::string& path);
};

// A 64-bit hash of a file's bytes (FNV-1a): tells a deployment's own content apart
// from anything else.
uint64_t content_hash(const std::string& bytes);

// The record as it is stored, and back; decoding fails on anything but a whole record
// of this form (a torn or altered file).
std::string encode_deployment_record(const DeploymentRecord& record);
bool decode_deployment_record(const std::string& stored, DeploymentRecord* out);

// What a recorded file is now: still as it was before (nothing written, or put back
// already), as a deployment wrote it (its hash is among `written`, or `marked_ours`:
// what is there, or that nothing is, is a deployment's doing, as a boot.ini that only
// a deployment's values changed), or changed by something else since: then the record
// no longer speaks for it.
enum class RecordedFileNow { as_before, as_written, changed };
RecordedFileNow judge_recorded_file(const RecordedFile& recorded, const FileSnapshot& now, bool marked_ours);

// The order in which a take-back puts the recorded files back, as indexes into
// `files`: last written first, but root + "boot.bak" never before root + "boot.ini"
// (while boot.ini holds the entry, boot.bak is how the boot chain puts it back).
std::vector<size_t> take_back_order(const std::vector<RecordedFile>& files, const std::string& root);

// The name under which a take-back that gives up keeps the user's bytes of `path`:
// "<path>.original" (n = 0), then "<path>.original.1", "<path>.original.2", ...
std::string original_copy_name(const std::string& path, int n);

// The record's file: "qelmo-undo.dat" in the system drive's root.
std::string deployment_record_path();
// A folder or a link at the record's name is no record: it is moved aside (to the
// name followed by ".moved-" and a number) and taken for none.
enum class RecordOnDisk { none, read, unreadable };
RecordOnDisk read_deployment_record(DeploymentRecord* out);
// Written whole in one step (commit_whole_file); false when it could not be.
bool write_deployment_record(const DeploymentRecord& record);
bool remove_deployment_record();

// The lock between copies of the program. True when the calling thread holds it
// (now, or already); false while another copy (another process, or another thread)
// holds it. A copy that ends, however it ends, lets it go.
bool claim_deployment_record();
void release_deployment_record();
