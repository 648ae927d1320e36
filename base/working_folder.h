// The engine's working folder "C:\talvo" and its download folder, made the program's
// alone before anything is written there or started from there.
#pragma once

#include <string>

// Each folder is made with the owner and the protected access list of
// kWorkingFolderSecurity (base/engine_files.h), or, when it is there already, given
// them; something else standing in a folder's place (a file, a link) is moved aside and
// the folder made anew. Then whatever the program does not write in them goes: files
// and links are removed, folders removed when empty and moved aside whole otherwise
// (to kMovedAsidePrefix followed by a number). False, with the reason for the user in
// `problem` (when given), when a folder cannot be made so or something cannot go.
bool prepare_working_folders(std::string* problem);

// The text that says why the engine is not started.
std::string unsafe_working_folder_message(const std::string& path, unsigned long error, bool is_folder);
