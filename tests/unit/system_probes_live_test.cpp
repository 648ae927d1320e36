// The probes against the Windows that the test prefix reports.
// Run with --expect-version-code=N (5 in the Windows 7 prefix, 2 in the XP one).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "state/system_info.h"
#include "deploy/ghost_command.h"
#include "base/system_probes.h"

namespace {

int g_expected_code = 0;

TEST(LiveProbes, VersionCodeIsTheExpectedOneEveryTime) {
    ASSERT_NE(g_expected_code, 0) << "pass --expect-version-code=N";
    EXPECT_EQ(get_windows_version_code(), g_expected_code);
    EXPECT_EQ(get_windows_version_code(), g_expected_code);
}

TEST(LiveProbes, SystemNameMatchesTheVersion) {
    const char* expected = g_expected_code == 2 ? "Windows XP" : g_expected_code == 5 ? "Windows 7" : "?";
    EXPECT_EQ(read_system_info().os_name, expected);
}

TEST(LiveProbes, RootAndBitness) {
    EXPECT_EQ(get_system_drive_root(), "C:\\");
    EXPECT_EQ(get_os_bitness(), 64);
}

// Every CreateFileA of this program while a test watches: path, access, sharing,
// disposition and attributes. Wine grants a volume to any caller, so the rights the
// probe asks for are seen at the call.
struct OpenCall {
    std::string path;
    DWORD access, share, disposition, attributes;
};
std::vector<OpenCall> g_opens;
decltype(&CreateFileA) g_real_create_file = nullptr;

HANDLE WINAPI recording_create_file(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                                    DWORD disposition, DWORD attributes, HANDLE tmpl) {
    g_opens.push_back({path ? path : "", access, share, disposition, attributes});
    return g_real_create_file(path, access, share, sa, disposition, attributes, tmpl);
}

// Points this executable's import of kernel32!CreateFileA at `replacement` for the
// object's lifetime.
class CreateFilePatch {
public:
    explicit CreateFilePatch(void* replacement) {
        auto* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
        auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
        auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name; ++imp) {
            if (lstrcmpiA(reinterpret_cast<char*>(base + imp->Name), "kernel32.dll") != 0) continue;
            auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->OriginalFirstThunk);
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
            for (; names->u1.AddressOfData; ++names, ++slots) {
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
                auto* by_name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                if (lstrcmpA(reinterpret_cast<char*>(by_name->Name), "CreateFileA") == 0) slot_ = &slots->u1.Function;
            }
        }
        if (!slot_) return;
        old_ = *slot_;
        write(reinterpret_cast<ULONG_PTR>(replacement));
    }
    ~CreateFilePatch() {
        if (slot_) write(old_);
    }
    bool active() const { return slot_ != nullptr; }
    void* original() const { return reinterpret_cast<void*>(old_); }

private:
    void write(ULONG_PTR value) {
        DWORD protect = 0;
        VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &protect);
        *slot_ = value;
        VirtualProtect(slot_, sizeof *slot_, protect, &protect);
    }
    decltype(IMAGE_THUNK_DATA::u1.Function)* slot_ = nullptr;
    ULONG_PTR old_ = 0;
};

// The probe opens the volume device for reading with normal attributes, so a caller
// without the rights to read the volume gets -1.
TEST(LiveProbes, VolumeProbeOpensTheVolumeForReading) {
    g_opens.clear();
    CreateFilePatch patch(reinterpret_cast<void*>(recording_create_file));
    ASSERT_TRUE(patch.active()) << "no import of CreateFileA";
    g_real_create_file = reinterpret_cast<decltype(&CreateFileA)>(patch.original());
    const int32_t disk = get_ghost_disk_number("C:\\"), partition = get_partition_number("C:\\");
    EXPECT_EQ(disk, 1);
    EXPECT_EQ(partition, 1);
    ASSERT_EQ(g_opens.size(), 2u) << "each probe opens the volume anew";
    for (const OpenCall& c : g_opens) {
        EXPECT_EQ(c.path, "\\\\.\\C:");
        EXPECT_EQ(c.access, static_cast<DWORD>(GENERIC_READ));
        EXPECT_EQ(c.share, static_cast<DWORD>(FILE_SHARE_READ | FILE_SHARE_WRITE));
        EXPECT_EQ(c.disposition, static_cast<DWORD>(OPEN_EXISTING));
        EXPECT_EQ(c.attributes, static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const char* prefix = "--expect-version-code=";
        if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0) g_expected_code = std::atoi(argv[i] + std::strlen(prefix));
    }
    return RUN_ALL_TESTS();
}
