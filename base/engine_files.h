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
// The access list the working folder is created with (SDDL): protected from
// inheritance; administrators and the system have full control, everyone else may
// read and run; inherited by everything inside.
extern const char kWorkingFolderSecurity[];

// The table, in the order the files are written and checked.
const std::vector<EngineFile>& engine_files();
std::string engine_file_path(const EngineFile& f);

// Creates the two folders (a folder created here may be changed only by administrators
// and the system; everyone may read and run what it holds) and writes every file of the table, in table order, whole,
// replacing what is there. Results are not reported; a file that cannot be opened
// (in use by a running engine) keeps its content and the next one is written.
void write_engine_files();

// Makes sure that every engine file on disk holds exactly the bytes the program
// carries: a file that differs (or is missing) is written again. Each file is then
// kept open against writing, renaming and deleting for the rest of the run, so what
// was checked is what the engine loads and starts. False when a file could not be
// made right; the engine must then not be loaded.
bool secure_engine_files();

// Thread entry: writes the engine files and ends.
DWORD WINAPI run_engine_unpack_thread(LPVOID);
