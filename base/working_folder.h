// The engine's working folder "C:\talvo" and its download folder, made the program's
// alone before anything is written there or started from there.
#pragma once

#include <string>

// Each folder is made anew with the owner and the protected access list of
// kWorkingFolderSecurity (base/engine_files.h), or kept when what is there is already
// exactly that: a plain folder owned by the administrators or the system whose
// protected list lets no one else write. Anything else at a folder's name (someone
// else's folder, a file, a link, a folder whose list cannot be read) is moved aside
// whole (to kMovedAsidePrefix followed by a number) before the folder is made: no handle
// opened on it before can reach the folder the program uses. On a drive that keeps no
// owners or lists (FAT32) the folder found is kept. Then whatever the program does not
// write in them goes (remove_from_working_folder). False, with the reason for the user
// in `problem` (when given), when a folder cannot be made so or something cannot go.
bool prepare_working_folders(std::string* problem);

// What the program does with what it finds at a working folder's name, from what
// reading its owner and list answered (`read_error`: 0, ERROR_DIRECTORY for no plain
// folder, or the error of the open), whether what was read makes it the program's alone
// (`the_programs`), and whether the drive keeps the owner and list a folder is made with
// at all (`drive_keeps_lists`; FAT32 keeps none; asked only of a plain folder that is
// not the program's or whose list could not be read): kept; moved aside whole, for a
// fresh folder to be made; or gone already, so the folder is made.
enum class FoundFolder { keep, move_aside, gone };
FoundFolder judge_found_folder(unsigned long read_error, bool the_programs, bool drive_keeps_lists);

// Removes what is at `path` in a working folder, never reaching past it: a file or a
// link goes itself (never what it leads to, and no attribute is changed: through a hard
// link they are another file's) once no other handle is open on it, an empty folder is
// removed, and what cannot go so is moved aside whole. 0 (also when nothing is there)
// or the error.
unsigned long remove_from_working_folder(const std::string& path);

// The text that says why the engine is not started.
std::string unsafe_working_folder_message(const std::string& path, unsigned long error, bool is_folder);
