// The boot files in the system drive's root: the loader "grldr" (and, on the BCD
// route, its boot-sector file "grldr.mbr"), the loader menu "menu.lst" and the boot
// floppy image "rdos.ima", all carried in the program.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "deploy/deploy_status.h"

struct BootFile {
    const char* name;  // file name in the system drive's root
    int resource_id;   // the embedded bytes
};

// The files for a version code, in writing order ("grldr.mbr" last, codes 4 to 6 only).
std::vector<BootFile> boot_files_for(int32_t windows_version_code);

// Writes each file whole, in order, over whatever file is there (clearing its
// hidden, system and read-only attributes): beside its place first, then moved there
// in one step, so no file is ever seen half written; handling pending messages after each;
// stops at the first file that cannot be written (or is missing from the program),
// and before the next file once `stop` says so.
DeployStatus write_boot_files(const std::function<bool()>& stop = {});
