// Owners and access lists of folders: a folder made with them, and an existing folder
// given them, on Windows' own terms. Callers go through the platform interface
// (base/platform.h), which tests replace: Wine keeps no access lists.
#pragma once

#include <string>

// CreateDirectoryA(path) with the security descriptor `sddl`. 0 or the error.
unsigned long create_folder_with_security(const std::string& path, const std::string& sddl);

// The folder at `path` (never a link in its place) gets the owner and the protected
// access list of `sddl`. 0; ERROR_DIRECTORY when no plain folder is there; or the error.
unsigned long give_folder_security(const std::string& path, const std::string& sddl);
