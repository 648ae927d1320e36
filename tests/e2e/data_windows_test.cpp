// The real program's data backup and data restore windows, opened from the tools
// page's tiles and driven like a user would: a backup of the documents and the
// desktop and its restore, a window closed during its run, and files that cannot be
// copied.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window_ids.h"
#include "backup/data_window_ids.h"
#include "base/wide_path.h"
#include "tests/driver/driver.h"
#include "tests/support/test_support.h"

namespace {

namespace dw = data_window_ids;

const char kMainCaption[] = "Qelmo一键重装系统";
const char kDataFolder[] = "D:\\merrin";
const char kDocumentsBackup[] = "D:\\merrin\\备份资料\\我的文档\\";
const char kDesktopBackup[] = "D:\\merrin\\备份资料\\系统桌面\\";
const int kToolsPage = 7, kBackupTile = 9, kRestoreTile = 10;
// Names whose bytes hold 0x5C as the second byte of a double-byte character: the
// folders 淺色 (9C 5C C9 AB) and 祈禱 (C6 ED B6 5C), the file x‐y.txt (x A9 5C y.txt),
// and the stray folder "x" a byte-wise search for the last "\" would make of it.
const char kShallow[] = "\x9C\x5C\xC9\xAB";
const char kPrayer[] = "\xC6\xED\xB6\x5C";
const char kDash[] = "x\xA9\x5Cy.txt";
const char* const kDoubleByteNames[] = {kShallow, kPrayer, kDash, "x"};

std::string special_folder(int csidl) {
    char buf[MAX_PATH] = "";
    if (!SHGetSpecialFolderPathA(nullptr, buf, csidl, FALSE)) return std::string();
    std::string path(buf);
    if (!path.empty() && path.back() != '\\') path += '\\';
    return path;
}

// Every file below root (ending with "\"): path below root -> content.
using Tree = std::map<std::string, std::string>;
Tree tree_of(const std::string& root) { return files_below(root); }

// Only the entries of `tree` below `folder` (e.g. "qelmo-e2e\").
Tree below(const Tree& tree, const std::string& folder) {
    Tree part;
    for (const auto& e : tree)
        if (e.first.compare(0, folder.size(), folder) == 0) part.insert(e);
    return part;
}

struct CopyRun {
    std::vector<std::string> texts;  // the per-file texts in the order seen, each once
    HWND box = nullptr;              // the box that ended the run
};

class DataWindowsE2E : public ::testing::Test {
protected:
    void SetUp() override {
        documents = special_folder(CSIDL_PERSONAL);
        desktop = special_folder(CSIDL_DESKTOPDIRECTORY);
        ASSERT_FALSE(documents.empty());
        ASSERT_FALSE(desktop.empty());
        clean();
        // An existing data folder is the one the program chooses.
        ASSERT_TRUE(make_dirs(kDataFolder));
        ASSERT_TRUE(program.start(driver::beside_test_exe("qelmo.exe")));
        main = driver::wait_for_window(program.pid(), kMainCaption, 30000);
        ASSERT_NE(main, nullptr) << "no main window";
        // The desktop's shortcut, written at start, is there before the tests read the
        // desktop (a slow one no longer keeps the window from showing).
        const std::string link = desktop + "Qelmo一键重装系统.lnk";
        const DWORD start = GetTickCount();
        while (!path_exists(link) && GetTickCount() - start < 30000) Sleep(50);
        ASSERT_TRUE(path_exists(link)) << "no desktop shortcut";
    }
    void TearDown() override {
        if (main && IsWindow(main)) PostMessageA(main, WM_COMMAND, ids::tray_exit, 0);
        if (!program.wait_exit(15000)) program.kill();
        clean();
    }
    void clean() {
        for (const char* name : kDoubleByteNames) remove_tree(documents + name);
        remove_tree(documents + "qelmo-e2e");
        remove_tree(desktop + "qelmo-e2e");
        remove_tree(kDataFolder);
    }

