// The download engine's twelve files, carried inside the program and written to the
// working folder "C:\talvo" (the library) and "C:\talvo\download" (the rest).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct EngineFile {
    const char* name;    // file name
    const char* folder;  // folder with a trailing backslash
    int resource_id;     // its embedded bytes
};

extern const char kWorkingFolder[];   // "C:\talvo"
extern const char kDownloadFolder[];  // "C:\talvo\download"
// The owner and access list the working folder and its download folder are made with,
// or given when they are there already (SDDL): owned by the administrators; the list
// protected from inheritance; administrators and the system have full control,
// everyone else may read and run; inherited by everything inside.
extern const char kWorkingFolderSecurity[];
// What stood in the working folders without being the program's and held something
// is moved to this name followed by a number: "C:\talvo-moved-1", ...
extern const char kMovedAsidePrefix[];

// The table, in the order the files are written and checked.
const std::vector<EngineFile>& engine_files();
std::string engine_file_path(const EngineFile& f);

// Makes the two folders the program's alone (prepare_working_folders, base/
// working_folder.h: only administrators and the system may change them, everyone may
// read and run what they hold, and nothing the program does not write stays there)
// and writes every file of the table, in table order, whole, replacing what is there.
// Results are not reported; a file that cannot be opened (in use by a running engine)
// keeps its content and the next one is written. When the folders cannot be made the
// program's, nothing is written.
void write_engine_files();

// Makes the two folders the program's alone (as write_engine_files does), then makes
// sure that every engine file on disk holds exactly the bytes the program carries: a
// file that differs (or is missing) is written again. Each file is then kept open
// against writing, renaming and deleting for the rest of the run, so what was checked
// is what the engine loads and starts. False when a folder or a file could not be
// made right; the engine must then not be loaded. For a folder, `problem` (when
// given) gets the text that tells the user why.
bool secure_engine_files(std::string* problem = nullptr);

// Thread entry: writes the engine files and ends.
DWORD WINAPI run_engine_unpack_thread(LPVOID);
