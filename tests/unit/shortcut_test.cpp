// The desktop shortcut's name and the link file it leaves.
#include <gtest/gtest.h>
#include <windows.h>
#include <objidl.h>
#include <shlobj.h>

#include <string>

#include "app/shortcut.h"
#include "tests/support/test_support.h"

namespace {

const char kProduct[] = "Qelmo一键重装系统";

// One row of the parameterized table: `name` labels the generated test, `desktop` and `product` go
// to desktop_link_path, and `expected` is the exact string it must return.
struct LinkPathCase {
    const char* name;
    std::string desktop;
    std::string product;
    std::string expected;
};

class LinkPathTest : public ::testing::TestWithParam<LinkPathCase> {};

TEST_P(LinkPathTest, Name) {
    // The whole returned path is compared, so an extra or missing separator or suffix fails the
    // case.
    EXPECT_EQ(desktop_link_path(GetParam().desktop, GetParam().product), GetParam().expected);
}

// The lambda names each instance after its case's `name`, so those names must stay unique and use
// only letters, digits and underscores. In UnknownDesktop, an empty desktop gives the bare file
// name plus ".lnk", with no leading separator.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkPathTest,
    ::testing::Values(
        LinkPathCase{"PlainDesktop", "C:\\users\\root\\Desktop\\", kProduct,
                     std::string("C:\\users\\root\\Desktop\\") + kProduct + ".lnk"},
        LinkPathCase{"DotInProfileFolder", "C:\\users\\li.ming\\Desktop\\", kProduct,
                     std::string("C:\\users\\li.ming\\Desktop\\") + kProduct + ".lnk"},
        LinkPathCase{"UnknownDesktop", "", kProduct, std::string(kProduct) + ".lnk"},
        LinkPathCase{"DotInOwnName", "C:\\Desktop\\", "Qelmo 2.2", "C:\\Desktop\\Qelmo 2.2"}),
    [](const ::testing::TestParamInfo<LinkPathCase>& i) { return std::string(i.param.name); });

class ShortcutFileTest : public ::testing::Test {
protected:
    // COM must be initialized before link_target and shell_saved_bytes call CoCreateInstance. The
    // folder is wiped and remade so each test starts from an empty Desktop, which the count in
    // files_in relies on.
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        ASSERT_TRUE(remove_tree(kFolder));
        ASSERT_TRUE(make_dirs(kFolder));
    }
    void TearDown() override {
        // Removes the profile folder one level above kFolder, so nothing a test made under it
        // survives.
        remove_tree("C:\\users\\li.ming");
        CoUninitialize();
    }
    // The dot in the profile folder is what DotInDesktopPathStillGivesAWorkingLnk exercises. The
    // path has no trailing backslash, so callers append one.
    static constexpr const char* kFolder = "C:\\users\\li.ming\\Desktop";

    // Reads a link back through the shell's own link object, which loads the file and reports its
    // target. Any failing step leaves the result empty, so a comparison with a real target then
    // fails.
    static std::string link_target(const std::string& link) {
        IShellLinkA* sl = nullptr;
        IPersistFile* pf = nullptr;
        std::string target;
        if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                    reinterpret_cast<void**>(&sl))))
            return target;
        wchar_t wpath[MAX_PATH];
        // IPersistFile::Load takes a wide path, so the ANSI path is converted with the ANSI code
        // page.
        MultiByteToWideChar(CP_ACP, 0, link.c_str(), -1, wpath, MAX_PATH);
        if (SUCCEEDED(sl->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&pf)))) {
            if (SUCCEEDED(pf->Load(wpath, STGM_READ))) {
                char buf[MAX_PATH] = {0};
                if (SUCCEEDED(sl->GetPath(buf, MAX_PATH, nullptr, 0))) target = buf;
            }
            pf->Release();
        }
        sl->Release();
        return target;
    }

    // Counts plain files directly in `folder`, skipping entries with the directory attribute. It
    // returns 0 when the folder cannot be listed.
    static int files_in(const std::string& folder) {
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &fd);
        int n = 0;
        if (h == INVALID_HANDLE_VALUE) return 0;
        do {
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++n;
        } while (FindNextFileA(h, &fd));
        FindClose(h);
        return n;
    }
};

TEST_F(ShortcutFileTest, DotInDesktopPathStillGivesAWorkingLnk) {
    const std::string link = desktop_link_path(std::string(kFolder) + "\\", kProduct);
    const std::string target = own_executable_path();
    ASSERT_TRUE(save_shortcut(link, target));
    // After two saves there must be exactly one file, with the expected name and target. So the
    // second save replaces the first rather than adding another file.
    ASSERT_TRUE(save_shortcut(link, target));  // a second start rewrites it

    EXPECT_TRUE(is_file(std::string(kFolder) + "\\" + kProduct + ".lnk"));
    EXPECT_EQ(files_in(kFolder), 1);
    EXPECT_EQ(link_target(link), target);
}

// What the shell's own file save writes for the same link.
std::string shell_saved_bytes(const std::string& path, const std::string& target) {
    IShellLinkA* sl = nullptr;
    IPersistFile* pf = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&sl))))
        return std::string();
    wchar_t wpath[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wpath, MAX_PATH);
    // The chain stops at the first failing call, and `pf` stays null unless QueryInterface ran and
    // succeeded. That is why Save and Release are guarded below.
    bool saved = SUCCEEDED(sl->SetPath(target.c_str())) && SUCCEEDED(sl->SetShowCmd(SW_SHOW)) &&
                 SUCCEEDED(sl->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&pf)));
    if (pf) {
        saved = saved && SUCCEEDED(pf->Save(wpath, TRUE));
        pf->Release();
    }
    sl->Release();
    return saved ? read_file(path) : std::string();
}

TEST_F(ShortcutFileTest, TheFileHoldsWhatTheShellWouldSave) {
    const std::string link = desktop_link_path(std::string(kFolder) + "\\", kProduct);
    const std::string target = own_executable_path();
    // The reference link gets another name in the same folder, so equal bytes mean the link's
    // content does not depend on its own file name.
    const std::string expected = shell_saved_bytes(std::string(kFolder) + "\\by-the-shell.lnk", target);
    ASSERT_FALSE(expected.empty());
    ASSERT_TRUE(save_shortcut(link, target));
    EXPECT_EQ(read_file(link), expected);
    EXPECT_EQ(link_target(link), target);
}

TEST_F(ShortcutFileTest, AFolderWhereTheLinkGoesIsLeftAloneAndReported) {
    const std::string link = desktop_link_path(std::string(kFolder) + "\\", kProduct);
    // A directory occupying the link's path must make save_shortcut report failure and be left in
    // place.
    ASSERT_TRUE(make_dirs(link));
    EXPECT_FALSE(save_shortcut(link, own_executable_path()));
    EXPECT_TRUE(is_directory(link));
}

TEST(DesktopShortcut, MadeOnTheUsersDesktop) {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    const std::string desktop = desktop_directory();
    ASSERT_FALSE(desktop.empty());
    // The real desktop path is joined to the name by plain concatenation, so it must end in a
    // backslash. The link is removed before and after, so a leftover from an earlier run cannot
    // pass.
    ASSERT_EQ(desktop.back(), '\\');
    const std::string link = desktop + kProduct + ".lnk";
    remove_tree(link);

    create_desktop_shortcut(kProduct);

    EXPECT_TRUE(is_file(link));
    remove_tree(link);
    CoUninitialize();
}

}  // namespace
