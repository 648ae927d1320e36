// Owners and access lists of folders: a folder made with them, what a folder has, and
// whether that makes it the program's alone, on Windows' own terms. Callers go through
// the platform interface (base/platform.h), which tests replace: Wine keeps no access
// lists.
#pragma once

#include <string>

// CreateDirectoryA(path) with the security descriptor `sddl`. 0 or the error.
unsigned long create_folder_with_security(const std::string& path, const std::string& sddl);

// The owner and access list of the folder at `path` itself (never of what a link in its
// place leads to), as SDDL text. 0; ERROR_DIRECTORY when no plain folder is there; or
// the error of the open.
unsigned long read_folder_security_of(const std::string& path, std::string* sddl);

// Whether the owner and access list in `sddl` make a folder the program's alone: owned
// by the administrators or the system, its list protected from inheritance, and no one
// else allowed anything but to read and run. An entry that lets another account write,
// delete, change the list or take ownership (even one that applies only to what the
// folder will hold), an entry of a kind not known here, a missing list and a null list
// (which lets everyone do anything) all say no.
bool security_is_the_programs(const std::string& sddl);
