// Engine files that differ from the ones the program carries are never loaded or
// started. Each case needs a process in which the library has not been loaded yet,
// so each runs as a test of its own (see tests/CMakeLists.txt).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "base/embedded.h"
#include "base/platform.h"
#include "base/system_library.h"
#include "base/engine_files.h"
#include "engine/download_engine.h"
#include "tests/support/test_support.h"

namespace {

const char kLibrary[] = "C:\\talvo\\xldl.dll";
const char kHelper[] = "C:\\talvo\\download\\MiniThunderPlatform.exe";

std::string embedded_bytes(const char* name) {
    for (const EngineFile& f : engine_files())
        if (std::string(f.name) == name) {
            EmbeddedData d = embedded_resource(f.resource_id);
            return std::string(static_cast<const char*>(d.data), d.size);
        }
    return std::string();
}

// Another valid Windows module in place of the library and of the helper.
void plant() {
    write_engine_files();
    const std::string other = read_file("C:\\talvo\\download\\atl71.dll");
    ASSERT_FALSE(other.empty());
    ASSERT_NE(other, embedded_bytes("xldl.dll"));
    ASSERT_TRUE(write_file(kLibrary, other));
    ASSERT_TRUE(write_file(kHelper, read_file("C:\\talvo\\download\\XLBugReport.exe")));
}

TEST(PlantedLibrary, IsReplacedByTheCarriedOneBeforeLoadingAndCannotBeChangedAfterwards) {
    plant();
    std::vector<std::string> missing;
    set_engine_missing_handler([&](const std::string& m) { missing.push_back(m); });
    DownloadEngine engine;
    EXPECT_NE(engine.init(), 0);  // the planted module has no XL_Init; ours has
    EXPECT_TRUE(missing.empty());
    EXPECT_EQ(read_file(kLibrary), embedded_bytes("xldl.dll"));
    EXPECT_EQ(read_file(kHelper), embedded_bytes("MiniThunderPlatform.exe"));
    // While the program runs, nobody can write the checked files again.
    EXPECT_FALSE(write_file(kLibrary, "planted"));
    EXPECT_FALSE(write_file(kHelper, "planted"));
    EXPECT_FALSE(DeleteFileA(kHelper));
    engine.uninit();
}

TEST(PlantedLibraryLocked, IsRefusedAsIfTheLibraryWereMissing) {
    plant();
    // The planted file cannot be written again while something holds it.
    HANDLE held = CreateFileA(kLibrary, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::vector<std::string> missing;
    set_engine_missing_handler([&](const std::string& m) { missing.push_back(m); });
    DownloadEngine engine;
    EXPECT_EQ(engine.init(), 0);
    CloseHandle(held);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0], engine_missing_message(kLibrary, "XL_Init"));
    // Refused for the rest of the run, even once the file could be put right.
    EXPECT_EQ(engine.uninit(), 0);
    EXPECT_EQ(missing.size(), 2u);
}

// A working folder that cannot be made the administrators' and the system's alone:
// the engine is refused with a message that says why, and its library is never loaded.
// Here C:\talvo is someone else's (as far as the fake platform tells: Wine keeps no
// owners) and held open by them, so that it cannot be moved aside.
TEST(UnsafeWorkingFolder, IsRefusedWithAClearMessageAndNothingIsLoaded) {
    write_engine_files();
    FakePlatform fake;
    ScopedPlatform use(&fake);
    HANDLE held = hold_without_sharing(L"C:\\talvo");
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::vector<std::string> messages;
    set_engine_missing_handler([&](const std::string& m) { messages.push_back(m); });
    DownloadEngine engine;
    EXPECT_EQ(engine.init(), 0);
    CloseHandle(held);
    EXPECT_EQ(GetModuleHandleA("xldl.dll"), nullptr) << "the library was loaded";
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("C:\\talvo"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("\xB0\xB2\xC8\xAB"), std::string::npos) << messages[0];  // "安全"
    EXPECT_EQ(messages[0].find("XL_Init"), std::string::npos) << "not the message of a missing library";
}

// Libraries named without a folder are never taken from the current folder or from
// the program's own folder once the program has narrowed the search, and the engine
// library, loaded by its full path, still loads and starts.
TEST(DllSearch, NamesAreLookedForInTheSystemFolderOnlyAndTheEngineStillLoads) {
    write_engine_files();
    const std::string module = read_file("C:\\talvo\\download\\zlib1.dll");  // a loadable module of ours
    ASSERT_FALSE(module.empty());
    char exe[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
    ASSERT_TRUE(n > 0 && n < MAX_PATH);
    std::string program_folder(exe, n);
    program_folder.erase(program_folder.find_last_of('\\') + 1);
    const std::string tag = std::to_string(GetCurrentProcessId());
    const std::string in_program_folder = "qelmo_search_" + tag + ".dll";
    ASSERT_TRUE(remove_tree("C:\\search"));
    ASSERT_TRUE(make_dirs("C:\\search"));
    ASSERT_TRUE(write_file("C:\\search\\qelmo_before.dll", module));
    ASSERT_TRUE(write_file("C:\\search\\qelmo_after.dll", module));
    ASSERT_TRUE(write_file(program_folder + in_program_folder, module));
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\search"));
    HMODULE before = LoadLibraryA("qelmo_before.dll");
    EXPECT_NE(before, nullptr) << "the current folder is searched by default";
    if (before) FreeLibrary(before);

    restrict_dll_search();

    EXPECT_EQ(LoadLibraryA("qelmo_after.dll"), nullptr) << "taken from the current folder";
    EXPECT_EQ(LoadLibraryA(in_program_folder.c_str()), nullptr) << "taken from the program's folder";
    EXPECT_NE(LoadLibraryA("version.dll"), nullptr) << "a system library is still found";
    DownloadEngine engine;
    EXPECT_NE(engine.init(), 0);
    engine.uninit();
    DeleteFileA((program_folder + in_program_folder).c_str());
}

}  // namespace
