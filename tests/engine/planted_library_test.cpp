// Engine files that differ from the ones the program carries are never loaded or
// started. Each case needs a process in which the library has not been loaded yet,
// so each runs as a test of its own (see tests/CMakeLists.txt).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "base/embedded.h"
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

}  // namespace