    // The tools page, then a tile: its window, shown modal.
    HWND open_window(int tile, const char* caption) {
        // The tools check page's next button leads to the tools page once the page's
        // checks have passed; they are not what these tests are about.
        HWND next = driver::control(main, ids::图片按钮EX(8));
        EXPECT_NE(next, nullptr);
        EnableWindow(next, TRUE);
        driver::click(next);
        EXPECT_EQ(driver::current_page(driver::control(main, ids::选择夹EX1)), kToolsPage);
        driver::post_click(driver::control(main, ids::图片按钮EX(tile)));
        HWND w = driver::wait_for_window(program.pid(), caption, 10000);
        EXPECT_NE(w, nullptr) << "no window " << caption;
        return w;
    }
    HWND c(HWND window, int id) {
        HWND h = driver::control(window, id);
        EXPECT_NE(h, nullptr) << "no control " << id;
        return h;
    }
    void tick(HWND window, int n) {
        driver::click(c(window, dw::选择框(n)));
        EXPECT_TRUE(driver::checked(c(window, dw::选择框(n))));
    }
    // Presses the start button and watches the per-file text until the end box shows.
    CopyRun start_and_watch(HWND window) {
        CopyRun run;
        HWND button = c(window, dw::按钮1);
        driver::click(button);
        EXPECT_FALSE(IsWindowEnabled(button)) << "the start button is disabled by the click itself";
        HWND file_text = c(window, dw::透明标签(2));
        const DWORD start = GetTickCount();
        for (int round = 0; GetTickCount() - start < 90000; ++round) {
            const std::string t = driver::window_text(file_text);
            if (!t.empty() && (run.texts.empty() || run.texts.back() != t)) run.texts.push_back(t);
            if (round % 8 == 0) {
                run.box = driver::wait_for_message_box(program.pid(), "信息：", 0);
                if (run.box) break;
            }
            Sleep(4);
        }
        return run;
    }
    // Answers the end box and waits for the window to go.
    void finish(HWND window, HWND box) {
        driver::answer_message_box(box, IDOK);
        const DWORD start = GetTickCount();
        while (IsWindow(window) && GetTickCount() - start < 10000) Sleep(50);
        EXPECT_FALSE(IsWindow(window)) << "the window closes by itself after the box";
    }

    // Opens a window by its tile, ticks the documents alone, runs it and answers its
    // end box once the window has shown it: that box's text.
    std::string run_documents_only(int tile, const char* caption) {
        HWND w = open_window(tile, caption);
        if (!w) return "no window";
        tick(w, 1);
        CopyRun run = start_and_watch(w);
        if (!run.box) return "no end box";
        const std::string text = driver::message_box_text(run.box);
        finish(w, run.box);
        return text;
    }

