// Engine files table and writer.
#include "base/engine_files.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/embedded.h"
#include "base/file_output.h"
#include "base/handles.h"
#include "base/working_folder.h"
#include "resources/resource_ids.h"

const char kWorkingFolder[] = "C:\\talvo";
const char kDownloadFolder[] = "C:\\talvo\\download";
const char kWorkingFolderSecurity[] = "O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;FRFX;;;WD)";
const char kMovedAsidePrefix[] = "C:\\talvo-moved-";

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

// Whether the name at `path` is free, or names a plain file that has no other name. A
// hard link (a standard user may link a name to any file on the drive they can open)
// and a link of any other kind say no: what is written through them lands elsewhere.
bool names_a_file_of_its_own(const std::string& path) {
    Handle file(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return GetLastError() == ERROR_FILE_NOT_FOUND;
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(file.get(), &info)) return false;
    const DWORD not_plain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    return !(info.dwFileAttributes & not_plain) && info.nNumberOfLinks == 1;
}

// Written in place only over a file of its own; any other name is removed (or moved
// aside) first and the file made new, never written through. Never leaves an empty
// file in place of the real one; a write cut short leaves none.
void write_engine_file(const std::string& path, const EmbeddedData& content) {
    if (!content.found()) return;
    if (!names_a_file_of_its_own(path) && remove_from_working_folder(path) != ERROR_SUCCESS) return;
    write_whole_file(path, content.data, content.size);
}

bool same_bytes(HANDLE h, const EmbeddedData& content) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size) || static_cast<uint64_t>(size.QuadPart) != content.size) return false;
    std::vector<char> buf(64 * 1024);
    const char* expected = static_cast<const char*>(content.data);
    size_t at = 0;
    while (at < content.size) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(buf.size(), content.size - at));
        if (!ReadFile(h, buf.data(), want, &got, nullptr) || got == 0) return false;
        if (std::memcmp(buf.data(), expected + at, got) != 0) return false;
        at += got;
    }
    DWORD extra = 0;
    char probe;
    return ReadFile(h, &probe, 1, &extra, nullptr) && extra == 0;
}

// Opens the file for reading while nobody may write, rename or delete it.
HANDLE open_locked(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

std::vector<HANDLE>& held_engine_files() {
    static std::vector<HANDLE>* held = new std::vector<HANDLE>();
    return *held;
}

// The engine file at `path`, opened locked, once its bytes are `content`: a file
// being written at this moment (the start-up writer) gets a few tries.
Handle open_engine_file_as_written(const std::string& path, const EmbeddedData& content) {
    Handle h(open_locked(path));
    for (int attempt = 0; attempt < 5 && (!h || !same_bytes(h.get(), content)); ++attempt) {
        h.reset();
        if (attempt) Sleep(100);
        write_engine_file(path, content);
        h.reset(open_locked(path));
        if (h && !same_bytes(h.get(), content)) h.reset();
    }
    return h;
}

// The start-up writer and the check before loading take turns: one at a time makes
// the folders the program's and writes into them.
std::mutex& folder_turn() {
    static std::mutex* turn = new std::mutex();
    return *turn;
}

}  // namespace

bool secure_engine_files(std::string* problem) {
    std::lock_guard<std::mutex> turn(folder_turn());
    std::vector<HANDLE>& held = held_engine_files();
    if (!held.empty()) return true;
    if (!prepare_working_folders(problem)) return false;
    std::vector<Handle> opened;
    for (const EngineFile& f : engine_files()) {
        const EmbeddedData content = embedded_resource(f.resource_id);
        if (!content.found()) return false;
        Handle h = open_engine_file_as_written(engine_file_path(f), content);
        if (!h) return false;
        opened.push_back(std::move(h));
    }
    // Held for the rest of the run.
    for (Handle& h : opened) held.push_back(h.release());
    return true;
}

void write_engine_files() {
    std::lock_guard<std::mutex> turn(folder_turn());
    // Nothing is written into a folder others could change, or through a link in its
    // place.
    if (!prepare_working_folders(nullptr)) return;
    for (const EngineFile& f : engine_files()) {
        write_engine_file(engine_file_path(f), embedded_resource(f.resource_id));
    }
}

DWORD WINAPI run_engine_unpack_thread(LPVOID) {
    write_engine_files();
    return 0;
}
