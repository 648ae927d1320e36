// Engine files table and writer.
#include "app/engine_files.h"

#include "app/embedded.h"
#include "resources/resource_ids.h"

// Writes the engine's files from embedded resources into fixed folders on C:. engine_files lists
// each file's name, folder and resource id; write_engine_files makes both folders, then writes
// each file whole, replacing any already there. run_engine_unpack_thread runs that as a thread
// entry.
const char kWorkingFolder[] = "C:\\talvo";
const char kDownloadFolder[] = "C:\\talvo\\download";

// Built once, on the first call, and kept for the program's life; each folder ends in a backslash,
// so engine_file_path only joins folder and name.
const std::vector<EngineFile>& engine_files() {
    static const std::vector<EngineFile> table = {
        {"xldl.dll", "C:\\talvo\\", IDR_ENGINE_XLDL},
        {"atl71.dll", "C:\\talvo\\download\\", IDR_ENGINE_ATL71},
        {"dl_peer_id.dll", "C:\\talvo\\download\\", IDR_ENGINE_DL_PEER_ID},
        {"download_engine.dll", "C:\\talvo\\download\\", IDR_ENGINE_DOWNLOAD_ENGINE},
        {"id.dat", "C:\\talvo\\download\\", IDR_ENGINE_ID_DAT},
        {"MiniThunderPlatform.exe", "C:\\talvo\\download\\", IDR_ENGINE_MINI_THUNDER},
        {"minizip.dll", "C:\\talvo\\download\\", IDR_ENGINE_MINIZIP},
        {"msvcp71.dll", "C:\\talvo\\download\\", IDR_ENGINE_MSVCP71},
        {"msvcr71.dll", "C:\\talvo\\download\\", IDR_ENGINE_MSVCR71},
        {"XLBugHandler.dll", "C:\\talvo\\download\\", IDR_ENGINE_BUG_HANDLER},
        {"XLBugReport.exe", "C:\\talvo\\download\\", IDR_ENGINE_BUG_REPORT},
        {"zlib1.dll", "C:\\talvo\\download\\", IDR_ENGINE_ZLIB1},
    };
    return table;
}

std::string engine_file_path(const EngineFile& f) { return std::string(f.folder) + f.name; }

namespace {

void write_whole_file(const std::string& path, const EmbeddedData& content) {
    if (!content.found()) return;  // never leave an empty file in place of the real one
    // CREATE_ALWAYS empties an existing file; with share mode 0 the open fails while another
    // process holds the file, which then stays as it was.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    if (content.size) WriteFile(h, content.data, static_cast<DWORD>(content.size), &written, nullptr);
    CloseHandle(h);
}

}  // namespace

void write_engine_files() {
    // The parent must exist before its subfolder can be made; a folder that already exists makes
    // the call fail, which is ignored.
    CreateDirectoryA(kWorkingFolder, nullptr);
    CreateDirectoryA(kDownloadFolder, nullptr);
    for (const EngineFile& f : engine_files()) {
        write_whole_file(engine_file_path(f), embedded_resource(f.resource_id));
    }
}

DWORD WINAPI run_engine_unpack_thread(LPVOID) {
    write_engine_files();
    return 0;
}