    std::string documents, desktop;
    driver::Program program;
    HWND main = nullptr;
};

// The per-file texts seen must be, in order, among prefix + i/n of each category;
// every category must show up, and the last text seen is the end text.
void expect_progress_texts(const CopyRun& run, const std::vector<std::pair<std::string, int>>& categories,
                           const std::string& ready, const std::string& end) {
    std::vector<std::string> expected;
    for (const auto& c : categories)
        for (int i = 1; i <= c.second; ++i) expected.push_back(c.first + std::to_string(i) + "/" + std::to_string(c.second));
    ASSERT_FALSE(run.texts.empty());
    EXPECT_EQ(run.texts.back(), end);
    size_t at = 0;
    std::map<std::string, int> seen_per_prefix;
    for (const std::string& t : run.texts) {
        if (t == ready || t == end) continue;
        while (at < expected.size() && expected[at] != t) ++at;
        ASSERT_LT(at, expected.size()) << "unexpected or out-of-order text " << t;
        for (const auto& c : categories)
            if (t.compare(0, c.first.size(), c.first) == 0) ++seen_per_prefix[c.first];
    }
    for (const auto& c : categories) EXPECT_GT(seen_per_prefix[c.first], 0) << "nothing shown for " << c.first;
}

TEST_F(DataWindowsE2E, BackUpDocumentsAndDesktopThenRestoreThem) {
    // Originals: files two levels deep, a hidden file, and an older copy in the backup.
    const std::string docs = documents + "qelmo-e2e\\", desk = desktop + "qelmo-e2e\\";
    ASSERT_TRUE(make_dirs(docs + "a\\b"));
    ASSERT_TRUE(write_file(docs + "top.txt", "top of the documents"));
    ASSERT_TRUE(write_file(docs + "a\\b\\deep.txt", std::string(300000, 'd')));
    ASSERT_TRUE(write_file(docs + "a\\hidden.txt", "hidden"));
    ASSERT_TRUE(SetFileAttributesA((docs + "a\\hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(make_dirs(desk + "x\\y"));
    ASSERT_TRUE(write_file(desk + "note.txt", "on the desktop"));
    ASSERT_TRUE(write_file(desk + "x\\y\\z.txt", "deep on the desktop"));
    ASSERT_TRUE(make_dirs(std::string(kDocumentsBackup) + "qelmo-e2e"));
    ASSERT_TRUE(write_file(std::string(kDocumentsBackup) + "qelmo-e2e\\top.txt", "an older copy"));
    const Tree documents_before = tree_of(documents), desktop_before = tree_of(desktop);
    ASSERT_EQ(below(documents_before, "qelmo-e2e\\").size(), 3u);

    // The backup window as it opens.
    HWND w = open_window(kBackupTile, "备份资料");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(driver::window_text(c(w, dw::标签(1))), "*智能备份，一键备份QQ聊天记录、收藏夹等");
    EXPECT_EQ(driver::window_text(c(w, dw::标签(2))), "*超好体验、超高享受！");
    EXPECT_EQ(driver::window_text(c(w, dw::选择框(1))), "备份 我的文档");
    EXPECT_EQ(driver::window_text(c(w, dw::选择框(2))), "备份 我的收藏夹");
    EXPECT_EQ(driver::window_text(c(w, dw::选择框(3))), "备份 桌面文件");
    EXPECT_EQ(driver::window_text(c(w, dw::透明标签(1))), "0%");
    EXPECT_EQ(driver::window_text(c(w, dw::透明标签(2))), "准备备份");
    EXPECT_EQ(driver::window_text(c(w, dw::按钮1)), "开始备份");
    EXPECT_EQ(driver::progress_position(c(w, dw::进度条1)), 0);
    for (int n = 1; n <= 3; ++n) EXPECT_FALSE(driver::checked(c(w, dw::选择框(n))));
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 50);
    EXPECT_EQ(r.top, 50);
    EXPECT_EQ(r.right - r.left, 335);
    EXPECT_EQ(r.bottom - r.top, 340);
    EXPECT_FALSE(IsWindowEnabled(main)) << "shown modal";

    tick(w, 1);
    tick(w, 3);
    CopyRun backup = start_and_watch(w);
    ASSERT_NE(backup.box, nullptr) << "no end box";
    EXPECT_EQ(driver::message_box_text(backup.box), "资料备份完成");
    EXPECT_EQ(driver::window_text(c(w, dw::透明标签(2))), "备份完成");
    EXPECT_EQ(driver::window_text(c(w, dw::透明标签(1))), "100.00%");
    EXPECT_EQ(driver::progress_position(c(w, dw::进度条1)), 100);
    EXPECT_TRUE(IsWindowEnabled(c(w, dw::按钮1)));
    expect_progress_texts(backup,
                          {{"当前我的文档备份", static_cast<int>(documents_before.size())},
                           {"当前系统桌面备份", static_cast<int>(desktop_before.size())}},
                          "准备备份", "备份完成");
    finish(w, backup.box);
    // The program enables its main window as the modal window goes; on a loaded
    // machine that can come a moment after the window is gone.
    EXPECT_TRUE(driver::wait_until([&] { return IsWindowEnabled(main) != FALSE; }, 5000))
        << "the main window stays disabled after the modal window";

    // Each file at its relative place, the hidden one too, the older copy overwritten;
    // the favourites were not ticked.
    EXPECT_EQ(tree_of(kDocumentsBackup), documents_before);
    EXPECT_EQ(tree_of(kDesktopBackup), desktop_before);
    EXPECT_FALSE(path_exists("D:\\merrin\\备份资料\\我的收藏夹"));

    // Change, delete and add originals; then restore.
    ASSERT_TRUE(write_file(docs + "top.txt", "changed after the backup"));
    ASSERT_TRUE(remove_tree(docs + "a\\b"));
    ASSERT_TRUE(remove_tree(desk + "x"));
    ASSERT_TRUE(write_file(desk + "note.txt", "changed too"));
    ASSERT_TRUE(write_file(docs + "new.txt", "not in the backup"));
    const Tree documents_backup = tree_of(kDocumentsBackup), desktop_backup = tree_of(kDesktopBackup);

    w = open_window(kRestoreTile, "恢复资料");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(driver::window_text(c(w, dw::选择框(1))), "恢复 我的文档");
    EXPECT_EQ(driver::window_text(c(w, dw::选择框(2))), "恢复 我的收藏夹");
    EXPECT_EQ(driver::window_text(c(w, dw::选择框(3))), "恢复 桌面文件");
    EXPECT_EQ(driver::window_text(c(w, dw::透明标签(2))), "准备恢复");
    EXPECT_EQ(driver::window_text(c(w, dw::按钮1)), "开始恢复");
    EXPECT_EQ(driver::progress_position(c(w, dw::进度条1)), 0);
    tick(w, 1);
    tick(w, 3);
    CopyRun restore = start_and_watch(w);
    ASSERT_NE(restore.box, nullptr) << "no end box";
    EXPECT_EQ(driver::message_box_text(restore.box), "恢复备份完成");
    EXPECT_EQ(driver::window_text(c(w, dw::透明标签(2))), "恢复完成");
    EXPECT_EQ(driver::window_text(c(w, dw::透明标签(1))), "100.00%");
    expect_progress_texts(restore,
                          {{"当前我的文档恢复", static_cast<int>(documents_backup.size())},
                           {"当前系统桌面恢复", static_cast<int>(desktop_backup.size())}},
                          "准备恢复", "恢复完成");
    finish(w, restore.box);

    // Every backed-up file is back at its place; the file the backup lacks is left
    // alone; the backup itself is unchanged.
    Tree expected_documents = documents_backup;
    expected_documents["qelmo-e2e\\new.txt"] = "not in the backup";
    EXPECT_EQ(tree_of(documents), expected_documents);
    EXPECT_EQ(tree_of(desktop), desktop_backup);
    EXPECT_EQ(tree_of(kDocumentsBackup), documents_backup);
    EXPECT_EQ(tree_of(kDesktopBackup), desktop_backup);
    const DWORD hidden = GetFileAttributesA((docs + "a\\hidden.txt").c_str());
    EXPECT_TRUE(hidden != INVALID_FILE_ATTRIBUTES && (hidden & FILE_ATTRIBUTE_HIDDEN));
}

// Folders and files whose names hold the byte of "\" inside a double-byte character
// are backed up and restored at their own places, byte for byte, with no stray folder
// on either side.
TEST_F(DataWindowsE2E, BackUpAndRestoreNamesHoldingTheSeparatorByteInsideACharacter) {
    const std::string shallow = documents + kShallow + "\\", prayer = documents + kPrayer + "\\";
    ASSERT_TRUE(CreateDirectoryA(shallow.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(prayer.c_str(), nullptr));
    std::string a = "a in \x9C\x5C\xC9\xAB\r\n";
    for (int i = 0; i < 256; ++i) a += static_cast<char>(i);
    const std::string b = std::string("b in \xC6\xED\xB6\x5C\0\xFF", 11);
    const std::string dash = "\xA9\x5C dash \x5C\x7C\x5E";
    ASSERT_TRUE(write_file(shallow + "a.txt", a));
    ASSERT_TRUE(write_file(prayer + "b.txt", b));
    ASSERT_TRUE(write_file(documents + kDash, dash));
    const Tree originals = tree_of(documents);
    const std::vector<std::string> folders = folders_below(documents);
    ASSERT_EQ(originals.at(std::string(kShallow) + "\\a.txt"), a);
    ASSERT_EQ(originals.at(std::string(kPrayer) + "\\b.txt"), b);
    ASSERT_EQ(originals.at(kDash), dash);

    HWND w = open_window(kBackupTile, "备份资料");
    ASSERT_NE(w, nullptr);
    tick(w, 1);
    CopyRun backup = start_and_watch(w);
    ASSERT_NE(backup.box, nullptr) << "no end box";
    EXPECT_EQ(driver::message_box_text(backup.box), "资料备份完成");
    expect_progress_texts(backup, {{"当前我的文档备份", static_cast<int>(originals.size())}}, "准备备份", "备份完成");
    finish(w, backup.box);
    EXPECT_EQ(tree_of(kDocumentsBackup), originals) << "every file, byte for byte";
    EXPECT_EQ(folders_below(kDocumentsBackup), folders) << "no stray folder in the backup";

    // The originals are lost; the restore puts them back.
    for (const char* name : kDoubleByteNames) ASSERT_TRUE(remove_tree(documents + name));
    EXPECT_EQ(run_documents_only(kRestoreTile, "恢复资料"), "恢复备份完成");
    EXPECT_EQ(tree_of(documents), originals);
    EXPECT_EQ(folders_below(documents), folders) << "no stray folder in the documents";
}

struct CloseCase {
    const char* name;
    int tile;
    const char* caption;
    const char* ready;
    const char* prefix;
    bool backup;
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class CloseDuringRun : public DataWindowsE2E, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseDuringRun, StopsAfterTheCurrentFileAndTouchesNoOtherWindow) {
    const CloseCase& k = GetParam();
    // Sixty files of 128 KiB, each different, on the side the run copies from.
    const std::string source = k.backup ? documents : std::string(kDocumentsBackup);
    const std::string target = k.backup ? std::string(kDocumentsBackup) : documents;
    const int count = 60;
    ASSERT_TRUE(make_dirs(source + "qelmo-e2e\\many"));
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(write_file(source + "qelmo-e2e\\many\\f" + std::to_string(i) + ".bin",
                               std::string(128 * 1024, static_cast<char>('a' + i % 26)) + std::to_string(i)));
    const Tree originals = below(tree_of(source), "qelmo-e2e\\");
    ASSERT_EQ(originals.size(), static_cast<size_t>(count));

    HWND w = open_window(k.tile, k.caption);
    ASSERT_NE(w, nullptr);
    tick(w, 1);
    driver::click(c(w, dw::按钮1));
    // Close it once a few files are done.
    HWND file_text = c(w, dw::透明标签(2));
    const std::string prefix = k.prefix;
    const DWORD start = GetTickCount();
    std::string t;
    int shown = 0;
    while (GetTickCount() - start < 30000) {
        t = driver::window_text(file_text);
        if (t.compare(0, prefix.size(), prefix) == 0) shown = atoi(t.c_str() + prefix.size());
        if (shown >= 3) break;
        Sleep(5);
    }
    ASSERT_GE(shown, 3) << "last text " << t;
    ASSERT_LT(shown, count - 5) << "the run was not watched in time";
    PostMessageA(w, WM_CLOSE, 0, 0);
    for (DWORD s = GetTickCount(); IsWindow(w) && GetTickCount() - s < 5000;) Sleep(20);
    ASSERT_FALSE(IsWindow(w)) << "the close request is not refused";

    // A new opening of the same window shows its own start state, and nothing of
    // the stopped run reaches it; no end box shows.
    HWND again = open_window(k.tile, k.caption);
    ASSERT_NE(again, nullptr);
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(driver::window_text(c(again, dw::透明标签(2))), k.ready);
        EXPECT_EQ(driver::window_text(c(again, dw::透明标签(1))), "0%");
        EXPECT_EQ(driver::progress_position(c(again, dw::进度条1)), 0);
        if (HasFailure()) break;
        Sleep(50);
    }
    EXPECT_EQ(driver::wait_for_message_box(program.pid(), "信息：", 0), nullptr);
    EXPECT_TRUE(IsWindowEnabled(c(again, dw::按钮1)));

    // The run stopped: some files copied, fewer than all, each one whole; no more follow.
    const Tree copied = below(tree_of(target), "qelmo-e2e\\");
    EXPECT_GE(copied.size(), 3u);
    EXPECT_LT(copied.size(), static_cast<size_t>(count));
    for (const auto& f : copied) EXPECT_EQ(f.second, originals.at(f.first)) << f.first << " is not whole";
    Sleep(500);
    EXPECT_EQ(below(tree_of(target), "qelmo-e2e\\").size(), copied.size());

    PostMessageA(again, WM_CLOSE, 0, 0);
    for (DWORD s = GetTickCount(); IsWindow(again) && GetTickCount() - s < 5000;) Sleep(20);
    EXPECT_FALSE(IsWindow(again));
    EXPECT_FALSE(program.wait_exit(0)) << "the program runs on";
}

INSTANTIATE_TEST_SUITE_P(Windows, CloseDuringRun,
                         ::testing::Values(CloseCase{"Backup", kBackupTile, "备份资料", "准备备份", "当前我的文档备份", true},
                                           CloseCase{"Restore", kRestoreTile, "恢复资料", "准备恢复", "当前我的文档恢复",
                                                     false}),
                         [](const ::testing::TestParamInfo<CloseCase>& i) { return std::string(i.param.name); });

// A name outside code page 936 (한국\k.txt), a path past MAX_PATH (seven folders of 40
// characters and deep.txt below the documents) and a folder that cannot be listed (held
// open with no sharing by another program, as a busy program or a folder without
// read rights would have it): the first two are backed up and restored byte for
// byte; the third is counted in the end box on a line of its own, never as a file,
// and named below. A temporary file that a copy killed midway left in the backup
// (process 3: there is none of that id) is not carried into the documents by the
// restore, and the restore removes it.
TEST_F(DataWindowsE2E, EveryNameAndDepthIsReachedAndWhatCannotBeListedIsNamed) {
    const std::wstring docs = widen(documents) + L"qelmo-e2e\\";
    HANDLE held = INVALID_HANDLE_VALUE;
    std::shared_ptr<void> release(nullptr, [&](void*) {
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    });
    const auto far_files = write_far_files(docs);
    ASSERT_EQ(far_files.size(), 2u);
    ASSERT_GT((docs + far_files.begin()->first).size(), static_cast<size_t>(MAX_PATH)) << "deep.txt comes first";
    held = make_held_folder(docs, L"locked");
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    EXPECT_EQ(run_documents_only(kBackupTile, "备份资料"),
              "资料备份结束\n有1个文件夹无法读取（文件夹被占用或无法访问），其中的文件均未备份\n" + documents +
                  "qelmo-e2e\\locked\\");
    CloseHandle(held);
    held = INVALID_HANDLE_VALUE;
    const std::wstring saved = widen(kDocumentsBackup) + L"qelmo-e2e\\";
    for (const auto& f : far_files)
        EXPECT_TRUE(read_file(saved + f.first) == f.second) << narrow(f.first) << " is not in the backup";
    EXPECT_FALSE(path_exists(saved + L"locked"));
    const std::wstring left_over = L"\xD55C\xAD6D\\~qelmo3-1.tmp";
    ASSERT_TRUE(write_file(saved + left_over, "part of a copy"));

    // The originals are lost; the restore brings them back.
    for (const auto& f : far_files) ASSERT_TRUE(remove_tree(docs + f.first.substr(0, f.first.find(L'\\'))));
    EXPECT_EQ(run_documents_only(kRestoreTile, "恢复资料"), "恢复备份完成");
    for (const auto& f : far_files)
        EXPECT_TRUE(read_file(docs + f.first) == f.second) << narrow(f.first) << " did not come back";
    EXPECT_EQ(read_file(docs + L"locked\\inside.txt"), "inside");
    EXPECT_FALSE(path_exists(docs + left_over)) << "the left-over temporary file was restored";
    EXPECT_FALSE(path_exists(saved + left_over)) << "the left-over temporary file stays in the backup";
}

TEST_F(DataWindowsE2E, FilesThatCannotBeCopiedAreCountedAndNamedInTheEndBox) {
    const std::string desk = desktop + "qelmo-e2e\\";
    ASSERT_TRUE(make_dirs(desk));
    ASSERT_TRUE(write_file(desk + "free.txt", "free"));
    ASSERT_TRUE(write_file(desk + "locked.txt", "locked"));
    // Held open with no sharing: it cannot be read while the backup runs.
    HANDLE lock = CreateFileA((desk + "locked.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);

    HWND w = open_window(kBackupTile, "备份资料");
    ASSERT_NE(w, nullptr);
    tick(w, 3);
    CopyRun run = start_and_watch(w);
    CloseHandle(lock);
    ASSERT_NE(run.box, nullptr) << "no end box";
    EXPECT_EQ(driver::message_box_text(run.box), "资料备份结束，有1个文件无法复制\n" + desk + "locked.txt");
    EXPECT_EQ(driver::window_text(c(w, dw::透明标签(2))), "备份完成");
    finish(w, run.box);
    EXPECT_EQ(read_file(std::string(kDesktopBackup) + "qelmo-e2e\\free.txt"), "free");
    EXPECT_FALSE(path_exists(std::string(kDesktopBackup) + "qelmo-e2e\\locked.txt"));
}

}  // namespace
